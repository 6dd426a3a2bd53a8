#!/usr/bin/env bash
# Runs a Windows program under 64-bit Wine in a throwaway prefix and exits
# with its status. The mingw64 build uses it, without options, as
# CMAKE_CROSSCOMPILING_EMULATOR.
#
#   wine-run.sh [--pty-links <helper>] [--pty-com <n>]... [--absent-com <n>]...
#               [--refused-com <n>]... [--] <program> [<argument>...]
#
# Serial ports: when its services start, Wine links COM1 and up to the
# machine's own serial devices, and /dev/ttyS0 may well be the machine's
# console. Every such link is removed before the program starts, and so are the
# values Wine wrote into HKLM\HARDWARE\DEVICEMAP\SERIALCOMM. Then
#   --pty-com <n>     links COMn to a fresh pseudo-terminal that no one holds,
#                     made by the pty-links helper named with --pty-links;
#   --absent-com <n>  links COMn to a path that does not exist;
#   --refused-com <n> links COMn to a device node whose every open is refused
#                     with "access denied", as Windows refuses a port that
#                     another program holds (Wine itself lets a second open of
#                     a port through). The node lies on a file system mounted
#                     nodev, which refuses even root; so the whole run, Wine's
#                     server included, happens in a mount namespace of its own,
#                     which needs root.
# QUILLMERE_WINE_LOGPIXELS, when set, is the screen's DPI in the prefix (Wine's
# own is 96).
set -euo pipefail

usage() {
  echo "usage: wine-run.sh [--pty-links <helper>] [--pty-com <n>]... [--absent-com <n>]... [--refused-com <n>]... [--] <program> [<argument>...]" >&2
  exit 64
}

pty_links=
pty_coms=()
absent_coms=()
refused_coms=()
arguments=("$@")
while (($#)); do
  case $1 in
    --pty-links) (($# >= 2)) || usage; pty_links=$2; shift 2 ;;
    --pty-com) (($# >= 2)) || usage; pty_coms+=("com$2"); shift 2 ;;
    --absent-com) (($# >= 2)) || usage; absent_coms+=("com$2"); shift 2 ;;
    --refused-com) (($# >= 2)) || usage; refused_coms+=("com$2"); shift 2 ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
(($#)) || usage
if ((${#pty_coms[@]})) && [ -z "$pty_links" ]; then usage; fi

if ((${#refused_coms[@]})) && [ -z "${QUILLMERE_WINE_OWN_MOUNTS:-}" ]; then
  QUILLMERE_WINE_OWN_MOUNTS=1 exec unshare --mount --propagation private -- "$0" "${arguments[@]}"
fi

wine_caller="wine-run.sh"
# shellcheck source=cmake/wine-prefix.sh
source "$(dirname "$0")/wine-prefix.sh"
wine_new_prefix quillmere-wine

cleanup() {
  wine_stop_server
  if mountpoint -q "$prefix/refusing" 2>/dev/null; then umount "$prefix/refusing" || true; fi
  rm -rf "$prefix"
}
trap cleanup EXIT

wine_start -i

# Wine reads the DPI when its server starts, so the server starts again.
if [ -n "${QUILLMERE_WINE_LOGPIXELS:-}" ]; then
  "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
    /d "$QUILLMERE_WINE_LOGPIXELS" /f >"$wine_log" 2>&1
  wine_stop_server
  wine_start
fi

wine_unmanaged_windows
wine_forget_serial_ports
dosdevices=$prefix/dosdevices
for com in "${absent_coms[@]}"; do
  ln -s "$prefix/no-such-device-$com" "$dosdevices/$com"
done
if ((${#refused_coms[@]})); then
  # /dev/null's numbers: what the node would be does not matter, it never opens.
  mkdir "$prefix/refusing"
  mount -t tmpfs -o nodev,size=16k quillmere-refusing "$prefix/refusing"
  mknod "$prefix/refusing/port" c 1 3
  for com in "${refused_coms[@]}"; do
    ln -s "$prefix/refusing/port" "$dosdevices/$com"
  done
fi

# The program gets a deadline of its own, inside CTest's, so that this script
# always lives to stop the wineserver, which would otherwise run on for good.
run=(timeout "${QUILLMERE_WINE_TIMEOUT:-200}" "$wine" "$@")
status=0
if ((${#pty_coms[@]})); then
  "$pty_links" "$dosdevices" "${pty_coms[@]}" -- "${run[@]}" || status=$?
else
  "${run[@]}" || status=$?
fi
if ((status == 124)); then echo "wine-run.sh: $1 timed out" >&2; fi
exit "$status"
