#!/usr/bin/env bash
# The window's start-up against a bare Qt window, side by side on a virtual X
# display: the tool's window in a copy of the demo Zanmo folder (its Ready
# state), the bare one beside it, each started RUNS times in turns.
#
# Usage: startup.sh BUILD_DIR [RUNS]
set -euo pipefail
build=$(realpath "$1")
runs=${2:-20}
source "$(dirname "$0")/../../cmake/display.sh"

clean_up_on_exit
start_xvfb 1024x768x24
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The tool works on the folder its program lies in.
cp "$build/src/ui/qurno-to-zanmo" "$build/demo/SaveData.ini" "$build/demo/OwnMaterial.ini" "$work/"
cp "$build/bench/startup/qz_bare_window" "$work/"
cd "$work"
"$build/bench/startup/qz_startup_timer" "$runs" 1.3 ./qz_bare_window ./qurno-to-zanmo
