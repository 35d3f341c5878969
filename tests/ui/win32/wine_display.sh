# Wine on a virtual X display, for the Windows window's tests and
# screenshots. Source scripts/xvfb.sh first, then this file:
#
#   start_wine_display WINE_RUN PREFIX   starts Xvfb and gets the Wine prefix
#                                        PREFIX ready (made on first use);
#                                        "$WINE_DISPLAY_RUN" "$WINE_DISPLAY_PREFIX"
#                                        PROGRAM then runs a Windows program there
#   stop_wine_display                    ends PREFIX's Wine processes, then Xvfb
#
# The prefix is the window's own, apart from the one the other tests use,
# since ending its Wine processes must not hit theirs. No window manager
# runs, so Wine is told to manage its windows itself ("Managed"="N"): it then
# draws their frames and title bars as Windows does, gives them their real
# outer size, and does not wait for a window manager that never answers
# whenever a window is hidden or destroyed.

start_wine_display() {
  # Absolute, as programs are started from other folders.
  WINE_DISPLAY_RUN=$(realpath -m "$1")
  WINE_DISPLAY_PREFIX=$(realpath -m "$2")
  start_xvfb 1024x768x24 || return 1
  if [ ! -e "$WINE_DISPLAY_PREFIX/.qz-display" ]; then
    timeout 300 "$WINE_DISPLAY_RUN" "$WINE_DISPLAY_PREFIX" reg add \
      'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null || return 1
    touch "$WINE_DISPLAY_PREFIX/.qz-display"
  fi
}

stop_wine_display() {
  if [ -n "${WINE_DISPLAY_PREFIX:-}" ]; then
    "$WINE_DISPLAY_RUN" "$WINE_DISPLAY_PREFIX" --end
  fi
  stop_xvfb
}
