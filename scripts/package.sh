#!/usr/bin/env bash
# Builds the release programs and packs them with CPack into build/package/:
# the Debian package (preset deb) and the Windows zip (preset
# windows-release). Then checks the Debian package with lintian and its
# desktop entry and AppStream metadata with their validators.
set -Eeuo pipefail
trap 'status=$?; echo "FAIL: scripts/package.sh: line $LINENO: $BASH_COMMAND (status $status)" >&2' ERR
cd "$(dirname "$0")/.."

out=build/package
rm -rf "$out"
mkdir -p "$out"
for preset in deb:deb windows-release:zip; do
  kind=${preset#*:}
  preset=${preset%:*}
  echo "== package: $preset =="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  rm -rf "build/$preset/packages"
  cpack --preset "$preset" >/dev/null
  cp "build/$preset/packages/"*."$kind" "$out/"
done
deb=$(echo "$out"/*.deb)

# The tags left are explained in the README (Installing); any other
# warning, and every error, fails.
echo "== lintian =="
lintian --fail-on error,warning --suppress-tags wrong-name-for-changelog-of-native-package "$deb"
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
desktop-file-validate "$unpacked"/usr/share/applications/*.desktop
appstreamcli validate --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml

ls -l "$out"
