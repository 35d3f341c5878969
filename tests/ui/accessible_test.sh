#!/usr/bin/env bash
# Every control of the real window named for screen readers: the program
# on a virtual X display with its own session bus, where the accessibility
# bus starts on demand, read through AT-SPI (accessible_names.py) in both
# states: Ready (SaveData.ini beside the program) and Outside (none, the
# folder dialog cancelled first). Every wait is bounded.
#
# Usage: accessible_test.sh PROGRAM CONTROL_ROWS   (CONTROL_ROWS: the program
# that prints the control table's rows, ui_control_rows)
set -Eeuo pipefail
program=$1
control_rows=$2
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${QZ_INSIDE_SESSION_BUS:-}" ]; then
  command -v dbus-run-session >/dev/null || { echo "FAIL: dbus-run-session missing (dbus)" >&2; exit 1; }
  QZ_INSIDE_SESSION_BUS=1 exec timeout 300 dbus-run-session -- bash "$0" "$@"
fi
source "$here/../../cmake/display.sh"

clean_up_on_exit
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
trap 'status=$?; echo "FAIL: line $LINENO: $BASH_COMMAND (status $status)" >&2' ERR

# Debian's pyatspi is for the system's Python.
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || fail "pyatspi missing (python3-pyatspi)"
start_xvfb 1024x768x24 || fail "no virtual display"
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The program works on its own folder, so it runs from a copy.
cp "$program" "$work/qurno-to-zanmo"
"$control_rows" >"$work/rows" || fail "the control table's rows could not be printed"
# Preview: the box of 確認 over the Ready window, for a Qurno file that
# changes one count.
printf '[\x83L\x83\x83\x83\x89\x95\xca\x8f\x8a\x8e\x9d\x90\x94\x31]\r\n0=9\r\n' >"$work/OwnMaterial.ini"  # [キャラ別所持数1]
printf '\x8a\xb2,250\r\n' >"$work/qurno.txt"  # 幹,250
for state in Ready Outside Preview; do
  case $state in
    Ready | Preview) : >"$work/SaveData.ini" ;;
    Outside) rm -f "$work/SaveData.ini" ;;
  esac
  "$work/qurno-to-zanmo" &
  pid=$!
  if [ "$state" = Outside ]; then
    dialog=$(wait_for_window_matching "^Zanmoのフォルダを選択") || fail "Outside: no folder dialog"
    focus_window "$dialog" || fail "Outside: the folder dialog takes no keyboard focus"
    send_keys Escape || fail "Outside: Esc could not be sent to the folder dialog"
  fi
  form=$(wait_for_window "Qurno to Zanmo") || fail "$state: no window"
  if [ "$state" = Preview ]; then
    # The file's path into the field, then Shift+Tab back round past 履歴,
    # the last in the tab order, to 確認, and Enter.
    focus_window "$form" || fail "Preview: the window takes no keyboard focus"
    send_keys Tab || fail "Preview: Tab could not be sent"
    type_text "$work/qurno.txt" || fail "Preview: the path could not be typed"
    send_keys shift+Tab shift+Tab shift+Tab Return || fail "Preview: 確認 could not be pressed"
  fi
  timeout 120 /usr/bin/python3 "$here/accessible_names.py" qurno-to-zanmo "$state" "$work/rows" ||
    fail "$state: the names read through AT-SPI (above)"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
done
