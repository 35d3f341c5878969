#!/usr/bin/env bash
# Runs a Windows test program under Wine on a virtual X display, bounded in
# time, and cleans up the display and the prefix's Wine processes.
#
# Usage: on_display.sh WINE_RUN PREFIX PROGRAM [ARGUMENTS...]
set -uo pipefail
here=$(dirname "$0")
source "$here/../../../cmake/display.sh"
trap stop_wine_display EXIT

start_wine_display "$1" "$2" || {
  echo "FAIL: no virtual display with Wine" >&2
  exit 1
}
shift 2
status=0
timeout 240 "$WINE_DISPLAY_RUN" "$WINE_DISPLAY_PREFIX" "$@" || status=$?
if [ "$status" -eq 124 ]; then
  echo "FAIL: $* did not end within 240 seconds; visible:" >&2
  visible_windows >&2
fi
exit "$status"
