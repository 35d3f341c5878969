#!/usr/bin/env bash
# Starts the real Windows program under Wine on a virtual X display, from a
# copy in a temporary folder (the tool works on its own folder), and drives
# it with keyboard input as a user would: first outside Zanmo's folder, where
# Esc must end it; then inside one, where a conversion typed in through the
# selector, the file field and 変換 must change OwnMaterial.ini, and Esc must
# end it; then in a folder Zanmö beside a Zanmo; then outside with --folder
# naming Zanmo's folder. Every wait is
# bounded.
#
# Usage: program_test.sh WINE_RUN PREFIX PROGRAM
set -uo pipefail
here=$(dirname "$0")
source "$here/../../../cmake/display.sh"
program=$3

clean_up_on_exit stop_wine_display
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
sjis() { iconv -f UTF-8 -t CP932; }
# The lines of section $2 of the profile file $1, in UTF-8 without CR.
section() {
  iconv -f CP932 -t UTF-8 "$1" | tr -d '\r' | awk -v want="[$2]" '/^\[/ { on = ($0 == want); next } on && NF'
}

start_wine_display "$1" "$2" || fail "no virtual display with Wine"

# Waits until the program has ended; fails unless with status 0.
wait_for_end() {
  local i status=0
  for ((i = 0; i < 300; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    fail "$1: Esc did not end the program within 30 seconds; visible: $(visible_windows)"
  fi
  wait "$pid" || status=$?
  pid=
  [ "$status" -eq 0 ] || fail "$1: the program ended with status $status"
}
# Starts the program from folder $1, whose copy of it it works on.
start() {
  cp "$program" "$1/qurno-to-zanmo.exe"
  (cd "$1" && exec "$WINE_DISPLAY_RUN" "$WINE_DISPLAY_PREFIX" qurno-to-zanmo.exe) &
  pid=$!
  window=$(wait_for_titled_windows 1) || fail "$2: no window titled 'Qurno to Zanmo'"
  focus_window "$window" || fail "$2: the window takes no keyboard focus"
}

# Outside Zanmo's folder: the notice and the exit button; Esc ends it.
mkdir "$work/outside"
start "$work/outside" Outside
send_keys Escape || fail "Outside: Esc could not be sent"
wait_for_end Outside
echo "Outside: window up, ended by Esc"

# Inside Zanmo's folder.
zanmo=$work/zanmo
mkdir "$zanmo"
printf '[キャラクタ名]\r\n1=アリス\r\n2=Bob\r\n' | sjis >"$zanmo/SaveData.ini"
printf '[キャラ別所持数1]\r\n0=7\r\n[キャラ別所持数2]\r\n0=3\r\n5=12\r\n[メモ]\r\nx=1\r\n' | sjis \
  >"$zanmo/OwnMaterial.ini"
printf '幹,250\r\nアデナ,9\r\n糸,80\r\n' | sjis >"$zanmo/qurno.txt"
cp "$zanmo/OwnMaterial.ini" "$work/before.ini"

start "$zanmo" Ready
# The focus starts in the selector: "b" completes Bob, slot 2. Tab to the file
# field, type the Qurno file's name (relative to the program's folder, where
# it was started), Tab past 参照 to 変換 and press it with Enter.
send_keys b || fail "Ready: b could not be typed into the selector"
sleep 0.2
send_keys Tab || fail "Ready: Tab could not be sent"
type_text qurno.txt || fail "Ready: the file name could not be typed"
send_keys Tab Tab Return || fail "Ready: 変換 could not be pressed"
box=$(wait_for_titled_windows 2) || fail "Ready: no box after 変換"
focus_window "$box" 2>/dev/null || true
send_keys Return || fail "Ready: Enter could not be sent to the box"
wait_for_titled_windows 1 >/dev/null || fail "Ready: Enter did not close the box"

cmp -s "$zanmo/OwnMaterial.org" "$work/before.ini" || fail "Ready: OwnMaterial.org is not the old OwnMaterial.ini"
expected=$( (
  echo 0=250
  echo 5=0
  echo 1=80
  for key in $(seq 2 58); do [ "$key" -ne 5 ] && echo "$key=0"; done
) | sort)
actual=$(section "$zanmo/OwnMaterial.ini" キャラ別所持数2 | sort)
[ "$actual" = "$expected" ] || fail "Ready: slot 2 holds $(echo $actual | head -c 300)"
[ "$(section "$zanmo/OwnMaterial.ini" キャラ別所持数1)" = 0=7 ] || fail "Ready: slot 1 changed"
[ "$(section "$zanmo/OwnMaterial.ini" メモ)" = x=1 ] || fail "Ready: another section changed"
echo "Ready: slot 2 converted through the keyboard"

focus_window "$window" 2>/dev/null || true
send_keys Escape || fail "Ready: Esc could not be sent"
wait_for_end Ready
echo "Ready: ended by Esc"

# The program copied into Zanmö, beside a Zanmo folder Zanmo (the name Zanmö
# would become in code page 932): 初期化 (Tab five times from the selector)
# works on Zanmö and leaves Zanmo as it was.
for twin in Zanmö Zanmo; do
  mkdir "$work/$twin"
  printf '[キャラクタ名]\r\n1=アリス\r\n' | sjis >"$work/$twin/SaveData.ini"
  printf '[キャラ別所持数1]\r\n0=7\r\n' | sjis >"$work/$twin/OwnMaterial.ini"
done
cp "$work/Zanmo/OwnMaterial.ini" "$work/twin-before.ini"
start "$work/Zanmö" Twin
xdotool key Tab Tab Tab Tab Tab Return
box=$(wait_for_titled_windows 2) || fail "Twin: no box after 初期化"
timeout 10 xdotool windowfocus --sync "$box" 2>/dev/null || true
xdotool key Return
wait_for_titled_windows 1 >/dev/null || fail "Twin: Enter did not close the box"
[ "$(section "$work/Zanmö/OwnMaterial.ini" キャラ別所持数1 | sort)" = \
  "$(for key in $(seq 0 58); do echo "$key=0"; done | sort)" ] || fail "Twin: Zanmö is not initialised"
cmp -s "$work/Zanmö/OwnMaterial.org" "$work/twin-before.ini" || fail "Twin: Zanmö has no backup"
cmp -s "$work/Zanmo/OwnMaterial.ini" "$work/twin-before.ini" && [ ! -e "$work/Zanmo/OwnMaterial.org" ] ||
  fail "Twin: Zanmo, beside it, was changed"
echo "Twin: 初期化 in Zanmö, Zanmo beside it untouched"
timeout 10 xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key Escape
wait_for_end Twin

# Outside Zanmo's folder with --folder naming it, as a shortcut may pass it:
# the title names the folder as a full path, the window is Ready, and 初期化
# (Tab five times from the selector) works on that folder, its box captioned
# as ever.
cp "$program" "$work/outside/qurno-to-zanmo.exe"
(cd "$work/outside" && exec "$WINE_DISPLAY_RUN" "$WINE_DISPLAY_PREFIX" qurno-to-zanmo.exe \
  --folder '..\zanmo') &
pid=$!
window=$(wait_for_window_matching '^Qurno to Zanmo ― [A-Z]:.*zanmo$' 60) ||
  fail "Folder: no window titled 'Qurno to Zanmo ― ...zanmo'"
focus_window "$window" || fail "Folder: the window takes no keyboard focus"
send_keys Tab Tab Tab Tab Tab Return || fail "Folder: 初期化 could not be pressed"
wait_for_titled_windows 1 >/dev/null || fail "Folder: no box captioned 'Qurno to Zanmo' after 初期化"
send_keys Return || fail "Folder: Enter could not be sent to the box"
wait_for_titled_windows 0 >/dev/null || fail "Folder: Enter did not close the box"
zeros=$(for key in $(seq 0 58); do echo "$key=0"; done | sort)
[ "$(section "$zanmo/OwnMaterial.ini" キャラ別所持数1 | sort)" = "$zeros" ] ||
  fail "Folder: 初期化 did not zero slot 1 of $zanmo"
echo "Folder: window titled '$(xdotool getwindowname "$window" 2>&1)', 初期化 on $zanmo"
focus_window "$window" 2>/dev/null || true
send_keys Escape || fail "Folder: Esc could not be sent"
wait_for_end Folder
echo "Folder: ended by Esc"
