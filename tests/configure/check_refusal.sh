#!/bin/sh
# Configuring stops with one sentence, before anything is built.
#
#   check_refusal.sh SOURCE BUILD SENTENCE [NAME=VALUE...] -- [CMAKE ARGUMENT...]
#
# configures SOURCE in the scratch folder BUILD with the environment
# changed by the NAME=VALUE pairs and the CMake arguments given, and
# passes when that fails with SENTENCE (white space folded) in its output.
set -u
source_dir=$1
build_dir=$2
sentence=$3
shift 3
assignments=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  assignments="$assignments $1"
  shift
done
[ $# -gt 0 ] && shift
cmake=$(command -v cmake)
rm -rf "$build_dir"
# shellcheck disable=SC2086
if output=$(env $assignments "$cmake" -S "$source_dir" -B "$build_dir" "$@" 2>&1); then
  echo "configuring succeeded:"
  echo "$output"
  exit 1
fi
rm -rf "$build_dir"
if ! echo "$output" | tr -s ' \n' ' ' | grep -qF "$sentence"; then
  echo "configuring failed without saying: $sentence"
  echo "$output"
  exit 1
fi
echo "refused as expected: $sentence"
