#!/usr/bin/env bash
# Installs the Debian packages that one of the make targets needs. Checks
# first and installs only what is missing, so it is quick and safe to run
# again. Needs root, or sudo.
#
#   setup.sh run          building and running the window (make run)
#   setup.sh bench        and timing the window's start-up (make bench)
#   setup.sh package      and the Windows programs and the packages (make package)
#   setup.sh test         and everything the tests use (make test, the default)
#   setup.sh screenshots  and what scripts/screenshots.sh captures with
set -Eeuo pipefail
trap 'status=$?; echo "FAIL: scripts/setup.sh: line $LINENO: $BASH_COMMAND (status $status)" >&2' ERR

tier=${1:-test}
run=(
  cmake ninja-build g++ make python3
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-noto-cjk
  # Qt's own texts in Japanese (the file dialogs, the standard buttons)
  qt6-translations-l10n
)
package=(
  # the Windows programs
  g++-mingw-w64-x86-64
  # the icons, drawn at every size from one SVG
  librsvg2-bin
  # the manual pages; dpkg-shlibdeps (dpkg-dev), which CPack asks through
  # file(1); the checks of the package
  help2man dpkg-dev file lintian desktop-file-utils appstream
  # the clean install of the Debian package into a fresh Debian 12
  debootstrap
)
test=(
  libgtest-dev valgrind
  # fuzzers (clang and libFuzzer)
  clang libclang-rt-14-dev
  # the code's habits (scripts/lint.sh)
  clang-tidy clang-format
  # window tests on a virtual display, and the window read as screen
  # readers read it (AT-SPI)
  xvfb xdotool x11-utils at-spi2-core python3-pyatspi
  # the Windows build's tests under Wine, and the unpacked zip's program
  # (locales: Wine learns from the ja_JP.UTF-8 locale that file names are UTF-8)
  googletest wine64 wine locales unzip
  # the file system matrix (tests/filesystems): loop images made and
  # mounted as players' drives are (NTFS, exFAT and FAT through FUSE,
  # btrfs, xfs)
  ntfs-3g exfat-fuse exfatprogs fusefat dosfstools btrfs-progs xfsprogs fuse3
)
# the window's start-up benchmark watches a virtual X display itself
bench=(pkg-config libxcb1-dev xvfb)
# imagemagick takes the pictures; openbox draws the title bars that show the
# folder dialog's title and the window's folder
screenshots=(imagemagick openbox)

case $tier in
  run) packages=("${run[@]}") ;;
  bench) packages=("${run[@]}" "${bench[@]}") ;;
  package) packages=("${run[@]}" "${package[@]}") ;;
  test) packages=("${run[@]}" "${package[@]}" "${test[@]}") ;;
  screenshots) packages=("${run[@]}" "${package[@]}" "${test[@]}" "${screenshots[@]}") ;;
  *)
    echo "usage: $0 [run | bench | package | test | screenshots]" >&2
    exit 64
    ;;
esac

missing=()
for name in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$name")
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
