#!/usr/bin/env bash
# Builds the program and opens its window. Installs only what building and
# running need (none of the test tools). Without a display it says so and
# prints the same survey with quillmere-cli (arguments go to quillmere-cli).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh >&2
cmake --preset release >&2
# Everything the release preset builds: the two programs and what the
# package installs beside them (the compressed man pages and changelog), so
# that the README's package step needs nothing more.
cmake --build --preset release >&2

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display to open the window on; the same survey from quillmere-cli:" >&2
  exec build/release/cli/quillmere-cli "$@"
fi
exec build/release/app/quillmere
