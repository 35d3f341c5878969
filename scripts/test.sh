#!/usr/bin/env bash
# Builds and runs the whole test suite: the normal build, the same tests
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
done

bash scripts/package.sh
echo "== the packages, unpacked =="
bash tests/package/package_test.sh build/package cmake/wine-run.sh build/mingw/wine
