#!/usr/bin/env bash
# The artifacts of `make package`, as a user gets them: the Debian package
# unpacked into a temporary folder (never installed) and the Windows zip
# unzipped, each holding what it must and running its --version (the .exe
# under Wine).
#
# Usage: package_test.sh PACKAGE_DIR WINE_RUN WINE_PREFIX
set -uo pipefail
if [ $# -ne 3 ]; then
  echo "usage: $0 PACKAGE_DIR WINE_RUN WINE_PREFIX" >&2
  exit 64
fi
packages=$(realpath "$1")
wine_run=$(realpath "$2")
wine_prefix=$(realpath -m "$3")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
version=$(sed -n 's/^project(QurnoToZanmo VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
passes=0
check() {  # check NAME CONDITION...
  local name=$1
  shift
  if "$@"; then passes=$((passes + 1)); else failures=$((failures + 1)); echo "FAIL $name"; fi
}

# The Debian package.
deb=$packages/qurno-to-zanmo_${version}_amd64.deb
check "the Debian package is named after the version" test -f "$deb"
dpkg-deb -x "$deb" "$work/deb"
for path in usr/bin/qurno-to-zanmo usr/bin/qurno-to-zanmo-cli \
  usr/share/applications/qurno-to-zanmo.desktop \
  usr/share/icons/hicolor/32x32/apps/qurno-to-zanmo.png \
  usr/share/man/man1/qurno-to-zanmo.1.gz usr/share/man/man1/qurno-to-zanmo-cli.1.gz \
  usr/share/doc/qurno-to-zanmo/copyright usr/share/doc/qurno-to-zanmo/changelog.Debian.gz; do
  check "the package holds /$path" test -f "$work/deb/$path"
done
for page in "$work"/deb/usr/share/man/man1/*.1.gz; do
  check "$(basename "$page") is a gzipped manual page" grep -q '^\.TH' <(zcat "$page")
done
metainfo=$(echo "$work"/deb/usr/share/metainfo/*.metainfo.xml)
check "the AppStream release is the version" grep -q "<release version=\"$version\"" "$metainfo"
for element in screenshot description content_rating; do
  check "the AppStream metadata has its $element" grep -q "<$element" "$metainfo"
done
check "its dependencies come from dpkg-shlibdeps" \
  grep -q 'libqt6widgets6 (>= ' <(dpkg-deb -f "$deb" Depends)
for program in qurno-to-zanmo-cli qurno-to-zanmo; do
  check "the packaged $program prints its version" \
    test "$("$work/deb/usr/bin/$program" --version)" = "$program $version"
done

# The Windows zip.
name=qurno-to-zanmo-$version-windows-x64
zip=$packages/$name.zip
check "the Windows zip is named after the version" test -f "$zip"
(cd "$work" && unzip -q "$zip")
check "the zip holds the two programs and README.txt" test "$(cd "$work" && find "$name" | sort)" = \
  "$(printf '%s\n' "$name" "$name/README.txt" "$name/qurno-to-zanmo-cli.exe" "$name/qurno-to-zanmo.exe")"
readme=$work/$name/README.txt
check "README.txt is code page 932" iconv -f CP932 -t UTF-8 "$readme" -o /dev/null
check "and every line ends in CR LF" test "$(grep -c $'\r$' "$readme")" = "$(wc -l <"$readme")"
check "and tells where to put the program" grep -q "qurno-to-zanmo.exe を Zanmo のフォルダ" \
  <(iconv -f CP932 -t UTF-8 "$readme")
for program in qurno-to-zanmo qurno-to-zanmo-cli; do
  check "$program.exe carries the version in its version information" \
    grep -qx "$version" <(strings -el "$work/$name/$program.exe")
done
check "the programs import only Windows' own DLLs" \
  bash "$source_dir/tests/ui/win32/system_dlls_test.sh" x86_64-w64-mingw32-objdump \
  "$work/$name/qurno-to-zanmo.exe" "$work/$name/qurno-to-zanmo-cli.exe"
check "the zipped command line prints its version under Wine" \
  test "$("$wine_run" "$wine_prefix" "$work/$name/qurno-to-zanmo-cli.exe" --version | tr -d '\r')" = \
  "qurno-to-zanmo-cli $version"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
