#!/usr/bin/env bash
# The Windows zip's README.txt (packaging/README-windows.txt.in) against the
# command line's own --help: the same commands, each with its usage line,
# and the same exit statuses, so that the short Japanese README never falls
# behind the program it comes with.
#
#   readme_txt_test.sh [RUNNER...] PROGRAM
set -uo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 [RUNNER...] PROGRAM" >&2
  exit 64
fi
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
readme=$source_dir/packaging/README-windows.txt.in
help=$("$@" --help | tr -d '\r') || { echo "FAIL: $* --help"; exit 1; }

# The indented first words of a section of text ($1: its heading line),
# up to its first empty line: the commands, or the exit statuses.
section_words() {
  awk -v heading="$1" '$0 == heading { on = 1; next } on && $0 == "" { exit }
    on && /^  [^ ]/ { print $1 }'
}
commands=$(section_words "Commands:" <<<"$help")
statuses=$(section_words "Exit status:" <<<"$help")
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ -n "$commands" ] && [ -n "$statuses" ] || fail "no commands or exit statuses in --help"

listed=$(sed -n 's/^  qurno-to-zanmo-cli \[--folder フォルダ\] \([a-z]*\).*/\1/p' "$readme")
[ "$listed" = "$commands" ] ||
  fail "README.txt's usage lines list '$(echo $listed)', --help lists '$(echo $commands)'"
for command in $commands; do
  grep -q "^$command \|[、。]$command \| $command は" "$readme" || fail "README.txt does not say what $command does"
done
told=$(section_words "終了コード:" <"$readme")
[ "$told" = "$statuses" ] ||
  fail "README.txt's exit statuses are '$(echo $told)', --help's '$(echo $statuses)'"
[ "$failures" -eq 0 ] && echo "README.txt lists every command and exit status of --help"
[ "$failures" -eq 0 ]
