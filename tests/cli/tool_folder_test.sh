#!/usr/bin/env bash
# The tool folder of a real executable whose folder and file names hold ソ,
# in code page 932 the bytes 83 5C: its second byte is a backslash, so a
# search for the last backslash byte would cut the path inside the name.
#
#   tool_folder_test.sh [RUNNER...] PROGRAM
#
# PROGRAM is the command-line companion; RUNNER, when given, runs it (Wine
# for the Windows build). The program is copied to .../ソフト/ソフト[.exe]
# beside a SaveData.ini and started without --folder, from another folder.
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
folder=$work/ソフト
mkdir "$folder"
copy=$folder/ソフト
[[ $program == *.exe ]] && copy+=.exe
cp "$program" "$copy"
printf '[キャラクタ名]\r\n1=表示\r\n7=ソフト\r\n' | iconv -f UTF-8 -t CP932 >"$folder/SaveData.ini"

expected=$(printf '1\t表示\n2\t未設定\n3\t未設定\n4\t未設定\n5\t未設定\n6\t未設定\n7\tソフト')
status=0
actual=$(cd "$work" && "${runner[@]}" "$copy" names) || status=$?
if [ "$status" -ne 0 ] || [ "$actual" != "$expected" ]; then
  echo "names from $copy: exit status $status, printed:" >&2
  printf '%s\n' "$actual" >&2
  echo "expected:" >&2
  printf '%s\n' "$expected" >&2
  exit 1
fi
echo "ok: the program in $folder found its SaveData.ini"
