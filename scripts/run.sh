#!/usr/bin/env bash
# Builds the tool and opens its window on the demo Zanmo folder; without a
# display it shows the main job through the command-line companion instead.
set -euo pipefail
cd "$(dirname "$0")/.."

# The release build: the programs alone, without the tests.
cmake --preset release >/dev/null
cmake --build --preset release
demo=build/release/demo
cli=build/release/src/qurno-to-zanmo-cli

if [ -n "${DISPLAY:-}" ]; then
  # The tool works on the folder its program lies in, so a copy goes there.
  cp build/release/src/ui/qurno-to-zanmo "$demo/"
  echo "Opening the window on the demo Zanmo folder $demo"
  echo "(its Qurno file: $demo/qurno-sample.txt)"
  exec "$demo/qurno-to-zanmo"
fi

echo "No display (DISPLAY is not set), so no window: showing the command-line demo instead."

# The materials of slot 2 that have a count other than 0.
show_slot() {
  "$cli" --folder "$demo" show 2 | awk -F '\t' '$2 != "" && $2 != "0" { print "  " $1 ": " $2 }'
}

echo "Demo Zanmo folder: $demo"
echo "Characters:"
"$cli" --folder "$demo" names
echo "Slot 2 before:"
show_slot
echo "Converting $demo/qurno-sample.txt into slot 2:"
"$cli" --folder "$demo" convert 2 "$demo/qurno-sample.txt"
echo "Slot 2 after:"
show_slot
