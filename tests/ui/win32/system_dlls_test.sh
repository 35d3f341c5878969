#!/usr/bin/env bash
# The Windows programs are linked statically: each may import only DLLs
# that every Windows has, so copying the .exe alone is enough to install it.
#
# Usage: system_dlls_test.sh OBJDUMP PROGRAM...
set -uo pipefail
objdump=$1
shift
system_dlls=' kernel32.dll user32.dll gdi32.dll comdlg32.dll comctl32.dll advapi32.dll shell32.dll ole32.dll oleaut32.dll oleacc.dll imm32.dll msvcrt.dll '
status=0
for program in "$@"; do
  dlls=$("$objdump" -p "$program" | awk '/DLL Name:/ { print tolower($3) }')
  [ -n "$dlls" ] || { echo "FAIL: $program: no imports found"; status=1; }
  for dll in $dlls; do
    case $system_dlls in
      *" $dll "*) ;;
      *) echo "FAIL: $(basename "$program") needs $dll, which Windows does not have"; status=1 ;;
    esac
  done
  echo "$(basename "$program"): $(echo $dlls)"
done
exit $status
