#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need.
# Checks first and installs only what is missing, so it is quick and safe to
# run again. Needs root, or sudo.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ make python3 pkg-config
  # tests, sanitizers, fuzzers and benchmarks
  libgtest-dev libgmock-dev clang libclang-rt-14-dev libbenchmark-dev valgrind
  # the window
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-noto-cjk
  # the window's start-up benchmark watches the X display itself
  libxcb1-dev
  # window tests and screenshots on a virtual display
  xvfb xauth xdotool x11-utils imagemagick
  # the Windows build, tested under Wine
  # (locales: Wine learns from the ja_JP.UTF-8 locale that file names are UTF-8)
  g++-mingw-w64-x86-64 googletest wine64 wine locales
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Run as root or install sudo." >&2; exit 1; }
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
