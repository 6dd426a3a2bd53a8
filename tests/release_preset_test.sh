#!/usr/bin/env bash
# scripts/run.sh builds the release preset on a machine that has only what
# building and running need, so configuring it must ask for none of the test
# tools: each is made unfindable here, as if it were not installed. Then the
# README's package step, exactly as the README gives it, must make the
# package from what run.sh built, with nothing built in between.
# usage: release_preset_test.sh CMAKE SOURCE_DIR [SCRATCH_DIR]
set -euo pipefail
cmake=$1
source_dir=$2
scratch=${3:-${TMPDIR:-/tmp}}

work=$(mktemp -d "$scratch/release-preset.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The presets build in the source tree (build/release), so they run in a copy
# of it, without its builds.
mkdir "$work/src"
tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$work/src" -xf -
cd "$work/src"
export PATH="$(dirname "$cmake"):$PATH"

if ! "$cmake" --preset release \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_X11=ON >"$work/log" 2>&1; then
  cat "$work/log"
  echo "the release preset needs a package that only the tests should need" >&2
  exit 1
fi
echo "the release preset configures without the test tools"

# run.sh's own build command and the README's own package command, read from
# where they are written so that this follows them.
build_step=$(grep -E '^cmake --build --preset release' scripts/run.sh) || {
  echo "scripts/run.sh has no 'cmake --build --preset release' line" >&2
  exit 1
}
package_step=$(grep -E '^\(cd build/release && cpack -G DEB\)' README.md) || {
  echo "README.md has no '(cd build/release && cpack -G DEB)' line" >&2
  exit 1
}
echo "+ $build_step"
bash -c "$build_step" >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
echo "+ $package_step"
bash -c "$package_step" >"$work/log" 2>&1 || {
  cat "$work/log"
  echo "the README's package step fails after scripts/run.sh's build" >&2
  exit 1
}
deb=$(echo build/release/quillmere_*.deb)
[ -f "$deb" ] || { echo "the README's package step made no build/release/quillmere_*.deb" >&2; exit 1; }
echo "the README's package step makes $(basename "$deb") from scripts/run.sh's build"
