#!/usr/bin/env bash
# The command-line companion writing to a terminal: on Windows its console
# takes wide characters, so the Japanese texts must arrive whole (UTF-8 bytes
# written there would show as code page 932 gibberish).
#
#   console_test.sh [RUNNER...] PROGRAM
#
# The program runs inside script(1), which gives it a pseudo-terminal.
# Exits with 77 (skipped) where no pseudo-terminal can be had.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 [RUNNER...] PROGRAM" >&2
  exit 64
fi
command -v script >/dev/null && script -qec true /dev/null >/dev/null 2>&1 || {
  echo "no pseudo-terminal here: skipped"
  exit 77
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '[キャラクタ名]\r\n1=表示\r\n7=ソフト\r\n' | iconv -f UTF-8 -t CP932 >"$work/SaveData.ini"
printf '[キャラ別所持数1]\r\n0=1\r\n' | iconv -f UTF-8 -t CP932 >"$work/OwnMaterial.ini"

printf -v names '%q ' "$@" --folder "$work" names
printf -v failing '%q ' "$@" --folder "$work" convert 1 "$work/missing.txt"
shown=$(cd "$work" && timeout 120 script -qec "$names; $failing" /dev/null </dev/null || true)

status=0
for text in 表示 未設定 ソフト ファイルが見つかりません; do
  if ! grep -q "$text" <<<"$shown"; then
    echo "not shown on the terminal: $text" >&2
    status=1
  fi
done
if [ "$status" -ne 0 ]; then
  echo "the terminal showed:" >&2
  printf '%s\n' "$shown" | cat -v >&2
fi
exit "$status"
