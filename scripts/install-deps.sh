#!/usr/bin/env bash
# Installs the Debian packages Quillmere needs. Without arguments: what
# building and running the two programs need (scripts/run.sh). With --tests:
# those and what the tests need besides (scripts/test.sh): GoogleTest, Google
# Benchmark, the mingw-w64 cross compilers, Wine, Xvfb, the accessibility
# bus and clang's fuzzing runtime. Quick when they are all present already.
set -euo pipefail

build_and_run=(
  build-essential cmake ninja-build pkg-config
  nlohmann-json3-dev qt6-base-dev
  # The window's font: Liberation Sans has the widths of Windows' own
  # sans-serif, which the designed layout is measured for.
  fonts-liberation2
)
tests=(
  clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  util-linux procps
  mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 xvfb xauth file
  libxcb1-dev libxcb-xtest0-dev x11-utils desktop-file-utils
  # The window read as a screen reader reads it: the accessibility bus, a
  # D-Bus session of the test's own, and a client of the bus.
  at-spi2-core dbus-daemon python3-pyatspi
  clang libclang-rt-dev fonts-dejavu-core
  # The Debian package's checks.
  lintian
)

packages=("${build_and_run[@]}")
case "${1:-}" in
  "") ;;
  --tests) packages+=("${tests[@]}") ;;
  *)
    echo "usage: $0 [--tests]" >&2
    exit 64
    ;;
esac

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done

if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
