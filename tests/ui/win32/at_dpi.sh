#!/usr/bin/env bash
# Runs a Windows test program as on_display.sh does, in a Wine prefix whose
# screen has DPI dots per inch (Wine reads it from the user's registry at
# start), and tells the program through QZ_TEST_DPI.
#
# Usage: at_dpi.sh DPI WINE_RUN PREFIX PROGRAM [ARGUMENTS...]
set -uo pipefail
here=$(dirname "$0")
dpi=$1
wine_run=$2
prefix=$3
shift 3
if ! timeout 240 "$wine_run" "$prefix" reg.exe add 'HKCU\Control Panel\Desktop' /v LogPixels \
    /t REG_DWORD /d "$dpi" /f >/dev/null; then
  echo "FAIL: could not set LogPixels to $dpi in $prefix" >&2
  exit 1
fi
# The setting is read by the next Wine session of the prefix.
"$wine_run" "$prefix" --end
QZ_TEST_DPI=$dpi exec bash "$here/on_display.sh" "$wine_run" "$prefix" "$@"
