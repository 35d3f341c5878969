#!/usr/bin/env bash
# The code's habits, checked: clang-format (--dry-run --Werror) over every
# source in src/, and clang-tidy (.clang-tidy) over those a Linux build
# compiles; the Windows-only files need MinGW's headers, so they are only
# format-checked. Fails on any finding. clang-tidy reads the compile commands
# and generated headers of a configured, built tree: build/dev, or the one
# given.
set -Eeuo pipefail
trap 'status=$?; echo "FAIL: scripts/lint.sh: line $LINENO: $BASH_COMMAND (status $status)" >&2' ERR
cd "$(dirname "$0")/.."
build=${1:-build/dev}

echo "== clang-format =="
find src \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format --dry-run --Werror

echo "== clang-tidy =="
if [ ! -f "$build/compile_commands.json" ]; then
  echo "no $build/compile_commands.json: configure and build it first" >&2
  exit 1
fi
# The files are a pattern over the compile commands: ours in src/, not the
# build's own (moc) in the build folder.
run-clang-tidy -quiet -j2 -p "$build" "^$PWD/src/" >"$build/clang-tidy.log" 2>&1 || {
  # Each finding once (a header's findings come with every file that
  # includes it), without the colours.
  sed 's/\x1b\[[0-9;]*m//g' "$build/clang-tidy.log" | grep -E '(error|warning): ' | sort -u >&2 ||
    cat "$build/clang-tidy.log" >&2
  exit 1
}
