#!/usr/bin/env bash
# Builds the program and runs it; arguments go to quillmere-cli.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh >&2
cmake --preset ci >&2
cmake --build --preset ci --target quillmere-cli >&2
exec build/ci/cli/quillmere-cli "$@"
