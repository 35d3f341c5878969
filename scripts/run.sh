#!/usr/bin/env bash
# Builds the tool and shows its main job on the demo Zanmo folder.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset dev >/dev/null
cmake --build --preset dev
demo=build/dev/demo
cli=build/dev/src/qurno-to-zanmo-cli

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
