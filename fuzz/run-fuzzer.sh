#!/usr/bin/env bash
# run-fuzzer.sh FUZZER SEED_DIR SECONDS
# Runs a fuzz target for a bounded time from the seed corpus. New inputs go
# to a scratch directory, so the checked-in seeds only change by hand; a
# crashing input is kept next to the build for turning into a test.
set -euo pipefail
fuzzer=$1 seeds=$2 seconds=$3

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
artifacts="$(dirname "$fuzzer")/crashes"
mkdir -p "$artifacts"

exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$artifacts/$(basename "$fuzzer")-" -print_final_stats=1 \
  "$scratch" "$seeds"
