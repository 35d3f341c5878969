#!/usr/bin/env bash
# Builds and runs the whole test suite: the normal build with clang-tidy
# and a clang-format check over src/ (scripts/lint.sh), the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, the Windows build
# (MinGW-w64) with its tests under Wine, each fuzzer for a few seconds
# from its checked-in corpus (clang and libFuzzer), and then the packages
# of `make package`, checked and unpacked.
set -euo pipefail
cd "$(dirname "$0")/.."

for preset in dev asan mingw fuzz; do
  echo "== $preset =="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" -j2
  # The code's habits, over the sources the dev build compiled.
  if [ "$preset" = dev ]; then
    bash scripts/lint.sh build/dev
  fi
done

bash scripts/package.sh
echo "== the packages, unpacked =="
bash tests/package/package_test.sh build/package cmake/wine-run.sh build/mingw/wine
