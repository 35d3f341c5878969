#!/usr/bin/env bash
# Builds the tool and opens its window on the demo Zanmo folder; without a
# display it shows the main job through the command-line companion instead.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset dev >/dev/null
cmake --build --preset dev
demo=build/dev/demo
cli=build/dev/src/qurno-to-zanmo-cli

if [ -n "${DISPLAY:-}" ]; then
  # The tool works on the folder its program lies in, so a copy goes there.
  cp build/dev/src/ui/qurno-to-zanmo "$demo/"
  echo "Opening the window on the demo Zanmo folder $demo"
  echo "(its Qurno file: $demo/qurno-sample.txt)"
  exec "$demo/qurno-to-zanmo"
fi

echo "No display (DISPLAY is not set), so no window: showing the command-line demo instead."

show_section() {
  iconv -f CP932 -t UTF-8 "$demo/OwnMaterial.ini" | tr -d '\r' |
    awk -v want="[キャラ別所持数2]" '/^\[/ { on = ($0 == want) } on' | paste -sd ' ' -
}

echo "Demo Zanmo folder: $demo"
echo "Characters:"
"$cli" --folder "$demo" names
echo "Slot 2 before: $(show_section)"
echo "Converting $demo/qurno-sample.txt into slot 2:"
"$cli" --folder "$demo" convert 2 "$demo/qurno-sample.txt"
echo "Slot 2 after:  $(show_section)"
