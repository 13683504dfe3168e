#!/bin/sh
# quobble.pyd must export PyInit_quobble and nothing else, and import from
# python3.dll (the stable-ABI DLL of every CPython 3 for Windows) and from
# Windows system DLLs only: no versioned python3X.dll, no DLL of the
# compiler's runtime.
set -eu
objdump=$1
module=$2
dump=$("$objdump" -p "$module")

imports=$(printf '%s\n' "$dump" | sed -n '/^The Import Tables/,/^The /p' |
  awk '/DLL Name:/ {print tolower($3)}' | sort | tr '\n' ' ')
exports=$(printf '%s\n' "$dump" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  awk '/^\t\[/ {print $3}' | tr '\n' ' ')
echo "imports: $imports"
echo "exports: $exports"

status=0
if [ "$exports" != "PyInit_quobble " ]; then
  echo "the module must export PyInit_quobble alone"
  status=1
fi
case " $imports" in
  *" python3.dll "*) ;;
  *) echo "the module does not import from python3.dll"; status=1 ;;
esac
for dll in $imports; do
  case "$dll" in
    python3.dll | kernel32.dll | msvcrt.dll | bcrypt.dll | ntdll.dll) ;;
    *) echo "unexpected DLL: $dll"; status=1 ;;
  esac
done
exit $status
