#!/usr/bin/env bash
# Remakes the README's screenshots of the window's two states on a virtual
# display: the Qt window (docs/window-outside.png, started outside Zanmo's
# folder, and docs/window-ready.png, started in the demo Zanmo folder) and
# the Windows window under Wine (docs/windows-outside.png and
# docs/windows-ready.png); and the notice after a conversion that skipped
# lines, from each (docs/window-skipped.png, docs/windows-skipped.png).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh screenshots

cmake --preset dev >/dev/null
cmake --build --preset dev --target qurno-to-zanmo demo
cmake --preset mingw >/dev/null
cmake --build --preset mingw --target qurno-to-zanmo demo
source cmake/display.sh

clean_up_on_exit stop_wine_display

start_wine_display "$PWD/cmake/wine-run.sh" "$PWD/build/mingw/wine-ui"
export QT_QPA_PLATFORM=xcb
mkdir -p docs

# Starts the program $work/$2 (under Wine when it is an .exe) and saves its
# window as docs/$1 once two captures in a row agree, so the picture is the
# finished one.
launch() {
  cd "$work"
  case $1 in
    *.exe) exec "$WINE_DISPLAY_RUN" "$WINE_DISPLAY_PREFIX" "$1" ;;
    *) exec "./$1" ;;
  esac
}
shoot() {
  local name=$1
  (launch "$2") &
  pid=$!
  local window
  window=$(timeout 60 xdotool search --sync --onlyvisible --name "^Qurno to Zanmo\$" | head -n1)
  [ -n "$window" ] || { echo "The window did not appear." >&2; exit 1; }
  local i
  import -window "$window" -define png:exclude-chunks=date,time "$work/last.png"
  for ((i = 0; i < 50; i++)); do
    sleep 0.2
    import -window "$window" -define png:exclude-chunks=date,time "$work/next.png"
    cmp -s "$work/last.png" "$work/next.png" && break
    mv "$work/next.png" "$work/last.png"
  done
  mv "$work/last.png" "docs/$name"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
  echo "docs/$name"
}

# The program works on its own folder, so each runs from a copy in $work.
cp build/dev/src/ui/qurno-to-zanmo build/mingw/src/ui/win32/qurno-to-zanmo.exe "$work/"
shoot window-outside.png qurno-to-zanmo
shoot windows-outside.png qurno-to-zanmo.exe
cp build/dev/demo/SaveData.ini build/dev/demo/OwnMaterial.ini "$work/"
shoot window-ready.png qurno-to-zanmo
shoot windows-ready.png qurno-to-zanmo.exe

# The notice after converting a Qurno file with mistyped and unknown names:
# the file's name typed into the field, then 変換, by keyboard as a user
# would. The box is captioned as the window is; it is the newer one.
titled() { xdotool search --onlyvisible --name '^Qurno to Zanmo$' 2>/dev/null; }
wait_for_titled() {  # wait_for_titled COUNT: prints the newest id once COUNT are up
  local i ids
  for ((i = 0; i < 300; i++)); do
    ids=$(titled)
    if [ "$(printf '%s' "$ids" | grep -c .)" -eq "$1" ]; then
      printf '%s\n' "$ids" | tail -n1
      return 0
    fi
    sleep 0.1
  done
  echo "No window titled Qurno to Zanmo came up." >&2
  exit 1
}
shoot_skipped() {
  local name=$1
  cp build/dev/demo/OwnMaterial.ini "$work/"
  (launch "$2") &
  pid=$!
  local window box i
  window=$(wait_for_titled 1)
  timeout 10 xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key Tab
  xdotool type --delay 20 qurno.txt
  xdotool key Tab Tab Return
  box=$(wait_for_titled 2)
  import -window "$box" -define png:exclude-chunks=date,time "$work/last.png"
  for ((i = 0; i < 50; i++)); do
    sleep 0.2
    import -window "$box" -define png:exclude-chunks=date,time "$work/next.png"
    cmp -s "$work/last.png" "$work/next.png" && break
    mv "$work/next.png" "$work/last.png"
  done
  mv "$work/last.png" "docs/$name"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
  echo "docs/$name"
}
{
  cat samples/qurno-sample.txt
  printf '%s\n' '' 'ミスリル原石,12' 'オリハルコン ,4' 'コークス2,30' 'スエード,8' '補強版,2' \
    '金属の糸,17' 'ラフボーンパウダー,5' 'クリスタル:Cグレード,40' 'レザ,3' '銀の鋳型,1' \
    '純白研磨剤,6' 'ミスリル合金x,2'
} | iconv -f UTF-8 -t CP932 >"$work/qurno.txt"
shoot_skipped window-skipped.png qurno-to-zanmo
shoot_skipped windows-skipped.png qurno-to-zanmo.exe
