#!/bin/bash
# Configures the sources into another build folder and builds targets there;
# then runs a command, when one is given (a test of what was built).
#
#   configure_and_build.sh CMAKE BUILD [CMAKE_OPTION...] --target TARGET... [-- COMMAND [ARGUMENT...]]
#
# The configure step's report is not shown, only its errors.
set -eu
if [ $# -lt 4 ]; then
  echo "usage: configure_and_build.sh CMAKE BUILD [CMAKE_OPTION...] --target TARGET... [-- COMMAND...]" >&2
  exit 2
fi
cmake=$1
build=$2
shift 2
options=()
while [ $# -gt 0 ] && [ "$1" != --target ]; do
  options+=("$1")
  shift
done
shift
targets=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  targets+=("$1")
  shift
done
"$cmake" -S "$(dirname "$0")/.." -B "$build" "${options[@]}" >/dev/null
if [ $# -eq 0 ]; then
  exec "$cmake" --build "$build" --target "${targets[@]}"
fi
"$cmake" --build "$build" --target "${targets[@]}"
shift
exec "$@"
