#!/usr/bin/env bash
# Every test: installs what is missing, then builds and runs each suite in
# turn: the Linux build as shipped, the same tests under the address and
# undefined-behaviour sanitizers and under the thread sanitizer, a short run
# of every fuzz target, and the Windows builds with their tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --tests

for preset in ci asan tsan fuzz; do
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

scripts/test-windows.sh
