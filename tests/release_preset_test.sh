#!/usr/bin/env bash
# scripts/run.sh builds the release preset on a machine that has only what
# building and running need, so configuring it must ask for none of the test
# tools: each is made unfindable here, as if it were not installed.
# usage: release_preset_test.sh CMAKE SOURCE_DIR
set -euo pipefail
cmake=$1
cd "$2"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! "$cmake" --preset release -B "$work/build" \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_X11=ON >"$work/log" 2>&1; then
  cat "$work/log"
  echo "the release preset needs a package that only the tests should need" >&2
  exit 1
fi
echo "the release preset configures without the test tools"
