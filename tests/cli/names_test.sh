#!/usr/bin/env bash
# Files and folders whose names code page 932 cannot hold (é, ö, an emoji,
# Hangul) beside the names those would become in it (e, o): the command line
# works on the named one, and only on it, however the folder is given; a
# folder path past the old limit of 260 characters works too. Each row starts
# from fresh folders.
#
#   names_test.sh [RUNNER...] PROGRAM
#
# PROGRAM is the command-line companion; RUNNER, when given, runs it (Wine
# for the Windows build, where the names reach the program in UTF-16).
set -uo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 [RUNNER...] PROGRAM" >&2
  exit 64
fi
program=${!#}
runner=("${@:1:$#-1}")
exe=
[[ $program == *.exe ]] && exe=.exe

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sjis() { iconv -f UTF-8 -t CP932; }

# Folders of 4 x 81 characters under t, then the Zanmo folder: with $work
# the path is well past 340 characters.
long=$(for part in a b c d; do printf '%s/' "$(printf "$part%.0s" $(seq 80))"; done)zanmo
zanmo_folders=(ze zé Zanmo Zanmö "z😀" "$long")

# A fresh t: every Zanmo folder with slot 2's count 5 and a line numbering
# the folder, so a backup shows whose it is; Qurno files that set it to another
# count each.
fresh() {
  rm -rf "$work/t" && mkdir -p "$work/t" && cd "$work/t" || exit 1
  local folder number=0
  for folder in "${zanmo_folders[@]}"; do
    number=$((number + 1))
    mkdir -p "$folder"
    printf '[キャラクタ名]\r\n2=Bob\r\n' | sjis >"$folder/SaveData.ini"
    printf '[キャラ別所持数2]\r\n0=5\r\n\r\n[他]\r\nfolder=%d\r\n' "$number" | sjis \
      >"$folder/OwnMaterial.ini"
    cp "$folder/OwnMaterial.ini" "$folder/before"
  done
  printf '幹,111\r\n' | sjis >qurnoé.txt
  printf '幹,222\r\n' | sjis >qurnoe.txt
  printf '幹,333\r\n' | sjis >"q😀.txt"
  printf '幹,444\r\n' | sjis >한글.txt
}

failures=0
passes=0
fail() {
  failures=$((failures + 1))
  printf 'FAIL %s\n' "$@"
}

# The row's table: name | folder run in (under t) | program: the built one,
# or "copy:DIR" for a copy put into DIR | arguments, separated by ";" |
# status | standard output | standard error | the Zanmo folder written, with
# its new count for material 0 of slot 2 ("-" where none is written).
rows=$(cat <<EOF
--folder zé beside ze|.|program|--folder;zé;init;2|0|初期化終了||zé=0
run inside zé beside ze|zé|program|init;2|0|初期化終了||zé=0
the program copied into zé beside ze|.|copy:zé|init;2|0|初期化終了||zé=0
the program copied into Zanmö beside Zanmo|.|copy:Zanmö|init;2|0|初期化終了||Zanmö=0
convert qurnoé.txt beside qurnoe.txt|.|program|--folder;ze;convert;2;qurnoé.txt|0|変換終了||ze=111
convert a file with an emoji in its name|.|program|--folder;ze;convert;2;q😀.txt|0|変換終了||ze=333
convert a file with a Hangul name|.|program|--folder;ze;convert;2;한글.txt|0|変換終了||ze=444
a folder with an emoji in its name|.|program|--folder;z😀;convert;2;qurnoé.txt|0|変換終了||z😀=111
a folder path of more than 340 characters|.|program|--folder;$long;convert;2;qurnoé.txt|0|変換終了||$long=111
a missing file is named with ? for what code page 932 lacks|.|program|--folder;ze;convert;2;nö.txt|2||n?.txt: ファイルが見つかりません.|-
EOF
)

while IFS='|' read -r name from which args status out err written; do
  fresh
  command=("$program")
  if [[ $which == copy:* ]]; then
    cp "$program" "${which#copy:}/qurno-to-zanmo-cli$exe"
    command=("$work/t/${which#copy:}/qurno-to-zanmo-cli$exe")
  fi
  IFS=';' read -r -a arguments <<<"$args"
  got_out=$(cd "$from" && "${runner[@]}" "${command[@]}" "${arguments[@]}" 2>"$work/stderr" |
    tr -d '\r'
    exit "${PIPESTATUS[0]}")
  got_status=$?
  got_err=$(tr -d '\r' <"$work/stderr")
  if [ "$got_status" != "$status" ] || [ "$got_out" != "$out" ] || [ "$got_err" != "$err" ]; then
    fail "$name" "  status $got_status (want $status)" "  stdout $(printf %q "$got_out") (want $(
      printf %q "$out"))" "  stderr $(printf %q "$got_err") (want $(printf %q "$err"))"
    continue
  fi
  ok=1
  for folder in "${zanmo_folders[@]}"; do
    if [ "$folder" = "${written%=*}" ]; then
      # The named folder: its backup holds what it held, and the new count
      # is in place.
      if ! cmp -s "$folder/OwnMaterial.org" "$folder/before" ||
        ! tr -d '\r' <"$folder/OwnMaterial.ini" | grep -qx "0=${written##*=}"; then
        fail "$name: $folder is not written as asked"
        ok=0
      fi
    elif ! cmp -s "$folder/OwnMaterial.ini" "$folder/before" || [ -e "$folder/OwnMaterial.org" ]; then
      fail "$name: $folder, not named, was changed"
      ok=0
    fi
  done
  [ "$ok" = 1 ] && passes=$((passes + 1))
done <<<"$rows"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
