#!/usr/bin/env bash
# The Debian package installed as a new user installs it: `apt install
# ./DEB` in a fresh Debian 12 made with debootstrap from the registry the
# machine's own apt uses, without recommended packages, so that what the
# package depends on must be enough. There the command line runs, the window
# starts on a virtual display (Xvfb), and fontconfig finds a Japanese font.
#
# Usage: clean_install.sh DEB CACHE
#   CACHE keeps the bare Debian 12 and the packages apt fetched, so that a
#   second run only copies them (make test: build/clean-install).
# Prints one line and exits 77 where it cannot run: not root, no
# debootstrap, or the registry out of reach. Any failing step prints a FAIL:
# line naming it.
set -uo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 DEB CACHE" >&2
  exit 64
fi
deb=$(realpath "$1")
cache=$(realpath -m "$2")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
suite=bookworm

skip() {
  echo "clean install skipped: $*"
  exit 77
}
[ "$(id -u)" = 0 ] || skip "it needs root (debootstrap, chroot)"
command -v debootstrap >/dev/null || skip "debootstrap is not installed (scripts/setup.sh test)"

# The machine's own Debian archive: the first enabled source, one-line or
# deb822, whose suites hold $suite itself.
mirror=$(
  {
    cat /etc/apt/sources.list 2>/dev/null
    for file in /etc/apt/sources.list.d/*.list; do [ -f "$file" ] && cat "$file"; done
  } | awk -v suite="$suite" '$1 == "deb" { i = 2; if ($2 ~ /^\[/) while ($i !~ /\]$/) i++; if ($2 ~ /^\[/) i++
      if ($(i + 1) == suite) { print $i; exit } }'
)
if [ -z "$mirror" ]; then
  mirror=$(for file in /etc/apt/sources.list.d/*.sources; do [ -f "$file" ] && cat "$file" && echo; done |
    awk -v suite="$suite" 'BEGIN { RS = "" }
      { uri = ""; ok = 0; enabled = 1
        n = split($0, lines, "\n")
        for (j = 1; j <= n; j++) {
          if (lines[j] ~ /^URIs:/) { split(lines[j], f, " "); uri = f[2] }
          if (lines[j] ~ /^Suites:/) { m = split(lines[j], f, " "); for (k = 2; k <= m; k++) if (f[k] == suite) ok = 1 }
          if (lines[j] ~ /^Enabled: *no/) enabled = 0
        }
        if (ok && enabled && uri != "") { print uri; exit } }')
fi
[ -n "$mirror" ] || skip "no Debian $suite archive in /etc/apt/sources.list*"
mirror=${mirror%/}
curl -fsS --max-time 20 -o /dev/null "$mirror/dists/$suite/Release" 2>/dev/null ||
  skip "the Debian registry ($mirror) cannot be reached"

fail() {
  echo "FAIL: clean install: $*"
  exit 1
}

mkdir -p "$cache/archives"
base=$cache/base
if [ ! -e "$base/.complete" ]; then
  rm -rf "$base" "$base.new"
  echo "clean install: making a bare Debian 12 in $base (once)"
  debootstrap --variant=minbase "$suite" "$base.new" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
    fail "debootstrap $suite from $mirror: $(tail -n3 "$cache/debootstrap.log")"
  rm -f "$base.new"/var/cache/apt/archives/*.deb
  touch "$base.new/.complete"
  mv "$base.new" "$base"
fi

root=$cache/root
mounts=()
xvfb_started=false
cleanup() {
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  $xvfb_started && stop_xvfb
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[i]}" 2>/dev/null; done
  rm -rf "$root"
}
trap cleanup EXIT
rm -rf "$root"
cp -a "$base" "$root" || fail "copying the bare Debian 12"
for place in proc dev; do
  mount --bind "/$place" "$root/$place" || fail "mounting /$place into the new system"
  mounts+=("$root/$place")
done
cp "$cache"/archives/*.deb "$root/var/cache/apt/archives/" 2>/dev/null
cp "$deb" "$root/tmp/"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

export DEBIAN_FRONTEND=noninteractive
in_root apt-get update -qq >"$cache/apt.log" 2>&1 || fail "apt-get update: $(tail -n3 "$cache/apt.log")"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "/tmp/$(basename "$deb")" >>"$cache/apt.log" 2>&1 ||
  fail "apt install ./$(basename "$deb"): $(tail -n5 "$cache/apt.log")"
cp -n "$root"/var/cache/apt/archives/*.deb "$cache/archives/" 2>/dev/null
echo "ok: apt installs the package and what it depends on"

# The command line, on a Zanmo folder of its own.
mkdir -p "$root/tmp/zanmo"
printf '[キャラクタ名]\r\n1=アリス\r\n' | iconv -f UTF-8 -t CP932 >"$root/tmp/zanmo/SaveData.ini"
printf '[キャラ別所持数1]\r\n0=3\r\n' | iconv -f UTF-8 -t CP932 >"$root/tmp/zanmo/OwnMaterial.ini"
said=$(in_root qurno-to-zanmo-cli --folder /tmp/zanmo names | head -1)
[ "$said" = "$(printf '1\tアリス')" ] || fail "qurno-to-zanmo-cli names printed '$said'"
echo "ok: the command line runs"

japanese=$(in_root fc-list :lang=ja family | head -1)
[ -n "$japanese" ] || fail "fc-list :lang=ja finds no Japanese font"
echo "ok: a Japanese font is found ($japanese)"

# The window, on a virtual display of this machine, its socket shown to the
# new system.
# shellcheck source=../../cmake/display.sh
source "$source_dir/cmake/display.sh"
start_xvfb || fail "starting Xvfb"
xvfb_started=true
mkdir -p "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix" || fail "mounting the X socket"
mounts+=("$root/tmp/.X11-unix")
in_root env DISPLAY="$DISPLAY" XDG_RUNTIME_DIR=/tmp qurno-to-zanmo --folder /tmp/zanmo \
  >"$cache/window.log" 2>&1 &
pid=$!
wait_for_window_matching '^Qurno to Zanmo' 60 >/dev/null ||
  fail "the window did not open; it said: $(tail -n3 "$cache/window.log")"
kill -0 "$pid" 2>/dev/null || fail "the window ended at once: $(tail -n3 "$cache/window.log")"
echo "ok: the window opens"
