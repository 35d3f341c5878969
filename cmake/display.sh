# Virtual X displays for the window's tests, its screenshots and its
# start-up benchmark, with and without Wine. Source this file, then:
#
#   start_xvfb [WxHxDEPTH]               starts Xvfb; sets DISPLAY and XVFB_PID
#   stop_xvfb                            ends it
#   wait_for_window TITLE                prints the id of a visible window titled
#                                        exactly TITLE, once there is one
#   wait_for_titled_windows COUNT        prints the newest window titled "Qurno to
#                                        Zanmo" once COUNT of them are up
#   start_wine_display WINE_RUN PREFIX   starts Xvfb and gets the Wine prefix
#                                        PREFIX ready (made on first use);
#                                        "$WINE_DISPLAY_RUN" "$WINE_DISPLAY_PREFIX"
#                                        PROGRAM then runs a Windows program there
#   stop_wine_display                    ends PREFIX's Wine processes, then Xvfb
#   clean_up_on_exit [STOP_COMMAND]      makes the scratch folder $work and, on
#                                        exit, ends the program whose id is in
#                                        $pid, runs STOP_COMMAND (stop_xvfb
#                                        unless given) and removes $work
#
# WINE_RUN is cmake/wine-run.sh. Each step waits a bounded time.
start_xvfb() {
  local screen=${1:-1024x768x24}
  local number_file
  number_file=$(mktemp)
  # -displayfd picks a free display and writes its number once it is ready.
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
  XVFB_PID=$!
  local i
  for ((i = 0; i < 200; i++)); do
    if grep -qx '[0-9]\+' "$number_file" 2>/dev/null; then
      export DISPLAY=":$(cat "$number_file")"
      rm -f "$number_file"
      return 0
    fi
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.05
  done
  rm -f "$number_file"
  stop_xvfb
  echo "Xvfb did not start." >&2
  return 1
}

stop_xvfb() {
  if [ -n "${XVFB_PID:-}" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=
  fi
}

# Waits until a visible window titled exactly $1 exists and prints its id.
wait_for_window() {
  timeout 15 xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n1
}

# Waits until exactly COUNT visible windows are titled "Qurno to Zanmo" (the
# main window and, while one is up, a message box, captioned the same), and
# prints the newest one's id. Fails after about a minute, or as soon as the
# program whose process id is $pid (when set) has ended.
wait_for_titled_windows() {
  local i ids
  for ((i = 0; i < 600; i++)); do
    ids=$(xdotool search --onlyvisible --name '^Qurno to Zanmo$' 2>/dev/null)
    if [ "$(printf '%s' "$ids" | grep -c .)" -eq "$1" ]; then
      printf '%s\n' "$ids" | tail -n1
      return 0
    fi
    if [ -n "${pid:-}" ] && ! kill -0 "$pid" 2>/dev/null; then return 1; fi
    sleep 0.1
  done
  return 1
}

# Makes the scratch folder $work and sets what happens on exit: the program
# whose process id is in $pid (once set) is ended, the display is stopped by
# the command $1 (stop_xvfb unless given), and $work is removed.
clean_up_on_exit() {
  work=$(mktemp -d)
  pid=
  stop_display_command=${1:-stop_xvfb}
  trap clean_up EXIT
}

clean_up() {
  if [ -n "${pid:-}" ]; then kill "$pid" 2>/dev/null || true; fi
  "$stop_display_command"
  rm -rf "$work"
}

# The Wine prefix is the window's own, apart from the one the other tests
# use, since ending its Wine processes must not hit theirs. No window manager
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
