#!/usr/bin/env bash
# Measures Quillmere side by side with the tools users would otherwise run
# (pyserial's and libserialport's port listings, psmisc's fuser, a bare Qt
# window) and with the least a Find pass can do (bench/floor_scan.c) on
# fixture ports, then the Windows programs under Wine against bare Win32 ones
# (bench/wine_compare.sh), and writes the figures to build/compare/results/
# and the plot to docs/benchmark-ports.png. docs/benchmarks.md tells how.
#
#   sudo bench/compare.sh [--quick]
#
# Run as root: the fixture is mounted over /sys and /dev inside a private
# mount and PID namespace, which dies with the run; the machine's own /sys,
# /dev and serial ports are never touched.
#
# Installs what it needs with apt-get (after apt-get update): the project's
# build dependencies through scripts/install-deps.sh, and the comparison's
# own packages below, which are no build or test dependency of the project.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$source_dir/build/compare
results_dir=$build_dir/results
plot=$source_dir/docs/benchmark-ports.png
# Debian's interpreter, the one python3-serial is installed for, whatever
# python3 comes first in PATH.
python=/usr/bin/python3
quick=()
case "${1:-}" in
  --quick) quick=(--quick) ;;
  "") ;;
  *) echo "usage: sudo bench/compare.sh [--quick]" >&2; exit 64 ;;
esac

if [ "$(id -u)" -ne 0 ]; then
  echo "bench/compare.sh: run as root (sudo bench/compare.sh): it mounts a fixture" \
       "/sys and /dev in a private namespace" >&2
  exit 64
fi

# The comparison's own packages: the peers, the timing and plotting tools,
# the X server and Xlib for the window measurement.
packages=(
  python3 python3-serial libserialport-dev psmisc hyperfine gnuplot-nox
  xvfb xauth x11-utils libx11-dev util-linux procps gcc
)
# With the test tools: the Windows comparison builds with mingw-w64 and runs
# under Wine and Xvfb.
"$source_dir/scripts/install-deps.sh" --tests
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  echo "bench/compare.sh: installing ${missing[*]} with apt-get"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The programs, optimised as the ci preset builds them, and the helpers whose
# libraries the project's build does not have.
cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLMERE_BUILD_BENCHMARKS=ON -DQUILLMERE_BUILD_TESTS=OFF \
  -DQUILLMERE_STATIC_CXX_RUNTIME=ON >/dev/null
cmake --build "$build_dir" -j2 --target quillmere quillmere-cli bench_survey bench_bare_qt_window
mkdir -p "$build_dir/compare-helpers" "$results_dir"
cc -O2 -Wall -Wextra -o "$build_dir/compare-helpers/sp_list_ports" \
  "$source_dir/bench/sp_list_ports.c" -lserialport
cc -O2 -Wall -Wextra -o "$build_dir/compare-helpers/first_paint" \
  "$source_dir/bench/first_paint.c" -lX11
cc -O2 -Wall -Wextra -o "$build_dir/compare-helpers/floor_scan" "$source_dir/bench/floor_scan.c"

echo "bench/compare.sh: measuring (load average $(cut -d' ' -f1-3 /proc/loadavg));" \
     "about ten minutes"
# Standard input and output are no terminal in there: a pseudo-terminal of
# the caller could share a device number with a fixture port. At nice -10, so
# that other work on the machine weighs less on the figures.
nice -n -10 unshare --mount --propagation private --pid --fork --mount-proc \
  "$python" "$source_dir/bench/compare.py" inside "$build_dir" "$results_dir" "${quick[@]}" \
  </dev/null 2>&1 | tee "$results_dir/log.txt"

"$python" "$source_dir/bench/compare.py" report "$results_dir" "$plot"

# The Windows programs under Wine, after the Linux measurement is over, so
# that neither weighs on the other.
"$source_dir/bench/wine_compare.sh" "${quick[@]}"
