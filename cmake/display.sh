# Virtual X displays for the window's tests, its screenshots and its
# start-up benchmark, with and without Wine. Source this file, then:
#
#   start_xvfb [WxHxDEPTH]               starts Xvfb; sets DISPLAY and XVFB_PID
#   stop_xvfb                            ends it
#   wait_for_window TITLE [SECONDS]      prints the id of a visible window titled
#                                        exactly TITLE, once there is one
#   wait_for_window_matching REGEX [SECONDS]
#                                        the same for a title that matches REGEX
#   wait_for_titled_windows COUNT        prints the newest window titled "Qurno to
#                                        Zanmo" once COUNT of them are up
#   focus_window ID                      gives the window ID the keyboard focus
#   send_keys KEY...                     presses the keys in the focused window
#   type_text TEXT                       types TEXT there
#   window_size ID                       prints the window's WIDTHxHEIGHT
#   visible_windows                      prints each visible window's id and title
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
# WINE_RUN is cmake/wine-run.sh. Each step waits a bounded time. An X client
# can fail for a moment while windows come and go (xdotool stops with
# BadWindow when a window it looks at closes meanwhile), so every X step is
# tried again within its bound. A step that fails for good returns 1 and
# prints, on standard error, what it last saw.
start_xvfb() {
  local screen=${1:-1024x768x24}
  local number_file log
  number_file=$(mktemp)
  log=$(mktemp)
  # -displayfd picks a free display and writes its number once it is ready.
  # -noreset: by default the server resets whenever its last client leaves,
  # and a client that connects during the reset is refused ("could not
  # connect to display"), as happens between two programs of one test.
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$number_file" >"$log" 2>&1 &
  XVFB_PID=$!
  local i
  for ((i = 0; i < 600; i++)); do
    if grep -qx '[0-9]\+' "$number_file" 2>/dev/null; then
      export DISPLAY=":$(cat "$number_file")"
      rm -f "$number_file" "$log"
      return 0
    fi
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.05
  done
  rm -f "$number_file"
  stop_xvfb
  echo "Xvfb did not start within 30 seconds; it said: $(tail -n5 "$log")" >&2
  rm -f "$log"
  return 1
}

stop_xvfb() {
  if [ -n "${XVFB_PID:-}" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=
  fi
}

# Runs the X client command given until it succeeds, for up to $1 seconds
# in all, and prints its output. Returns 1 when it never succeeded, after
# printing the command and its last error on standard error.
x_retry() {
  local seconds=$1 deadline out err
  shift
  deadline=$((SECONDS + seconds))
  err=$(mktemp)
  while :; do
    if out=$(timeout "$seconds" "$@" 2>"$err"); then
      rm -f "$err"
      printf '%s\n' "$out"
      return 0
    fi
    ((SECONDS < deadline)) || break
    sleep 0.1
  done
  echo "'$*' failed for ${seconds} seconds: $(head -n2 "$err" | tr "\n" " ")" >&2
  rm -f "$err"
  return 1
}

# The ids of the visible windows whose titles match the extended regular
# expression $1, one a line, newest last; nothing when there is none. Returns
# 1, with xdotool's error on standard error, when it reported an X error,
# since the list is then unreliable (a window that closed while xdotool
# looked at it ends the search).
x_search() {
  local out err status=0
  err=$(mktemp)
  out=$(timeout 10 xdotool search --onlyvisible --name "$1" 2>"$err") || status=$?
  if [ -s "$err" ] || ((status > 1)) || { ((status != 0)) && [ -n "$out" ]; }; then
    echo "xdotool search ended with status $status: $(head -n2 "$err" | tr "\n" " ")" >&2
    rm -f "$err"
    return 1
  fi
  rm -f "$err"
  [ -z "$out" ] || printf '%s\n' "$out"
}

# Each visible window's id and title, one a line, for failure messages.
visible_windows() {
  local id ids
  ids=$(x_search '.*' 2>/dev/null) || ids=$(x_search '.*' 2>/dev/null) || true
  for id in $ids; do
    printf '  %s "%s"\n' "$id" "$(xdotool getwindowname "$id" 2>/dev/null || echo '(gone)')"
  done
  [ -n "$ids" ] || echo "  (no visible window)"
}

# Runs x_search $1 into the variable ids; keeps its X error, if any, as
# x_last_error.
search_into_ids() {
  local err
  err=$(mktemp)
  if ids=$(x_search "$1" 2>"$err"); then
    rm -f "$err"
    return 0
  fi
  x_last_error=$(cat "$err")
  rm -f "$err"
  return 1
}

# Waits up to $2 seconds (30 unless given) until a visible window's title
# matches the extended regular expression $1 and prints its id. Gives up
# early when the program whose process id is $pid (when set) has ended.
wait_for_window_matching() {
  local seconds=${2:-30} deadline ids
  deadline=$((SECONDS + seconds))
  x_last_error=
  while :; do
    if search_into_ids "$1" && [ -n "$ids" ]; then
      printf '%s\n' "$ids" | head -n1
      return 0
    fi
    if [ -n "${pid:-}" ] && ! kill -0 "$pid" 2>/dev/null; then
      echo "the program ended while waiting for a window titled '$1'" >&2
      break
    fi
    ((SECONDS < deadline)) || break
    sleep 0.1
  done
  echo "no visible window titled '$1' after ${seconds} seconds${x_last_error:+ (last X error: $x_last_error)}; visible:" >&2
  visible_windows >&2
  return 1
}

# Waits until a visible window titled exactly $1 exists and prints its id;
# $2 as for wait_for_window_matching.
wait_for_window() {
  wait_for_window_matching "^$1\$" "${2:-30}"
}

# Waits until exactly COUNT visible windows are titled "Qurno to Zanmo" (the
# main window and, while one is up, a message box, captioned the same), and
# prints the newest one's id. Fails after about a minute, or as soon as the
# program whose process id is $pid (when set) has ended.
wait_for_titled_windows() {
  local deadline ids count=unknown
  deadline=$((SECONDS + 60))
  x_last_error=
  while :; do
    if search_into_ids '^Qurno to Zanmo$'; then
      count=$(printf '%s' "$ids" | grep -c . || true)
      if [ "$count" -eq "$1" ]; then
        [ "$1" -eq 0 ] || printf '%s\n' "$ids" | tail -n1
        return 0
      fi
    fi
    if [ -n "${pid:-}" ] && ! kill -0 "$pid" 2>/dev/null; then
      echo "the program ended while waiting for $1 windows titled 'Qurno to Zanmo'" >&2
      return 1
    fi
    ((SECONDS < deadline)) || break
    sleep 0.1
  done
  echo "not $1 but $count windows titled 'Qurno to Zanmo' after 60 seconds${x_last_error:+ (last X error: $x_last_error)}; visible:" >&2
  visible_windows >&2
  return 1
}

# Gives the window $1 the keyboard focus and waits until it has it.
focus_window() {
  x_retry 15 xdotool windowfocus --sync "$1" >/dev/null
}

# Presses the keys given, in turn, in the window that has the focus.
send_keys() {
  x_retry 10 xdotool key "$@" >/dev/null
}

# Types the text $1 into the window that has the focus.
type_text() {
  x_retry 10 xdotool type --delay 20 "$1" >/dev/null
}

# The size of window $1's client area as WIDTHxHEIGHT.
window_size() {
  local info
  info=$(x_retry 10 xwininfo -id "$1") || return 1
  printf '%s\n' "$info" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }'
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
