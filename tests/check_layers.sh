#!/bin/sh
# Each source folder includes only itself and the folders below it:
# module > binding > core > platform. Prints every include that breaks this.
set -eu
cd "$(dirname "$0")/../src"
status=0
check() {  # folder, then the folders it must not include
  folder=$1
  shift
  for forbidden in "$@"; do
    if grep -rn "#include \"$forbidden/" "$folder"; then status=1; fi
  done
}
check platform core binding module
check core binding module
check binding module
# The interpreter's headers only through binding/python.hpp, and only above core.
if grep -rn "#include <Python.h>" platform core module; then status=1; fi
if grep -rln "binding/python.hpp" platform core; then status=1; fi
[ $status -eq 0 ] && echo "layers: every include goes downward"
exit $status
