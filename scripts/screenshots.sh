#!/usr/bin/env bash
# Remakes the README's screenshots on a virtual display: the Qt window's two
# states (docs/window-outside.png, started outside Zanmo's folder with the
# folder dialog cancelled, and docs/window-ready.png, started in the demo
# Zanmo folder), the Qt folder dialog opened in a Wine prefix with its one
# Zanmo folder selected (docs/window-folder-dialog.png) and the window it
# opens, its folder in the title (docs/window-folder-title.png), the dialog
# with two Zanmo folders in its sidebar (docs/window-folder-candidates.png),
# the
# Windows window under Wine (docs/windows-outside.png and
# docs/windows-ready.png), and the notice after a conversion that skipped
# lines, from each (docs/window-skipped.png, docs/windows-skipped.png), the
# notice after 初期化 with 元に戻す, from each (docs/window-undo.png,
# docs/windows-undo.png), the box of 確認 on the same file, from each
# (docs/window-preview.png, docs/windows-preview.png), and the Qt window's notice while another command
# holds the folder (docs/window-wait.png). The
# Qt program runs with a home folder of its own, so neither the user's
# settings nor the user's Wine prefixes play a part, and in Japanese, so Qt's
# own texts in the dialogs read as a Japanese user sees them.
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
home=$work/home
mkdir -p "$home"

# Starts the program $work/$1 (under Wine when it is an .exe; the Qt one with
# $home as its home).
launch() {
  cd "$work"
  case $1 in
    *.exe) exec "$WINE_DISPLAY_RUN" "$WINE_DISPLAY_PREFIX" "$1" ;;
    # LANGUAGE alone: under LANG=ja_JP.UTF-8 the titles would not be UTF-8
    # for xdotool to find.
    *) exec env -u WINEPREFIX HOME="$home" XDG_CONFIG_HOME="$home/.config" LANGUAGE=ja "./$1" ;;
  esac
}
# Starts the program $work/$2 and sets window to its first visible window
# whose title matches $1.
start() {
  (launch "$2") &
  pid=$!
  find_window "$1"
}
find_window() {
  local found= tries
  pattern=$1
  window=
  for ((tries = 0; tries < 20; tries++)); do
    # xdotool stops when a window vanishes while it looks (BadWindow): it
    # looks again. A window found is looked up once more after a moment, as
    # Qt may map a window anew while it settles.
    found=$(timeout 60 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n1) ||
      true
    if [ -z "$found" ]; then
      sleep 0.2
      continue
    fi
    [ "$found" = "$window" ] && return
    window=$found
    sleep 0.5
  done
  [ -n "$window" ] || { echo "No window titled '$1' appeared." >&2; exit 1; }
}
# Saves window as docs/$1 once two captures in a row agree, so the picture is
# the finished one; with a window manager running, its frame and title bar
# too.
capture() {
  local i tries=0 frame=()
  if [ -n "${manager:-}" ]; then
    frame=(-frame)
    timeout 10 xdotool windowactivate --sync "$window" || true
  fi
  # A window that Qt maps anew while it is taken is looked up again.
  until import "${frame[@]}" -window "$window" -define png:exclude-chunks=date,time \
    "$work/last.png" 2>/dev/null; do
    ((++tries < 5)) || { echo "The window '$pattern' cannot be taken." >&2; exit 1; }
    find_window "$pattern"
  done
  for ((i = 0; i < 50; i++)); do
    sleep 0.2
    import "${frame[@]}" -window "$window" -define png:exclude-chunks=date,time "$work/next.png" ||
      continue
    cmp -s "$work/last.png" "$work/next.png" && break
    mv "$work/next.png" "$work/last.png"
  done
  mv "$work/last.png" "docs/$1"
  echo "docs/$1"
}
stop() {
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
}
# The window "Qurno to Zanmo" of program $2, saved as docs/$1.
shoot() {
  start "^Qurno to Zanmo\$" "$2"
  capture "$1"
  stop
}
press() {
  timeout 10 xdotool windowfocus --sync "$window"
  xdotool key "$@"
}

