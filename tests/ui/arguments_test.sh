#!/usr/bin/env bash
# The window's arguments, answered before any window: each mistake is one
# line naming it and one pointing to --help, exit status 64, with or without
# a display; --help and -h print the usage; without a display the program
# says so in its own words (exit status 2), not in Qt's.
#
#   arguments_test.sh PROGRAM
set -uo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/zanmo"
: >"$work/zanmo/SaveData.ini"
failures=0
passes=0
check() {  # check NAME CONDITION...
  local name=$1
  shift
  if "$@"; then passes=$((passes + 1)); else failures=$((failures + 1)); echo "FAIL $name"; fi
}

# Each row: the arguments (split as the shell splits them), then what the
# first line says after "qurno-to-zanmo: ".
mistakes=(
  "--fodler $work/zanmo" "--fodler というオプションはありません"
  "-x" "-x というオプションはありません"
  "$work/zanmo $work/other" "余分な引数があります: $work/other"
  "--folder $work/zanmo extra" "余分な引数があります: extra"
  "--folder" "--folder のあとに Zanmo のフォルダがありません"
  '--folder ""' "--folder のあとに Zanmo のフォルダがありません"
)
for display in none ":0"; do
  for ((row = 0; row < ${#mistakes[@]}; row += 2)); do
    eval "words=(${mistakes[row]})"
    if [ $display = none ]; then
      env -u DISPLAY -u WAYLAND_DISPLAY "$program" "${words[@]}" >"$work/out" 2>"$work/err"
    else
      DISPLAY=$display "$program" "${words[@]}" >"$work/out" 2>"$work/err"
    fi
    status=$?
    check "'${mistakes[row]}' (display $display) exits 64 ($status)" test $status = 64
    check "and says what is wrong, then where to read ($(cat "$work/err"))" test "$(cat "$work/err")" = \
      "$(printf 'qurno-to-zanmo: %s.\n使い方は qurno-to-zanmo --help で表示されます.' "${mistakes[row + 1]}")"
    check "and prints nothing else" test ! -s "$work/out"
  done
done
for args in "--help" "-h" "-platform offscreen --help"; do
  # shellcheck disable=SC2086
  said=$(env -u DISPLAY "$program" $args)
  check "'$args' prints the usage and exits 0" test $? = 0 -a "${said%%$'\n'*}" = \
    "Usage: qurno-to-zanmo [[--folder] DIR] [--help | --version]"
done
# No display at all, and one that cannot be reached.
for display in none ":97"; do
  if [ $display = none ]; then
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$work/zanmo" >"$work/out" 2>"$work/err"
  else
    env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=$display "$program" "$work/zanmo" \
      >"$work/out" 2>"$work/err"
  fi
  status=$?
  check "without a display ($display) it exits 2 ($status)" test $status = 2
  check "saying so in its own words ($(cat "$work/err"))" test "$(cat "$work/err")" = \
    "qurno-to-zanmo: ウィンドウを開く画面に接続できません (DISPLAY か WAYLAND_DISPLAY を確かめてください)"
done
echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
