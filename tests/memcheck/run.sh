#!/bin/sh
# Every path of the module once under valgrind (exercise.py), the game fed
# a line that is not a number, one that is not UTF-8 and then the numbers 1
# to 100: valgrind must find no invalid read or write and no use of
# uninitialised memory.
#
#   run.sh VALGRIND PYTHON MODULE_DIR
set -eu
valgrind=$1
python=$2
module_dir=$3
{ printf 'not a guess\n\377\n'; seq 1 100; } |
  PYTHONMALLOC=malloc "$valgrind" -q --error-exitcode=9 \
    "$python" "$(dirname "$0")/exercise.py" "$module_dir" >/dev/null