# The program works on its own folder, so each runs from a copy in $work.
cp build/dev/src/ui/qurno-to-zanmo build/mingw/src/ui/win32/qurno-to-zanmo.exe "$work/"
# Outside: the Qt window first asks for Zanmo's folder; Esc cancels.
start "^Zanmoのフォルダを選択" qurno-to-zanmo
press Escape
find_window "^Qurno to Zanmo\$"
capture window-outside.png
stop
shoot windows-outside.png qurno-to-zanmo.exe

# A Wine prefix with one Zanmo folder: the dialog selects it, OK opens it.
# A window manager draws the title bars, which show the dialog's title and
# the window's folder, with the title alone, as the window's own title bar
# has no boxes; the other pictures are taken without one.
cat >"$work/openbox.xml" <<'XML'
<?xml version="1.0"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <theme><name>Onyx</name><titleLayout>L</titleLayout></theme>
</openbox_config>
XML
openbox --sm-disable --config-file "$work/openbox.xml" >/dev/null 2>&1 &
manager=$!
for ((i = 0; i < 100; i++)); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
drive_c=$home/.wine/drive_c
mkdir -p "$drive_c"/{"Program Files","Program Files (x86)",ProgramData,users/user,windows,Zanmo}
cp build/dev/demo/SaveData.ini build/dev/demo/OwnMaterial.ini "$drive_c/Zanmo/"
# A second Zanmo folder, in a Steam game's prefix: the dialog lists both in
# its sidebar. Esc cancels; then the Steam one goes.
steam=$home/.local/share/Steam/steamapps/compatdata/2310/pfx/drive_c/users/steamuser/Zanmo
mkdir -p "$steam"
cp build/dev/demo/SaveData.ini build/dev/demo/OwnMaterial.ini "$steam/"
start "^Zanmoのフォルダを選択" qurno-to-zanmo
capture window-folder-candidates.png
stop
rm -r "$home/.local"
start "^Zanmoのフォルダを選択" qurno-to-zanmo
capture window-folder-dialog.png
press Return
find_window "^Qurno to Zanmo — ~/.wine/drive_c/Zanmo\$"
capture window-folder-title.png
stop
kill "$manager"
wait "$manager" 2>/dev/null || true
manager=

cp build/dev/demo/SaveData.ini build/dev/demo/OwnMaterial.ini "$work/"
shoot window-ready.png qurno-to-zanmo
shoot windows-ready.png qurno-to-zanmo.exe

# Saves the newest box titled Qurno to Zanmo, over the window, as docs/$1
# once it has settled. A box that goes while it is taken (the wait box of a
# command that ends) makes way for the one after it.
capture_box() {
  local box i tries
  for ((tries = 0; tries < 10; tries++)); do
    box=$(wait_for_titled_windows 2) || { echo "No box titled Qurno to Zanmo came up." >&2; exit 1; }
    if ! timeout 20 import -window "$box" -define png:exclude-chunks=date,time "$work/last.png" \
      2>/dev/null; then
      sleep 0.2
      continue
    fi
    for ((i = 0; i < 50; i++)); do
      sleep 0.2
      timeout 20 import -window "$box" -define png:exclude-chunks=date,time "$work/next.png" \
        2>/dev/null || break
      cmp -s "$work/last.png" "$work/next.png" && break
      mv "$work/next.png" "$work/last.png"
    done
    if [ "$(wait_for_titled_windows 2)" = "$box" ]; then
      mv "$work/last.png" "docs/$1"
      echo "docs/$1"
      return
    fi
  done
  echo "No box titled Qurno to Zanmo stayed up to be taken." >&2
  exit 1
}

