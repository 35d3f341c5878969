#!/usr/bin/env bash
# The command-line companion under valgrind's memcheck: a conversion, an
# initialisation, a conversion that ends in an error, a diff, an export and
# an export that is refused must run without a memory error or a leak, each
# with its own exit status.
# Usage: valgrind_cli.sh CLI SAMPLES_FOLDER TO_CP932_SCRIPT
# Exits 77 (skipped) when valgrind is not installed.
set -uo pipefail
cli=$1 samples=$2 to_cp932=$3
command -v valgrind >/dev/null || { echo "valgrind is not installed"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for sample in SaveData.ini OwnMaterial.ini qurno-sample.txt; do
  python3 "$to_cp932" "$samples/$sample" "$work/$sample" || exit 1
done

failures=0
# run STATUS ARGS...: runs the CLI under memcheck and wants exit status STATUS.
run() {
  local want=$1
  shift
  valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
    --track-fds=no "$cli" "$@" >"$work/out" 2>"$work/err"
  local status=$?
  if [ "$status" != "$want" ]; then
    failures=$((failures + 1))
    echo "FAIL: $* gave status $status (want $want)"
    cat "$work/err"
  fi
}
run 0 --folder "$work" convert 2 "$work/qurno-sample.txt"
run 0 --folder "$work" init 3
run 2 --folder "$work" convert 2 "$work/missing.txt"
run 0 --folder "$work" diff 1 "$work/qurno-sample.txt"
run 0 --folder "$work" export 1 "$work/exported.txt"
run 2 --folder "$work" export 1 "$work/exported.txt"
echo "$failures failed"
[ "$failures" -eq 0 ]
