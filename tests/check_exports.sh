#!/bin/sh
# The module must export its entry point and nothing else, and must need
# nothing from the system but the C library and its loader.
set -eu
module=$1
exports=$(nm -D --defined-only "$module" | awk '{print $3}')
if [ "$exports" != "PyInit_quobble" ]; then
  echo "unexpected exports:"; echo "$exports"; exit 1
fi
needed=$(objdump -p "$module" | awk '/NEEDED/ {print $2}' | sort | tr '\n' ' ')
case "$needed" in
  "libc.so.6 "|"ld-linux-x86-64.so.2 libc.so.6 "|"") ;;
  *) echo "unexpected shared libraries: $needed"; exit 1 ;;
esac
echo "exports: $exports; needs: $needed"
