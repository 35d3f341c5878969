#!/usr/bin/env bash
# Builds and runs the whole test suite: the normal build with clang-tidy
# and a clang-format check over src/ (scripts/lint.sh), the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, the Windows build
# (MinGW-w64) with its tests under Wine, each fuzzer for a few seconds
# from its checked-in corpus (clang and libFuzzer), and then the packages
# of `make package`, checked and unpacked.
set -Eeuo pipefail
cd "$(dirname "$0")/.."
# A failing step ends the run with a line that names it.
step=start
trap 'status=$?; echo "FAIL: $step: line $LINENO: $BASH_COMMAND (status $status)" >&2' ERR

for preset in dev asan mingw fuzz; do
  echo "== $preset =="
  step=$preset
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" -j2 --output-on-failure
  # The code's habits, over the sources the dev build compiled.
  if [ "$preset" = dev ]; then
    bash scripts/lint.sh build/dev
  fi
done

step=package
bash scripts/package.sh
echo "== the packages, unpacked =="
step="the packages, unpacked"
bash tests/package/package_test.sh build/package cmake/wine-run.sh build/mingw/wine