# The notice after converting a Qurno file with mistyped and unknown names
# and odd counts: the file's name typed into the field, then 変換 (or the
# keys $3..., Shift+Tab three times and Enter for 確認), by keyboard as a user
# would. The box is captioned as the window is; it is the newer one.
shoot_skipped() {
  local name=$1 program=$2
  shift 2
  local keys=("$@")
  [ ${#keys[@]} -gt 0 ] || keys=(Tab Tab Return)
  cp build/dev/demo/OwnMaterial.ini "$work/"
  rm -f "$work/OwnMaterial.org"
  (launch "$program") &
  pid=$!
  local window box i
  window=$(wait_for_titled_windows 1) || { echo "No window titled Qurno to Zanmo came up." >&2; exit 1; }
  timeout 10 xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key Tab
  xdotool type --delay 20 qurno.txt
  xdotool key "${keys[@]}"
  capture_box "$name"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
}
{
  cat samples/qurno-sample.txt
  printf '%s\n' '' 'ミスリル原石,12' 'オリハルコン ,4' 'コークス2,30' 'スエード,8' '補強版,2' \
    '金属の糸,17' 'ラフボーンパウダー,5' 'クリスタル:Cグレード,40' 'レザ,3' '銀の鋳型,1' \
    '純白研磨剤,6' 'ミスリル合金x,2' '黒炭,abc' '炭,1,500'
} | iconv -f UTF-8 -t CP932 >"$work/qurno.txt"
shoot_skipped window-skipped.png qurno-to-zanmo
shoot_skipped windows-skipped.png qurno-to-zanmo.exe
# 確認 on the same file: Shift+Tab three times from the file field reaches
# it, past the selector and 履歴.
shoot_skipped window-preview.png qurno-to-zanmo shift+Tab shift+Tab shift+Tab Return
shoot_skipped windows-preview.png qurno-to-zanmo.exe shift+Tab shift+Tab shift+Tab Return

# A box of program $2 that the keys $4... bring up, saved as docs/$1 once it
# has settled; $3 runs before the program starts (or is empty). The box is
# captioned as the window is; it is the newer one.
shoot_box() {
  local name=$1 program=$2 before=$3
  shift 3
  cp build/dev/demo/OwnMaterial.ini "$work/"
  rm -f "$work/OwnMaterial.org"
  [ -z "$before" ] || $before
  (launch "$program") &
  pid=$!
  window=$(wait_for_titled_windows 1) || { echo "No window titled Qurno to Zanmo came up." >&2; exit 1; }
  timeout 10 xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key "$@"
  capture_box "$name"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
}
# Another command holds the Zanmo folder: on Linux its commands lock
# OwnMaterial.ini.
hold_folder() {
  # A write lock on OwnMaterial.ini, as the commands take it (an fcntl lock).
  rm -f "$work/held"
  python3 -c 'import fcntl, sys, time
f = open(sys.argv[1], "r+b")
fcntl.lockf(f, fcntl.LOCK_EX)
open(sys.argv[2], "w").close()
time.sleep(60)' "$work/OwnMaterial.ini" "$work/held" &
  holder=$!
  local i
  for ((i = 0; i < 100; i++)); do
    [ -e "$work/held" ] && return
    sleep 0.1
  done
  echo "The lock on OwnMaterial.ini could not be taken." >&2
  exit 1
}
# The notice after 初期化 (Shift+Tab three times from the selector reaches
# its button, past 履歴 and 確認), with 元に戻す; then, on Linux, the wait notice of 初期化
# pressed while another command holds the folder.
shoot_box window-undo.png qurno-to-zanmo "" shift+Tab shift+Tab shift+Tab Return
shoot_box windows-undo.png qurno-to-zanmo.exe "" shift+Tab shift+Tab shift+Tab Return
shoot_box window-wait.png qurno-to-zanmo hold_folder shift+Tab shift+Tab shift+Tab Return
kill "$holder"
wait "$holder" 2>/dev/null || true
