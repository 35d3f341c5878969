#!/usr/bin/env bash
# End-to-end checks of the command-line companion: its output, its exit
# statuses and what it does to the files.
# Usage: cli_test.sh COMMAND...   (the CLI, possibly behind an emulator)
set -uo pipefail
cli=("$@")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

failures=0
passes=0
# Folders in messages end in the system's separator (the Windows build runs
# behind its emulator, so with more than one word).
separator='\'
[ ${#cli[@]} -eq 1 ] && separator=/
sjis() { iconv -f UTF-8 -t CP932; }

# expect NAME STATUS STDOUT STDERR -- ARGS...: runs the CLI and compares.
expect() {
  local name=$1 status=$2 out=$3 err=$4
  shift 5
  local got_out got_err got_status
  got_out=$("${cli[@]}" "$@" 2>"$work/stderr" | tr -d '\r')
  got_status=${PIPESTATUS[0]}
  got_err=$(tr -d '\r' <"$work/stderr")
  if [ "$got_status" = "$status" ] && [ "$got_out" = "$out" ] && [ "$got_err" = "$err" ]; then
    passes=$((passes + 1))
  else
    failures=$((failures + 1))
    printf 'FAIL %s\n  status %s (want %s)\n  stdout %q\n  want   %q\n  stderr %q\n  want   %q\n' \
      "$name" "$got_status" "$status" "$got_out" "$out" "$got_err" "$err"
  fi
}

not() { ! "$@"; }

check() {  # check NAME CONDITION...
  local name=$1
  shift
  if "$@"; then passes=$((passes + 1)); else failures=$((failures + 1)); echo "FAIL $name"; fi
}

mkdir zanmo outside
printf '[キャラクタ名]\r\n1=アリス\r\n2=Bob\r\n' | sjis >zanmo/SaveData.ini
printf '[キャラ別所持数2]\r\n0=3\r\n\r\n[他]\r\nx=1\r\n' | sjis >zanmo/OwnMaterial.ini
printf '幹,250\r\nアデナ,9\r\n糸,80\r\n' | sjis >qurno.txt
cp zanmo/OwnMaterial.ini before.ini

check "--help prints the usage" grep -q '^Usage: qurno-to-zanmo-cli' <("${cli[@]}" --help)
version=$(sed -n 's/^project(QurnoToZanmo VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
expect "--version prints the project's version" 0 "qurno-to-zanmo-cli $version" "" -- --version
expect "names" 0 "$(printf '1\tアリス\n2\tBob\n3\t未設定\n4\t未設定\n5\t未設定\n6\t未設定\n7\t未設定')" "" \
  -- --folder zanmo names
# A notice that stops a command goes to standard error, with the folder and
# the file it lacks: a folder without Zanmo's files and a mistyped one read
# apart.
expect "outside Zanmo's folder, named with the file it lacks" 1 "" \
  "$(printf '動作に必要なファイルが見つかりません\noutside%s に SaveData.ini がありません.' "$separator")" \
  -- --folder outside names
expect "a folder that does not exist, named as missing" 1 "" \
  "$(printf '動作に必要なファイルが見つかりません\nnowhere%s: フォルダが見つかりません.' "$separator")" \
  -- --folder nowhere names
mkdir qurno.d
expect "a folder given as the Qurno file is named as a folder" 2 "" \
  "qurno.d: ファイルではなくフォルダです." -- --folder zanmo convert 2 qurno.d
check "and changes nothing" cmp -s zanmo/OwnMaterial.ini before.ini
expect "missing Qurno file, named" 2 "" "missing.txt: ファイルが見つかりません." \
  -- --folder zanmo convert 2 missing.txt
check "a missing Qurno file changes nothing" cmp -s zanmo/OwnMaterial.ini before.ini
# A Qurno file name is printed as names are: an escape sequence or a line end
# in it is shown, not acted on (the message after it is the system's).
"${cli[@]}" --folder zanmo convert 2 $'q\e[2J\nx.txt' 2>"$work/stderr" >/dev/null
check "a Qurno file name's control characters are printed visibly" \
  grep -qF 'q^[[2J^Jx.txt: ' "$work/stderr"
check "and none reaches the terminal" test "$(tr -d '\r' <"$work/stderr" | tr -d -c '\000-\037' | wc -c)" = 1
check "and makes no backup" test ! -e zanmo/OwnMaterial.org
# A write that fails: the system's line as it is, its full stop included,
# and the cause on a line of its own; a line end in the folder's name is
# shown as ^J and splits nothing (on Linux: Windows names hold none).
folders=(blocked)
separator='\'
if [ ${#cli[@]} -eq 1 ]; then folders+=($'odd\nblocked') separator=/; fi
for folder in "${folders[@]}"; do
  mkdir "$folder" "$folder/OwnMaterial.org"
  cp zanmo/SaveData.ini before.ini "$folder/"
  mv "$folder/before.ini" "$folder/OwnMaterial.ini"
  shown=${folder//$'\n'/^J}
  expect "a failed backup in '$shown': its line keeps its full stop, the cause follows" 2 "" \
    "$(printf '%s%sOwnMaterial.org に書き込めません.\n通常のファイルではありません.' "$shown" "$separator")" \
    -- --folder "$folder" init 1
  check "and changes nothing in '$shown'" cmp -s "$folder/OwnMaterial.ini" before.ini
done
expect "empty file argument" 1 "" "Qurnoファイルを選択してください" -- --folder zanmo convert 2 ""
expect "convert, warning of the line it skipped" 0 "変換終了" \
  "qurno.txt:2: 既知の素材名ではないので読み飛ばしました: アデナ,9" -- --folder zanmo convert 2 qurno.txt
check "convert backs up first" cmp -s zanmo/OwnMaterial.org before.ini
# Counts that are not whole numbers are written as they stand, and told.
printf '黒炭,abc\r\n研磨剤,-3\r\n鋼鉄,"1,500"\r\n炭,1,500\r\n幹,"7"\r\n' | sjis >odd.txt
expect "convert, warning of the counts that are not whole numbers" 0 "変換終了" \
  "$(printf 'odd.txt:%s\n' '1: 個数が整数ではありません: 黒炭,abc' '2: 個数が整数ではありません: 研磨剤,-3' \
    '3: 個数が整数ではありません: 鋼鉄,"1,500"' '4: 個数のあとにも欄があります: 炭,1,500')" \
  -- --folder zanmo convert 2 odd.txt
shown=$("${cli[@]}" --folder zanmo show 2 | tr -d '\r')
check "and writes them as they stand" test "$(printf '%s\n' "$shown" | sed -n '1p;5p;7p;8p;25p')" = \
  "$(printf '幹\t7\n研磨剤\t-3\n黒炭\tabc\n炭\t1\n鋼鉄\t"1')"
{ for i in $(seq 103); do printf '幹,x%d\r\n' "$i"; done; } | sjis >odd-many.txt
"${cli[@]}" --folder zanmo convert 2 odd-many.txt >/dev/null 2>"$work/stderr"
check "the first hundred odd counts, then one line for the rest" \
  test "$(tr -d '\r' <"$work/stderr" | wc -l)-$(tr -d '\r' <"$work/stderr" | tail -1)" = \
  "101-odd-many.txt: ほかに 3 行の個数も確かめてください"
# Many skipped lines: the first hundred, a long one cut, then one line for
# the rest, all before the closing notice when both streams go to one place.
long=$(printf 'x%.0s' $(seq 300))
{ printf '幹,250\r\n%s,1\r\n\r\n' "$long"; for i in $(seq 104); do printf 'n%d,1\r\n' "$i"; done; } |
  sjis >many.txt
warnings=$({ printf 'many.txt:2: 既知の素材名ではないので読み飛ばしました: %s...\n' "${long:0:200}"
  for i in $(seq 99); do
    printf 'many.txt:%d: 既知の素材名ではないので読み飛ばしました: n%d,1\n' $((i + 3)) "$i"
  done
  printf 'many.txt: ほかに 5 行を読み飛ばしました'; })
expect "convert, the first hundred skipped lines and a count of the rest" 0 "変換終了" "$warnings" \
  -- --folder zanmo convert 2 many.txt
check "the warnings come before the notice" \
  test "$("${cli[@]}" --folder zanmo convert 2 many.txt 2>&1 | tr -d '\r' | tail -2)" = \
  "$(printf 'many.txt: ほかに 5 行を読み飛ばしました\n変換終了')"
# The same count when the command then ends in an error (two lines: the
# message and its cause): the backup cannot
# be made where a folder stands in its place.
mv zanmo/OwnMaterial.org org.kept
mkdir zanmo/OwnMaterial.org
"${cli[@]}" --folder zanmo convert 2 many.txt >/dev/null 2>"$work/stderr"
check "a conversion that skipped lines and then fails exits 2" test $? = 2
check "with the count of the rest before the error" \
  test "$(tr -d '\r' <"$work/stderr" | tail -3 | head -1)" = "many.txt: ほかに 5 行を読み飛ばしました"
rmdir zanmo/OwnMaterial.org
mv org.kept zanmo/OwnMaterial.org
if [ -w /dev/full ]; then
  "${cli[@]}" --folder zanmo convert 2 many.txt >/dev/null 2>/dev/full
  check "warnings that cannot be written do not stop the conversion" test $? = 0
fi
check "convert writes the counts" grep -q "^0=250" <(iconv -f CP932 -t UTF-8 zanmo/OwnMaterial.ini | tr -d '\r')
check "and keeps the other section" grep -q "^x=1" <(tr -d '\r' <zanmo/OwnMaterial.ini)
expect "init" 0 "初期化終了" "" -- --folder zanmo init 2
check "init zeroes the counts" grep -q "^0=0" <(tr -d '\r' <zanmo/OwnMaterial.ini)
cp zanmo/OwnMaterial.org converted.ini
cp zanmo/OwnMaterial.ini zeroed.ini
# A restore backs the file it replaces up first, so the next one undoes it.
expect "restore" 0 "復元終了" "" -- --folder zanmo restore
check "restore puts the backup back" cmp -s zanmo/OwnMaterial.ini converted.ini
check "and backs up the file it replaced" cmp -s zanmo/OwnMaterial.org zeroed.ini
expect "restore again" 0 "復元終了" "" -- --folder zanmo restore
check "which undoes the first" cmp -s zanmo/OwnMaterial.ini zeroed.ini
check "and backs up what it replaced" cmp -s zanmo/OwnMaterial.org converted.ini
mv zanmo/OwnMaterial.org backup.org
expect "restore without a backup" 1 "" "バックアップ[OwnMaterial.org]が見つかりません" -- --folder zanmo restore
check "changes nothing" cmp -s zanmo/OwnMaterial.ini zeroed.ini

# show: the 59 materials in catalogue order, with the counts as they are.
catalogue=$(sed -n 's/^kMaterialNames\[\] = //p' "$source_dir/src/common/texts.txt")
printf '[キャラ別所持数3]\r\n0=12\r\n1=\r\n58=7 \r\n2=x\033[2Jy\r\n[キャラ別所持数4]\r\n3=9\r\n' |
  sjis >zanmo/OwnMaterial.ini
shown=$(key=0
  while IFS= read -r name; do
    case $key in 0) count=12 ;; 2) count='x^[[2Jy' ;; 58) count=7 ;; *) count= ;; esac
    printf '%s\t%s\n' "$name" "$count"
    key=$((key + 1))
  done <<<"$catalogue")
expect "show, control bytes printed visibly" 0 "$shown" "" -- --folder zanmo show 3
cp zanmo/SaveData.ini names.ini
printf '[キャラクタ名]\r\n1=\033]0;title\007\r\n' | sjis >zanmo/SaveData.ini
expect "names, control bytes printed visibly" 0 "$(printf '1\t^[]0;title^G\n'; for slot in 2 3 4 5 6 7; do
  printf '%s\t未設定\n' $slot; done)" "" -- --folder zanmo names
cp names.ini zanmo/SaveData.ini

# diff and export, on a Zanmo folder of their own: slot 2 holds 3, 12 and -5
# under keys 0, 5 and 6, and 0 under the others.
under_wine=false
case "${cli[*]}" in *wine*) under_wine=true ;; esac
mkdir dz
printf '[キャラクタ名]\r\n1=アリス\r\n' | sjis >dz/SaveData.ini
slot_of() {  # slot_of SLOT KEY=COUNT...: a whole holdings section, 0 where not given
  local slot=$1 key count pair
  shift
  printf '[キャラ別所持数%s]\r\n' "$slot"
  for key in $(seq 0 58); do
    count=0
    for pair in "$@"; do [ "${pair%%=*}" = "$key" ] && count=${pair#*=}; done
    printf '%s=%s\r\n' "$key" "$count"
  done
}
slot_of 2 0=3 5=12 6=-5 | sjis >dz/OwnMaterial.ini
cp dz/OwnMaterial.ini dz.before
printf '幹,3\r\n鉄鉱石,12\r\n黒炭,-5\r\n' | sjis >same.txt
printf '幹,250\r\nアデナ,9\r\n' | sjis >some.txt
printf '幹,3\n鉄鉱石,12\n黒炭,-5\n糸,1\n' >utf8.txt
{ printf '\377\376'; printf '幹,3\r\n鉄鉱石,12\r\n黒炭,7\r\n' | iconv -f UTF-8 -t UTF-16LE; } >utf16.txt
printf '幹,\033[2J\r\n鉄鉱石,12\r\n黒炭,-5\r\n' | sjis >escape.txt
# Each row: name, Qurno file, what diff prints, its warnings.
diff_rows=(
  "diff, no change, telling the sign of a count" same.txt "所持数が変わる素材はありません"
  "same.txt:3: 個数が整数ではありません: 黒炭,-5"
  "diff, some changes and an unknown name" some.txt
  "$(printf '幹\t3\t250\n鉄鉱石\t12\t0\n黒炭\t-5\t0\n3 種類の素材の所持数が変わります')"
  "some.txt:2: 既知の素材名ではないので読み飛ばしました: アデナ,9"
  "diff, a UTF-8 Qurno file" utf8.txt "$(printf '糸\t0\t1\n1 種類の素材の所持数が変わります')"
  "utf8.txt:3: 個数が整数ではありません: 黒炭,-5"
  "diff, a UTF-16 Qurno file" utf16.txt "$(printf '黒炭\t-5\t7\n1 種類の素材の所持数が変わります')" ""
  "diff, a count's control bytes printed visibly" escape.txt
  "$(printf '幹\t3\t^[[2J\n1 種類の素材の所持数が変わります')"
  "$(printf 'escape.txt:%s\n' '1: 個数が整数ではありません: 幹,^[[2J' '3: 個数が整数ではありません: 黒炭,-5')"
)
for ((row = 0; row < ${#diff_rows[@]}; row += 4)); do
  expect "${diff_rows[row]}" 0 "${diff_rows[row + 2]}" "${diff_rows[row + 3]}" \
    -- --folder dz diff 2 "${diff_rows[row + 1]}"
done
expect "diff into a character without counts: the materials going from none to 0 in one line, last" 0 \
  "$(printf '幹\t\t250\n1 種類の素材の所持数が変わります\nほかに 58 種類の素材が空から 0 になります')" \
  "some.txt:2: 既知の素材名ではないので読み飛ばしました: アデナ,9" -- --folder dz diff 3 some.txt
expect "diff, a missing Qurno file" 2 "" "missing.txt: ファイルが見つかりません." \
  -- --folder dz diff 2 missing.txt
expect "diff, no Qurno file given" 1 "" "Qurnoファイルを選択してください" -- --folder dz diff 2 ""
check "diff writes nothing" cmp -s dz/OwnMaterial.ini dz.before
check "and makes no backup" test ! -e dz/OwnMaterial.org

not_exported="out.txt: 1 以上の整数ではないので書き出しませんでした: 黒炭,-5"
expect "export, telling the count it left out" 0 "書き出し終了" "$not_exported" \
  -- --folder dz export 2 out.txt
check "export writes name,count lines in code page 932 with CR LF" \
  cmp -s out.txt <(printf '幹,3\r\n鉄鉱石,12\r\n' | sjis)
exists="すでにあるファイルなので書き出しません。置き換えるときは --force を付けてください."
printf 'keep' >kept.txt
expect "export refuses an existing file" 2 "" "kept.txt: $exists" -- --folder dz export 2 kept.txt
check "and leaves it as it was" test "$(cat kept.txt)" = keep
# Under Wine a Unix link that leads nowhere is no file at all to a Windows
# program, whose move then takes the name; Windows' own links are tested
# where they can be made (tests/data/new_file_test.cpp).
if ! $under_wine && ln -s nowhere.txt dangling.txt 2>/dev/null; then
  expect "export refuses a link that leads nowhere" 2 "" "dangling.txt: $exists" \
    -- --folder dz export 2 dangling.txt
  check "and makes nothing where it leads" test -L dangling.txt -a ! -e nowhere.txt
  expect "export --force replaces the link itself" 0 "書き出し終了" "${not_exported/out.txt/dangling.txt}" \
    -- --folder dz export --force 2 dangling.txt
  check "with the file" test ! -L dangling.txt -a ! -e nowhere.txt
fi
expect "export --force replaces an existing file" 0 "書き出し終了" "${not_exported/out.txt/kept.txt}" \
  -- --folder dz export --force 2 kept.txt
check "with the export" cmp -s kept.txt out.txt
expect "export --force never replaces OwnMaterial.ini" 2 "" \
  "dz/OwnMaterial.ini: Zanmoのデータファイルなので書き出しません." \
  -- --folder dz export --force 2 dz/OwnMaterial.ini
check "which stays as it was" cmp -s dz/OwnMaterial.ini dz.before
check "export leaves nothing beside its files" \
  test "$(ls -A | grep -c qurno-to-zanmo)" = 0
if ! $under_wine; then
  # Standard error through a pipe: the limit holds for files only.
  said=$( (ulimit -f 0 && exec "${cli[@]}" --folder dz export 2 big.txt 2>&1 >/dev/null)
    echo "status $?")
  check "export past the file size limit exits 2" test "${said##*status }" = 2
  check "and says why" grep -q "ファイルサイズの上限を超えます" <<<"$said"
  check "leaving no file" test ! -e big.txt -a "$(ls -A | grep -c qurno-to-zanmo)" = 0
fi

# Round trips: an export converted back into its slot changes nothing; into
# another slot it gives the same counts.
{ slot_of 2 0=250 1=80 8=007 58=2; slot_of 3; } | sjis >dz/OwnMaterial.ini
"${cli[@]}" --folder dz show 2 >show2.before
expect "export for the round trip" 0 "書き出し終了" "" -- --folder dz export 2 trip.txt
expect "diff of the export against its slot" 0 "所持数が変わる素材はありません" "" \
  -- --folder dz diff 2 trip.txt
expect "convert of the export into its slot" 0 "変換終了" "" -- --folder dz convert 2 trip.txt
check "reads the same afterwards" cmp -s show2.before <("${cli[@]}" --folder dz show 2)
expect "convert of the export into another slot" 0 "変換終了" "" -- --folder dz convert 3 trip.txt
check "gives it the same counts" cmp -s show2.before <("${cli[@]}" --folder dz show 3)
# Root exporting from a user's folder reads it with the user's rights, and
# writes its file with its own: here into a folder only root may write.
if [ "$(id -u)" = 0 ] && ! $under_wine; then
  cp -r dz dzn
  chown -R nobody dzn
  mkdir -m 700 private
  chmod 711 "$work"  # so that the user reaches dzn
  expect "root exports a user's counts into its own folder" 0 "書き出し終了" "" \
    -- --folder dzn export 2 private/out.txt
  chmod 700 "$work"
  check "as its own file" test "$(stat -c %u private/out.txt)" = 0
fi

# Standard output that cannot be written is an error, not a silent success.
if [ -w /dev/full ]; then
  for args in "--folder zanmo show 3" "--folder zanmo names" "--version" "--help" "init --help"; do
    # shellcheck disable=SC2086
    "${cli[@]}" $args >/dev/full 2>"$work/stderr"
    check "'$args' into a full disk exits 2" test $? = 2
    check "and says so" grep -q "標準出力 に書き込めません" "$work/stderr"
  done
  "${cli[@]}" --folder outside init 1 >/dev/full 2>"$work/stderr"
  check "a notice that stops a command is not standard output's: a full one does not matter" \
    test $? = 1 -a "$(head -1 "$work/stderr" | tr -d '\r')" = "動作に必要なファイルが見つかりません"
fi
# A command that made its change but could not print its closing line must
# not look undone (a retry would back the changed file up over the state
# before): exit 3, and standard error says so and then gives that line.
printf '[old]\r\n' >old.org
cp zanmo/OwnMaterial.ini shown.ini
for to in full closed; do
  [ $to = full ] && [ ! -w /dev/full ] && continue
  for row in "init 2:初期化終了" "convert 2 qurno.txt:変換終了" "restore:復元終了" \
    "export --force 2 exported.txt:書き出し終了"; do
    args=${row%%:*} notice=${row#*:}
    cp before.ini zanmo/OwnMaterial.ini
    cp old.org zanmo/OwnMaterial.org
    # shellcheck disable=SC2086
    if [ $to = full ]; then
      "${cli[@]}" --folder zanmo $args >/dev/full 2>"$work/stderr"
    else
      "${cli[@]}" --folder zanmo $args >&- 2>"$work/stderr"
    fi
    check "'$args' with standard output $to exits 3" test $? = 3
    check "and says on standard error that it was done" \
      test "$(tr -d '\r' <"$work/stderr" | tail -2)" = "$(printf '標準出力 に書き込めません.\n%s' "$notice")"
    if [ "$args" = restore ]; then
      check "and the backup is back" cmp -s zanmo/OwnMaterial.ini old.org
    elif [ "$notice" = 書き出し終了 ]; then
      check "and the file is written" test -s exported.txt
      rm -f exported.txt
    else
      check "and the backup holds the state before" cmp -s zanmo/OwnMaterial.org before.ini
      check "and the change is made" not cmp -s zanmo/OwnMaterial.ini before.ini
    fi
  done
done
cp shown.ini zanmo/OwnMaterial.ini
# A file size limit on standard output: the write fails instead of ending
# the process with SIGXFSZ, so the error line reaches standard error; a
# change that fits under it is made and told as above.
# (Standard error is a pipe here: a file would be under the limit as well.)
if [ ${#cli[@]} -eq 1 ]; then
  limited() { local blocks=$1; shift; bash -c 'ulimit -f "$0"; exec "$@"' "$blocks" "$@"; }
  said=$({ limited 0 "${cli[@]}" --folder zanmo names 2>&1 >"$work/limited"; echo "exit $?"; })
  check "names past the file size limit exits 2 and says so" \
    test "$said" = "$(printf '標準出力 に書き込めません.\nexit 2')"
  head -c 1024 /dev/zero >"$work/limited"
  cp before.ini zanmo/OwnMaterial.ini
  said=$({ limited 1 "${cli[@]}" --folder zanmo init 2 2>&1 >>"$work/limited"; echo "exit $?"; })
  check "init whose closing line passes the limit exits 3 and says it was done" \
    test "$said" = "$(printf '標準出力 に書き込めません.\n初期化終了\nexit 3')"
  check "and its change is made" grep -q "^58=0" <(tr -d '\r' <zanmo/OwnMaterial.ini)
  cp shown.ini zanmo/OwnMaterial.ini
fi

# With few files to open (ulimit -n), no command aborts: each finishes, or
# says that too many files are open, in words of its own.
if [ ${#cli[@]} -eq 1 ]; then
  # Runs a command with only the three standard streams open, and files
  # descriptors at most.
  few_files() {
    bash -c 'for fd in /proc/$$/fd/*; do
               [ "${fd##*/}" -gt 2 ] && eval "exec ${fd##*/}>&-"
             done
             ulimit -n "$0"; exec "$@"' "$@"
  }
  too_many=0
  limits=(4 5 6)
  # AddressSanitizer's own start-up needs more than four descriptors: a
  # sanitized build fails there before the program runs.
  if ldd "${cli[0]}" 2>/dev/null | grep -q libasan; then limits=(5 6); fi
  for files in "${limits[@]}"; do
    for args in "names" "show 2" "init 2" "convert 2 qurno.txt" "restore"; do
      cp before.ini zanmo/OwnMaterial.ini
      cp before.ini zanmo/OwnMaterial.org
      # shellcheck disable=SC2086
      said=$({ few_files "$files" "${cli[@]}" --folder zanmo $args 2>&1 >/dev/null
        echo "exit $?"; } | tr -d '\r' | tail -2)
      case $said in
        "exit 0" | *$'\n'"exit 0") ok=true ;;
        # alone, or after the name of the file it could not open
        "オープンしたファイルが多すぎます."$'\n'"exit 2" | *": オープンしたファイルが多すぎます."$'\n'"exit 2")
          ok=true too_many=$((too_many + 1)) ;;
        *) ok=false ;;
      esac
      check "'$args' with at most $files files finishes or says why ($(tr '\n' ' ' <<<"$said"))" $ok
    done
  done
  check "a command short of files says so" test $too_many -gt 0
  cp shown.ini zanmo/OwnMaterial.ini
fi

# A pipe whose reader has gone (head, which read what it wanted): the
# command ends quietly, as cat and grep do. fd 4 writes into a FIFO nobody
# reads.
mkfifo "$work/fifo"
exec 3<>"$work/fifo" 4>"$work/fifo" 3<&-
printf '幹,3\r\n鉄鉱石,12\r\n' | sjis >plain.txt
for args in "show 3" "names" "diff 2 plain.txt" "export 3 -" "--help" "convert --help"; do
  # shellcheck disable=SC2086
  "${cli[@]}" --folder zanmo $args >&4 2>"$work/stderr"
  check "'$args' into a pipe nobody reads ends quietly" test $? = 0 -a ! -s "$work/stderr"
done
cp zanmo/OwnMaterial.ini shown.ini
"${cli[@]}" --folder zanmo init 2 >&4 2>"$work/stderr"
check "init into a pipe nobody reads is done, quietly" test $? = 0 -a ! -s "$work/stderr"
check "and made its change" grep -q "^58=0" <(tr -d '\r' <zanmo/OwnMaterial.ini)
cp shown.ini zanmo/OwnMaterial.ini
exec 4>&-
shown_lines=$("${cli[@]}" --folder zanmo show 3 | head -1)
check "show | head -1 prints the first material, and no message" \
  test "$shown_lines" = "$(printf '幹\t12')"

# "-" as FILE: standard input for convert and diff, standard output for
# export, which then tells its closing notice on standard error and writes
# the file's own bytes.
mkdir dash
cp dz/SaveData.ini dash/
cp dz.before dash/OwnMaterial.ini
expect "diff from standard input, named so in its warnings" 0 \
  "$(printf '幹\t3\t250\n鉄鉱石\t12\t0\n黒炭\t-5\t0\n3 種類の素材の所持数が変わります')" \
  "標準入力:2: 既知の素材名ではないので読み飛ばしました: アデナ,9" -- --folder dash diff 2 - <some.txt
expect "diff from a pipe on standard input" 0 "所持数が変わる素材はありません" \
  "標準入力:3: 個数が整数ではありません: 黒炭,-5" \
  -- --folder dash diff 2 - < <(cat same.txt)
"${cli[@]}" --folder dash export 2 - >exported.out 2>"$work/stderr"
check "export to standard output finishes" test $? = 0
check "with its warning and closing notice on standard error" \
  test "$(tr -d '\r' <"$work/stderr")" = \
  "$(printf '標準出力: 1 以上の整数ではないので書き出しませんでした: 黒炭,-5\n書き出し終了')"
check "the bytes of standard output are the file export writes" \
  cmp -s <("${cli[@]}" --folder dash export 2 - 2>/dev/null) <(printf '幹,3\r\n鉄鉱石,12\r\n' | sjis)
expect "convert from standard input" 0 "変換終了" "標準入力:3: 個数が整数ではありません: 黒炭,-5" \
  -- --folder dash convert 2 - < <(cat same.txt)
check "convert from standard input keeps the counts of the same file" \
  test "$("${cli[@]}" --folder dash show 2 | head -1)" = "$(printf '幹\t3')"
expect "a file named - is reached as ./-, and is no standard input" 2 "" \
  "./-: ファイルが見つかりません." -- --folder dash diff 2 ./-
# A folder removed while a command runs (here while it reads its Qurno file
# from a FIFO, which it has opened once this script's open for writing
# returns) is named as gone, not as a name given wrong.
if [ ${#cli[@]} -eq 1 ]; then
  mkfifo late.fifo
  for row in "convert|gone/OwnMaterial.org に書き込めません.|フォルダが見つかりません." \
    "diff|gone/: フォルダが見つかりません.|"; do
    IFS='|' read -r verb first second <<<"$row"
    cp -r dash gone
    "${cli[@]}" --folder gone "$verb" 2 late.fifo >/dev/null 2>"$work/stderr" &
    exec 5>late.fifo
    rm -rf gone
    printf '幹,1\n' >&5
    exec 5>&-
    wait $!
    status=$?
    said=$first
    [ -n "$second" ] && said=$(printf '%s\n%s' "$first" "$second")
    check "$verb in a folder removed meanwhile exits 2 ($status)" test $status = 2
    check "and says the folder is gone ($(tr '\n' ' ' <"$work/stderr"))" \
      test "$(tr -d '\r' <"$work/stderr")" = "$said"
  done
fi

# An OwnMaterial.ini that is a symbolic link: the file it leads to is written
# and restored, and the link stays.
mkdir linked
mv zanmo/OwnMaterial.ini linked/OwnMaterial.ini
ln -s ../linked/OwnMaterial.ini zanmo/OwnMaterial.ini
expect "init through a link" 0 "初期化終了" "" -- --folder zanmo init 2
check "keeps the link" test -L zanmo/OwnMaterial.ini
check "and writes the file it leads to" grep -q "^58=0" <(tr -d '\r' <linked/OwnMaterial.ini)
cp zanmo/OwnMaterial.org backup.org
expect "restore through a link" 0 "復元終了" "" -- --folder zanmo restore
check "keeps the link" test -L zanmo/OwnMaterial.ini
check "and restores the file it leads to" cmp -s linked/OwnMaterial.ini backup.org
check "leaving nothing beside them" test "$(ls -A zanmo linked | tr '\n' ' ')" = \
  "linked: OwnMaterial.ini  zanmo: OwnMaterial.ini OwnMaterial.org SaveData.ini qurno-to-zanmo-history "

# OwnMaterial.ini and OwnMaterial.org as one file. A symbolic link from one
# to the other (a single file to a Windows program under Wine) leaves no
# backup to make: nothing is written, by init or by restore, which backs the
# file up first as well; the counts stay.
# A hard link between them gets a backup of its own.
mkdir same
cp zanmo/SaveData.ini same/
cp before.ini same/OwnMaterial.org
ln -s OwnMaterial.org same/OwnMaterial.ini
expect "init where OwnMaterial.ini is a link to OwnMaterial.org" 2 "" \
  "$(printf 'same%sOwnMaterial.org に書き込めません.\n書き込む権限がないか、読み取り専用です.' "$separator")" \
  -- --folder same init 2
check "changes neither" cmp -s same/OwnMaterial.org before.ini
check "and keeps the link" test -L same/OwnMaterial.ini
expect "restore there" 2 "" \
  "$(printf 'same%sOwnMaterial.org に書き込めません.\n書き込む権限がないか、読み取り専用です.' "$separator")" \
  -- --folder same restore
check "keeps the counts" cmp -s same/OwnMaterial.ini before.ini
check "and leaves nothing beside them" test "$(ls -A same | tr '\n' ' ')" = \
  "OwnMaterial.ini OwnMaterial.org SaveData.ini "
rm same/OwnMaterial.ini
ln same/OwnMaterial.org same/OwnMaterial.ini
expect "init where OwnMaterial.ini is a hard link of OwnMaterial.org" 0 "初期化終了" "" \
  -- --folder same init 2
check "backs up the counts before" cmp -s same/OwnMaterial.org before.ini
check "and zeroes them in OwnMaterial.ini" grep -q "^0=0" <(tr -d '\r' <same/OwnMaterial.ini)
check "which are two files now" \
  test "$(stat -c %h same/OwnMaterial.ini) $(stat -c %h same/OwnMaterial.org)" = "1 1"

rm zanmo/OwnMaterial.ini
expect "no OwnMaterial.ini" 1 "" "Zanmo倉庫データ[OwnMaterial.ini]が見つかりません" -- --folder zanmo init 1
expect "show without OwnMaterial.ini" 1 "" "Zanmo倉庫データ[OwnMaterial.ini]が見つかりません" \
  -- --folder zanmo show 1

# The history: every earlier state, newest first, numbered from 1 (the
# backup), with what replaced it; any of them put back by restore N, after
# the usual backup, so that the next restore undoes it.
mkdir history
cp zanmo/SaveData.ini history/
cp before.ini history/OwnMaterial.ini
printf '%s\n' "幹,250" | sjis >history.txt
expect "no history yet" 1 "" "バックアップ[OwnMaterial.org]も、それより前の状態もありません" \
  -- --folder history history
expect "init 1" 0 "初期化終了" "" -- --folder history init 1
cp history/OwnMaterial.ini after-init.ini
expect "convert 2" 0 "変換終了" "" -- --folder history convert 2 history.txt
cp history/OwnMaterial.ini after-convert.ini
when='[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}'
listed() {  # listed NAME LINE...: the history's lines, with WHEN for a local date and time
  local name=$1 got want
  shift
  got=$("${cli[@]}" --folder history history 2>&1 | tr -d '\r' | sed -E "s/	$when	/	WHEN	/")
  want=$(printf '%s\n' "$@")
  if [ "$got" = "$want" ]; then
    passes=$((passes + 1))
  else
    failures=$((failures + 1))
    printf 'FAIL %s\n  got  %q\n  want %q\n' "$name" "$got" "$want"
  fi
}
listed "history after init 1 and convert 2" \
  "1	WHEN	変換（キャラクタ2）" "2	WHEN	初期化（キャラクタ1）"
expect "show --from 2 reads the state before init 1, without slot 1's counts" 0 \
  "$("${cli[@]}" --folder history show 1 | tr -d '\r' | sed 's/	.*/	/')" "" \
  -- --folder history show --from 2 1
check "which is not the state after it" \
  not cmp -s <("${cli[@]}" --folder history show --from 2 1) <("${cli[@]}" --folder history show --from 1 1)
expect "restore 2" 0 "復元終了" "" -- --folder history restore 2
check "puts OwnMaterial.ini back byte for byte as before init 1" cmp -s history/OwnMaterial.ini before.ini
check "after backing up the converted file" cmp -s history/OwnMaterial.org after-convert.ini
listed "history after restore 2" \
  "1	WHEN	復元" "2	WHEN	変換（キャラクタ2）" "3	WHEN	初期化（キャラクタ1）"
expect "restore 1 undoes restore 2" 0 "復元終了" "" -- --folder history restore 1
check "back to the converted file" cmp -s history/OwnMaterial.ini after-convert.ini
expect "restore 3, the state after init 1" 0 "復元終了" "" -- --folder history restore 3
check "is that state" cmp -s history/OwnMaterial.ini after-init.ini
cp history/OwnMaterial.ini kept.ini
for n in 0 99; do
  expect "restore $n, which the history lacks" 2 "" "履歴に $n 番の状態はありません." \
    -- --folder history restore "$n"
  expect "show --from $n" 2 "" "履歴に $n 番の状態はありません." -- --folder history show --from "$n" 1
done
check "changes nothing" cmp -s history/OwnMaterial.ini kept.ini

# Argument mistakes: exit 64, one line naming the mistake and one naming the
# --help to read, nothing on standard output. Each row: the arguments, split
# as the shell splits a command line (so '""' is an empty argument: an empty
# folder is none, as in the window), then the command whose help is named
# (empty: the whole help), then what the first line says after it.
mistakes=(
  "" "" "コマンドがありません"
  "frob" "" "frob というコマンドはありません"
  "--x names" "" "--x というオプションはありません"
  "--folder" "" "--folder のあとに Zanmo のフォルダがありません"
  '--folder "" names' "" "--folder のあとに Zanmo のフォルダがありません"
  "--folder zanmo" "" "コマンドがありません"
  "--version extra" "" "余分な引数があります: extra"
  "init" init "SLOT (1 から 7) がありません"
  "init 0" init "SLOT は 1 から 7 のどれかです: 0"
  "show 8" show "SLOT は 1 から 7 のどれかです: 8"
  "init x" init "SLOT は 1 から 7 のどれかです: x"
  "show 1 2" show "余分な引数があります: 2"
  "names extra" names "余分な引数があります: extra"
  "restore 1 2" restore "余分な引数があります: 2"
  "restore x" restore "N は履歴の状態の番号 (1 から) です: x"
  "restore -1" restore "N は履歴の状態の番号 (1 から) です: -1"
  "history 1" history "余分な引数があります: 1"
  "show --from" show "--from のあとに N (履歴の状態の番号) がありません"
  "show --from x 1" show "N は履歴の状態の番号 (1 から) です: x"
  "show --from 1" show "SLOT (1 から 7) がありません"
  "show --from 1 1 2" show "余分な引数があります: 2"
  "show 1 --from 1" show "--from はコマンド名のすぐあとに置きます"
  "convert 1" convert "FILE がありません"
  "convert --x 1 a" convert "--x というオプションはありません"
  "diff 1 a b" diff "余分な引数があります: b"
  "diff --force 1 a" diff "--force というオプションはありません"
  "export --force 1" export "FILE がありません"
  "export 1 a --force" export "--force はコマンド名のすぐあとに置きます"
  "export --force --force 1 a" export "--force はコマンド名のすぐあとに置きます"
  "export -f 1 a" export "-f というオプションはありません"
  $'names \e[2J' names "余分な引数があります: ^[[2J"
)
for ((row = 0; row < ${#mistakes[@]}; row += 3)); do
  eval "words=(${mistakes[row]})"
  program=qurno-to-zanmo-cli${mistakes[row + 1]:+ ${mistakes[row + 1]}}
  expect "argument mistake '${mistakes[row]}'" 64 "" \
    "$(printf '%s: %s.\n使い方は %s --help で表示されます.' "$program" "${mistakes[row + 2]}" "$program")" \
    -- "${words[@]}"
done
# COMMAND --help: that command's usage, exit 0, whatever else is given.
for verb in names show init convert history restore diff export; do
  for args in "$verb --help" "$verb 2 --help" "--folder zanmo $verb -h"; do
    # shellcheck disable=SC2086
    said=$("${cli[@]}" $args 2>"$work/stderr")
    check "'$args' prints the usage of $verb and exits 0" \
      test $? = 0 -a ! -s "$work/stderr" -a "$(head -1 <<<"$said" | tr -d '\r' | cut -d' ' -f1-5)" = \
      "Usage: qurno-to-zanmo-cli [--folder DIR] $verb"
  done
done
check "--help lists every command's usage" \
  test "$("${cli[@]}" --help | tr -d '\r' | grep -c '^\(Usage:\|  or:\)  *qurno-to-zanmo-cli \[--folder DIR\]')" = 8

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
