#!/usr/bin/env bash
# The Windows builds and their tests, cross-built with mingw-w64. The shipped
# 32-bit build is built, its executable checked and packed into the zip that
# ships: this machine cannot run 32-bit code. The 64-bit build is built and its tests run under Wine, each
# program in a throwaway prefix (cmake/wine-run.sh); windows get a virtual
# X display.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --tests

cmake --preset mingw32
cmake --build --preset mingw32
ctest --preset mingw32
# The zip that ships, from the build just checked.
cpack --preset windows-zip

cmake --preset mingw64
cmake --build --preset mingw64
xvfb-run -a ctest --preset mingw64
