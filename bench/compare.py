#!/usr/bin/env python3
"""Whole-process comparison of Quillmere with the tools users would otherwise
run: pyserial's and libserialport's port listings, psmisc's fuser, and a bare
Qt window; and of its Find pass with the least such a pass can do (the floor
scan, bench/floor_scan.c). Started by bench/compare.sh, which installs the packages, builds
the programs and runs this inside a private mount and PID namespace:

    compare.py inside BUILD_DIR RESULTS_DIR [--quick]

Inside, /sys and /dev are fresh tmpfs mounts holding only a fixture: a
/sys/class/tty of 1, 16, 64 and 255 ports with the device tree, USB
attributes and subsystem and driver links the three listings read, and for
each port a /dev node onto which a pseudo-terminal of a private devpts
instance is bound. No real serial port is reachable from in there: the
machine's /dev is hidden, and no ttyS entry exists. The unrelated processes
are `sleep`s in the same PID namespace, each holding a few descriptors.

    compare.py report RESULTS_DIR PLOT_PNG

writes RESULTS_DIR/summary.md from RESULTS_DIR/results.json and draws the
time against port count with gnuplot.
"""
import os
import signal
import sys

# The sibling modules, imported from the source tree without leaving compiled
# copies in it (the measurement runs as root).
sys.dont_write_bytecode = True
from compare_measure import inside  # noqa: E402
from compare_report import report  # noqa: E402


def main(argv):
    if len(argv) >= 4 and argv[1] == "inside":
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
        inside(os.path.abspath(argv[2]), os.path.abspath(argv[3]), "--quick" in argv[4:])
        return 0
    if len(argv) == 4 and argv[1] == "report":
        report(argv[2], argv[3])
        return 0
    print(__doc__, file=sys.stderr)
    return 64


if __name__ == "__main__":
    sys.exit(main(sys.argv))
