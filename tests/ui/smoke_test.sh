#!/usr/bin/env bash
# Starts the real program on a virtual X display with Qt's xcb platform, from
# a temporary folder: first outside Zanmo's folder, then inside one. Each time
# the window titled "Qurno to Zanmo" must appear with the client size its
# font gives, and Esc must end the program. Every wait is bounded.
#
# Usage: smoke_test.sh PROGRAM FONT_PROBE
set -euo pipefail
program=$1
probe=$2
source "$(dirname "$0")/../../cmake/display.sh"

clean_up_on_exit
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

start_xvfb 1024x768x24
export QT_QPA_PLATFORM=xcb

# The layout is drawn for a 13-pixel text line and scales with the real one.
line=$(timeout 30 "$probe")
read -r want_width want_height < <(awk -v line="$line" \
  'BEGIN { printf "%d %d\n", int(392 * line / 13 + 0.5), int(116 * line / 13 + 0.5) }')
echo "text line $line pixels: expecting a client area of ${want_width}x${want_height}"

# The program works on its own folder, so it runs from a copy.
cp "$program" "$work/qurno-to-zanmo"
for state in Outside Ready; do
  if [ "$state" = Ready ]; then : >"$work/SaveData.ini"; fi
  "$work/qurno-to-zanmo" &
  pid=$!
  window=$(wait_for_window "Qurno to Zanmo")
  [ -n "$window" ] || fail "$state: no window titled 'Qurno to Zanmo'"
  size=$(xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
  [ "$size" = "${want_width}x${want_height}" ] ||
    fail "$state: client area $size, expected ${want_width}x${want_height}"

  timeout 10 xdotool windowfocus --sync "$window"
  xdotool key Escape
  for ((i = 0; i < 200; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$pid" 2>/dev/null && fail "$state: Esc did not end the program"
  status=0
  wait "$pid" || status=$?
  pid=
  [ "$status" -eq 0 ] || fail "$state: the program ended with status $status"
  echo "$state: window ${size}, ended by Esc"
done
