#!/usr/bin/env bash
# Builds and runs the whole test suite: the normal build, the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, the Windows build
# (MinGW-w64) with its tests under Wine, and each fuzzer for a few seconds
# from its checked-in corpus (clang and libFuzzer).
set -euo pipefail
cd "$(dirname "$0")/.."

for preset in dev asan mingw fuzz; do
  echo "== $preset =="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" -j2
done
