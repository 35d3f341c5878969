#!/usr/bin/env bash
# Which folder the command line works on without --folder: the program's own
# folder when it holds SaveData.ini, else the current folder when that one
# does; where neither does, the notice is followed by a line about --folder.
#
# The program's own folder is found from a real executable whose folder and
# file names hold ソ, in code page 932 the bytes 83 5C: its second byte is a
# backslash, so a search for the last backslash byte would cut the path
# inside the name.
#
#   tool_folder_test.sh [RUNNER...] PROGRAM
#
# PROGRAM is the command-line companion; RUNNER, when given, runs it (Wine
# for the Windows build). The program is copied to .../ソフト/ソフト[.exe]
# beside a SaveData.ini, and to .../bin/ without one (an installed copy).
# Under Wine the name on disk is UTF-8; the program sees it in code page 932.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 [RUNNER...] PROGRAM" >&2
  exit 64
fi
program=${!#}
runner=("${@:1:$#-1}")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sjis() { iconv -f UTF-8 -t CP932; }
exe=
separator=/
[[ $program == *.exe ]] && exe=.exe separator='\'

mkdir "$work/ソフト" "$work/bin" "$work/zanmo" "$work/empty"
copy=$work/ソフト/ソフト$exe
installed=$work/bin/qurno-to-zanmo-cli$exe
cp "$program" "$copy"
cp "$program" "$installed"
printf '[キャラクタ名]\r\n1=表示\r\n7=ソフト\r\n' | sjis >"$work/ソフト/SaveData.ini"
printf '[キャラクタ名]\r\n2=ザンモ\r\n' | sjis >"$work/zanmo/SaveData.ini"

failures=0
# expect NAME FROM PROGRAM STATUS STDOUT STDERR: runs PROGRAM names in the
# folder FROM and compares.
expect() {
  local name=$1 from=$2 which=$3 status=$4 out=$5 err=$6
  local got_out got_err got_status=0
  got_out=$(cd "$from" && "${runner[@]}" "$which" names 2>"$work/stderr" | tr -d '\r'
    exit "${PIPESTATUS[0]}") || got_status=$?
  got_err=$(tr -d '\r' <"$work/stderr")
  if [ "$got_status" = "$status" ] && [ "$got_out" = "$out" ] && [ "$got_err" = "$err" ]; then
    echo "ok: $name"
  else
    failures=$((failures + 1))
    printf 'FAIL %s\n  status %s (want %s)\n  stdout %q\n  want   %q\n  stderr %q\n  want   %q\n' \
      "$name" "$got_status" "$status" "$got_out" "$out" "$got_err" "$err"
  fi
}

names() {  # names SLOT=NAME...: the lines of names, 未設定 where none is given
  local slot line
  for slot in 1 2 3 4 5 6 7; do
    line=未設定
    for pair in "$@"; do [ "${pair%%=*}" = "$slot" ] && line=${pair#*=}; done
    printf '%s\t%s\n' "$slot" "$line"
  done
}
soft=$(names 1=表示 7=ソフト)
zanmo=$(names 2=ザンモ)

expect "the program in ソフト finds its own SaveData.ini" "$work" "$copy" 0 "$soft" ""
expect "its own folder comes before the current one" "$work/zanmo" "$copy" 0 "$soft" ""
expect "an installed copy works on the current folder" "$work/zanmo" "$installed" 0 "$zanmo" ""
expect "neither holds SaveData.ini: the notice, the folder without it, how to name the folder" \
  "$work/empty" "$installed" 1 "" \
  "$(printf '動作に必要なファイルが見つかりません\n.%s に SaveData.ini がありません.\nZanmoのフォルダは --folder DIR で指定します' "$separator")"
[ "$failures" -eq 0 ]
