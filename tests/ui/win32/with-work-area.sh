#!/usr/bin/env bash
# Runs a command on a virtual X server of its own whose root window announces
# a work area smaller than its screen (_NET_WORKAREA), as a desktop with a
# panel and a task bar does. Wine takes its monitor's work area from there
# when it starts, not from SPI_SETWORKAREA, and centres message boxes on it.
#   with-work-area.sh <command> [<argument>...]
set -euo pipefail
(($#)) || { echo "usage: with-work-area.sh <command> [<argument>...]" >&2; exit 64; }

if [ -z "${QUILLMERE_OWN_X_SERVER:-}" ]; then
  # -noreset: the server keeps the property once xprop, its only client so
  # far, has left.
  QUILLMERE_OWN_X_SERVER=1 exec xvfb-run -a -s "-screen 0 1024x768x24 -noreset" "$0" "$@"
fi
# A panel on the left, one at the top and a task bar at the bottom; the
# tests read it back rather than assume it.
xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA 80,64,904,664
exec "$@"
