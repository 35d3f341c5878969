#!/usr/bin/env bash
# The artifacts of `make package`, as a user gets them: the Debian package
# unpacked into a temporary folder and installed into a fresh Debian 12
# (clean_install.sh), and the Windows zip unzipped, each holding what it
# must and running its --version (the .exe under Wine).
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
  usr/share/icons/hicolor/scalable/apps/qurno-to-zanmo.svg \
  usr/share/man/man1/qurno-to-zanmo.1.gz usr/share/man/man1/qurno-to-zanmo-cli.1.gz \
  usr/share/doc/qurno-to-zanmo/copyright usr/share/doc/qurno-to-zanmo/changelog.Debian.gz; do
  check "the package holds /$path" test -f "$work/deb/$path"
done
# The icon theme: the scalable picture is the checked-in one, and each size
# a PNG of that size (and nothing else in the theme).
check "the scalable icon is the source picture" \
  cmp -s "$source_dir/src/ui/icon/qurno-to-zanmo.svg" \
  "$work/deb/usr/share/icons/hicolor/scalable/apps/qurno-to-zanmo.svg"
icon_sizes=(16 24 32 48 64 128 256)
expected_icons=(scalable/apps/qurno-to-zanmo.svg)
for size in "${icon_sizes[@]}"; do
  icon=$work/deb/usr/share/icons/hicolor/${size}x${size}/apps/qurno-to-zanmo.png
  check "the $size-pixel icon is a PNG of $size x $size pixels" \
    grep -q "PNG image data, $size x $size," <(file -b "$icon")
  expected_icons+=("${size}x${size}/apps/qurno-to-zanmo.png")
done
check "the icon theme holds the icon at those sizes only" \
  test "$(cd "$work/deb/usr/share/icons/hicolor" && find . -type f | sed 's|^\./||' | sort)" = \
  "$(printf '%s\n' "${expected_icons[@]}" | sort)"
# The licence: the package's copyright file in the machine-readable format
# gives the MIT licence for every file, in LICENSE's words.
copyright=$work/deb/usr/share/doc/qurno-to-zanmo/copyright
check "the copyright file is in the machine-readable format" \
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright"
check "and licenses every file under MIT" \
  grep -Pzq 'Files: \*\nCopyright: 2026 The Qurno to Zanmo developers\nLicense: MIT\n' "$copyright"
licence_words() { sed -n '/^ *Permission is hereby granted/,$p' "$1" | sed 's/^ //; s/^\.$//'; }
check "in the words of LICENSE" \
  test "$(licence_words "$copyright")" = "$(licence_words "$source_dir/LICENSE")"
for page in "$work"/deb/usr/share/man/man1/*.1.gz; do
  check "$(basename "$page") is a gzipped manual page" grep -q '^\.TH' <(zcat "$page")
done
metainfo=$(echo "$work"/deb/usr/share/metainfo/*.metainfo.xml)
check "the AppStream release is the version" grep -q "<release version=\"$version\"" "$metainfo"
for element in description content_rating launchable; do
  check "the AppStream metadata has its $element" grep -q "<$element" "$metainfo"
done
check "and gives the licence as MIT" grep -q '<project_license>MIT</project_license>' "$metainfo"
check "its dependencies come from dpkg-shlibdeps" \
  grep -q 'libqt6widgets6 (>= ' <(dpkg-deb -f "$deb" Depends)
check "and it depends on Qt's translations, for Qt's own texts in Japanese" \
  grep -qw 'qt6-translations-l10n' <(dpkg-deb -f "$deb" Depends)
check "and on a Japanese font, without which the window's texts are boxes" \
  grep -q 'fonts-noto-cjk | fonts-japanese-gothic' <(dpkg-deb -f "$deb" Depends)
check "and on Qt's platform plugins, without which the window cannot open" \
  grep -qw 'qt6-qpa-plugins' <(dpkg-deb -f "$deb" Depends)
for program in qurno-to-zanmo-cli qurno-to-zanmo; do
  check "the packaged $program prints its version" \
    test "$("$work/deb/usr/bin/$program" --version)" = "$program $version"
done
# Installed as a new user installs it, into a fresh Debian 12; skipped, in
# one line, where that cannot be done here (no root, no registry).
bash "$source_dir/tests/package/clean_install.sh" "$deb" "$source_dir/build/clean-install"
case $? in
  77) ;;
  0) passes=$((passes + 1)) ;;
  *) failures=$((failures + 1)) && echo "FAIL the package installs into a fresh Debian 12 and shows Japanese" ;;
esac

# The Windows zip.
name=qurno-to-zanmo-$version-windows-x64
zip=$packages/$name.zip
check "the Windows zip is named after the version" test -f "$zip"
(cd "$work" && unzip -q "$zip")
check "the zip holds the two programs, README.txt, LICENSE.txt and NOTICES.txt" \
  test "$(cd "$work" && find "$name" | sort)" = "$(printf '%s\n' "$name" "$name/LICENSE.txt" \
  "$name/NOTICES.txt" "$name/README.txt" "$name/qurno-to-zanmo-cli.exe" "$name/qurno-to-zanmo.exe")"
for text in README LICENSE NOTICES; do
  file=$work/$name/$text.txt
  check "$text.txt is code page 932" iconv -f CP932 -t UTF-8 "$file" -o /dev/null
  check "and every line of it ends in CR LF" test "$(grep -c $'\r$' "$file")" = "$(wc -l <"$file")"
done
check "README.txt tells where to put the program" grep -q "qurno-to-zanmo.exe を Zanmo のフォルダ" \
  <(iconv -f CP932 -t UTF-8 "$work/$name/README.txt")
check "and where the licence and notices are" \
  grep -q "MIT ライセンスです（LICENSE.txt）" <(iconv -f CP932 -t UTF-8 "$work/$name/README.txt")
check "LICENSE.txt is LICENSE" cmp -s <(tr -d '\r' <"$work/$name/LICENSE.txt") "$source_dir/LICENSE"
notices=$(tr -d '\r' <"$work/$name/NOTICES.txt")
check "NOTICES.txt gives winpthreads' licence" \
  grep -Pzq 'Files: mingw-w64-libraries/winpthreads/\*\nCopyright: [^\n]*mingw-w64 project\nLicense: expat\n\nPermission is hereby granted' \
  <<<"$notices"
check "and says that GCC's runtime library exception covers libstdc++ and libgcc" \
  grep -q 'libstdc++.*libgcc.*GCC Runtime Library Exception' <<<"$(tr -s '\n ' ' ' <<<"$notices")"
check "the window program carries its icon at 16 to 256 pixels" \
  test "$(python3 "$source_dir/tests/package/exe_icons.py" "$work/$name/qurno-to-zanmo.exe")" = \
  "${icon_sizes[*]}"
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

# No placeholder address in either artifact, compressed files included.
placeholders() {  # the files under $1 that name a reserved example domain
  find "$1" -type f -print0 | while IFS= read -r -d '' file; do
    case $file in
      *.gz) zcat "$file" ;;
      *) cat "$file" ;;
    esac | grep -aiE 'example\.(org|com|net)' >/dev/null && echo "$file"
  done
}
check "the Debian package names no example domain" test -z "$(placeholders "$work/deb")"
check "its control fields neither" test -z "$(dpkg-deb -f "$deb" | grep -iE 'example\.(org|com|net)')"
check "and have no homepage" test -z "$(dpkg-deb -f "$deb" Homepage)"
check "the zip names no example domain" test -z "$(placeholders "$work/$name")"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
