#!/bin/sh
# Configuring against the headers of a free-threaded CPython stops with one
# sentence, before anything is built. Arguments: the source folder, a
# scratch build folder.
set -u
source_dir=$1
build_dir=$2
rm -rf "$build_dir"
if output=$(cmake -S "$source_dir" -B "$build_dir" \
  "-DQUOBBLE_PYTHON_INCLUDE_DIR=$source_dir/tests/configure/free_threaded_headers" 2>&1); then
  echo "configuring against free-threaded headers succeeded:"
  echo "$output"
  exit 1
fi
rm -rf "$build_dir"
if ! echo "$output" | tr -s ' \n' ' ' | grep -q "quobble does not support free-threaded CPython yet"; then
  echo "configuring failed without saying why:"
  echo "$output"
  exit 1
fi
echo "refused as expected"
