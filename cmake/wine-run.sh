#!/usr/bin/env bash
# Runs a Windows program under Wine the way the tests need it:
#
#   wine-run.sh PREFIX PROGRAM [ARGUMENTS...]
#
# PREFIX is the Wine prefix, created on first use and then reused. The ANSI
# code page is 932: LC_ALL=ja_JP.UTF-8 selects it even where that locale is
# not installed. So that Wine also knows that Linux file names are UTF-8 (and
# shows them to the program in code page 932), the locale is compiled once
# into PREFIX-locale when the system lacks it. Wine's own messages are off,
# and no add-on installer is looked for. Returns the program's exit status.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 PREFIX PROGRAM [ARGUMENTS...]" >&2
  exit 64
fi
prefix=$1
shift
case $prefix in
  /*) ;;
  *) prefix=$PWD/$prefix ;;
esac

wine=
for candidate in /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then
    wine=$candidate
    break
  fi
done
if [ -z "$wine" ]; then
  echo "$0: Wine is not installed (Debian package wine64)" >&2
  exit 1
fi
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=wineserver

locale_dir=$prefix-locale
run_wine=(env WINEPREFIX="$prefix" WINEARCH=win64 WINELOADER="$wine" LC_ALL=ja_JP.UTF-8
          WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=")
with_locale() {
  if [ -d "$locale_dir" ]; then
    run_wine+=(LOCPATH="$locale_dir")
  fi
}

# Creating a prefix takes about ten seconds; runs that start meanwhile wait
# for the first one to finish it. The stamp is written last, so a creation
# that was interrupted is started again.
stamp=$prefix/.qz-ready
if [ ! -e "$stamp" ]; then
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  if ! flock -w 300 9; then
    echo "$0: timed out waiting for $prefix.lock" >&2
    exit 1
  fi
  if [ ! -e "$stamp" ]; then
    rm -rf "$prefix" "$locale_dir"
    if [ "$(LC_ALL=ja_JP.UTF-8 locale charmap 2>/dev/null)" != UTF-8 ]; then
      mkdir -p "$locale_dir"
      # localedef may end with a warning status and still make the locale.
      timeout 120 localedef -i ja_JP -f UTF-8 "$locale_dir/ja_JP.UTF-8" >/dev/null 2>&1 || true
      if [ "$(LOCPATH=$locale_dir LC_ALL=ja_JP.UTF-8 locale charmap 2>/dev/null)" != UTF-8 ]; then
        echo "$0: warning: no ja_JP.UTF-8 locale (Debian package locales);" \
             "non-ASCII file names will not reach Windows programs" >&2
        rm -rf "$locale_dir"
      fi
    fi
    with_locale
    if ! timeout 180 "${run_wine[@]}" "$wine" wineboot.exe -i >/dev/null 2>&1; then
      echo "$0: could not create the Wine prefix $prefix" >&2
      exit 1
    fi
    # Wait until the registry is written out, so later runs find it complete.
    timeout 60 "${run_wine[@]}" "$wineserver" -w >/dev/null 2>&1 || true
    touch "$stamp"
    exec 9>&-
    exec "${run_wine[@]}" "$wine" "$@"
  fi
  exec 9>&-
fi

with_locale
exec "${run_wine[@]}" "$wine" "$@"
