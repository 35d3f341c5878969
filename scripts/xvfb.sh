# A virtual X display for window tests and screenshots. Source this file,
# then: start_xvfb [WxHxDEPTH] sets DISPLAY and XVFB_PID; stop_xvfb ends the
# server. Each step waits a bounded time.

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
