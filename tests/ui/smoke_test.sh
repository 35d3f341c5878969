#!/usr/bin/env bash
# Starts the real program on a virtual X display with Qt's xcb platform, from
# a temporary folder: first outside Zanmo's folder, where the folder dialog
# comes first and Esc cancels it, then inside one, then outside it with
# --folder naming a Zanmo folder, which the title names, and with that folder
# alone as the argument, which is the same. Each time the window
# with its title must appear with the client size its font gives, and Esc
# must end the program. HOME and the settings lie in the temporary folder;
# the copy inside Zanmo's folder must write none of its own. Every wait is
# bounded.
#
# Usage: smoke_test.sh PROGRAM FONT_PROBE
set -Eeuo pipefail
program=$1
probe=$2
source "$(dirname "$0")/../../cmake/display.sh"

clean_up_on_exit
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# A command that fails outside a checked step still names itself.
trap 'status=$?; echo "FAIL: line $LINENO: $BASH_COMMAND (status $status)" >&2' ERR

start_xvfb 1024x768x24 || fail "no virtual display"
export QT_QPA_PLATFORM=xcb

# The layout is drawn for a 13-pixel text line and scales with the real one.
line=$(timeout 30 "$probe") || fail "the font probe did not measure a text line"
read -r want_width want_height < <(awk -v line="$line" \
  'BEGIN { printf "%d %d\n", int(392 * line / 13 + 0.5), int(116 * line / 13 + 0.5) }')
echo "text line $line pixels: expecting a client area of ${want_width}x${want_height}"

# The program works on its own folder, so it runs from a copy.
cp "$program" "$work/qurno-to-zanmo"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME" "$work/zanmo"
: >"$work/zanmo/SaveData.ini"
for state in Outside Ready Folder BareFolder; do
  args=()
  title="Qurno to Zanmo"
  case $state in
    Ready) : >"$work/SaveData.ini" ;;
    Folder)
      rm "$work/SaveData.ini"
      args=(--folder "$work/zanmo")
      title="Qurno to Zanmo — $work/zanmo"
      ;;
    # A folder alone is --folder's.
    BareFolder)
      args=("$work/zanmo")
      title="Qurno to Zanmo — $work/zanmo"
      ;;
  esac
  "$work/qurno-to-zanmo" "${args[@]}" &
  pid=$!
  if [ "$state" = Outside ]; then
    # The folder dialog before the window; Esc cancels it.
    dialog=$(wait_for_window_matching "^Zanmoのフォルダを選択") || fail "Outside: no folder dialog"
    focus_window "$dialog" || fail "Outside: the folder dialog takes no keyboard focus"
    send_keys Escape || fail "Outside: Esc could not be sent to the folder dialog"
  fi
  window=$(wait_for_window "$title") || fail "$state: no window titled '$title'"
  size=$(window_size "$window") || fail "$state: the window's size cannot be read"
  [ "$size" = "${want_width}x${want_height}" ] ||
    fail "$state: client area $size, expected ${want_width}x${want_height}"

  focus_window "$window" || fail "$state: the window takes no keyboard focus"
  send_keys Escape || fail "$state: Esc could not be sent to the window"
  for ((i = 0; i < 400; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$pid" 2>/dev/null; then
    fail "$state: Esc did not end the program within 20 seconds; visible: $(visible_windows)"
  fi
  status=0
  wait "$pid" || status=$?
  pid=
  [ "$status" -eq 0 ] || fail "$state: the program ended with status $status"
  echo "$state: window '$title' ${size}, ended by Esc"
  if [ "$state" = Ready ] && [ -e "$XDG_CONFIG_HOME/qurno-to-zanmo" ]; then
    fail "$state: settings written: $(find "$XDG_CONFIG_HOME")"
  fi
done
grep -qx "ZanmoFolder=$work/zanmo/" "$XDG_CONFIG_HOME/qurno-to-zanmo/qurno-to-zanmo.conf" ||
  fail "Folder: $work/zanmo/ not remembered"
echo "Folder: $work/zanmo/ remembered"
