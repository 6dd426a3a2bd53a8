#!/usr/bin/env bash
# Every test: installs what is missing, builds, runs the whole suite.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset ci
cmake --build --preset ci
ctest --preset ci
scripts/test-windows.sh
