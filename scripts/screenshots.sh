#!/usr/bin/env bash
# Remakes the README's screenshots of the window's two states on a virtual
# display: docs/window-outside.png (started outside Zanmo's folder) and
# docs/window-ready.png (started in the demo Zanmo folder).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset dev >/dev/null
cmake --build --preset dev --target qurno-to-zanmo demo
source scripts/xvfb.sh

work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT

start_xvfb 1024x768x24
export QT_QPA_PLATFORM=xcb
cp build/dev/src/ui/qurno-to-zanmo "$work/"
mkdir -p docs

# Starts the program from $work and saves its window as docs/$1 once two
# captures in a row agree, so the picture is the finished one.
shoot() {
  "$work/qurno-to-zanmo" &
  pid=$!
  local window
  window=$(wait_for_window "Qurno to Zanmo")
  [ -n "$window" ] || { echo "The window did not appear." >&2; exit 1; }
  local i
  import -window "$window" -define png:exclude-chunks=date,time "$work/last.png"
  for ((i = 0; i < 50; i++)); do
    sleep 0.1
    import -window "$window" -define png:exclude-chunks=date,time "$work/next.png"
    cmp -s "$work/last.png" "$work/next.png" && break
    mv "$work/next.png" "$work/last.png"
  done
  mv "$work/last.png" "docs/$1"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
  echo "docs/$1"
}

shoot window-outside.png
cp build/dev/demo/SaveData.ini build/dev/demo/OwnMaterial.ini "$work/"
shoot window-ready.png
