#!/usr/bin/env bash
# Runs a Windows program under 64-bit Wine in a throwaway prefix and exits
# with its status. The mingw64 build uses it, without options, as
# CMAKE_CROSSCOMPILING_EMULATOR.
#
#   wine-run.sh [--pty-links <helper>] [--pty-com <n>]... [--absent-com <n>]...
#               [--refused-com <n>]... [--char-com <n>]... [--] <program> [<argument>...]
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
#                     which needs root;
#   --char-com <n>    links COMn to /dev/null: a device that opens, but is no
#                     serial port, as something else standing in a port's place.
# QUILLMERE_WINE_LOGPIXELS, when set, is the screen's DPI in the prefix (Wine's
# own is 96).
set -Eeuo pipefail

# A step that fails ends the script; it says which step, since a test whose
# program never ran has no output of its own to show.
on_error() {
  local code=$?
  echo "wine-run.sh: $(basename "${BASH_SOURCE[1]}") line ${BASH_LINENO[0]}: \"$BASH_COMMAND\" failed with status $code" >&2
  local log
  for log in "${prefix:-}/wineserver.log" "${wine_log:-}"; do
    if [ -s "$log" ]; then
      echo "wine-run.sh: $log ends:" >&2
      tail -n 20 "$log" >&2
    fi
  done
}
trap on_error ERR

usage() {
  echo "usage: wine-run.sh [--pty-links <helper>] [--pty-com <n>]... [--absent-com <n>]... [--refused-com <n>]... [--char-com <n>]... [--] <program> [<argument>...]" >&2
  exit 64
}

pty_links=
pty_coms=()
absent_coms=()
refused_coms=()
char_coms=()
arguments=("$@")
while (($#)); do
  case $1 in
    --pty-links) (($# >= 2)) || usage; pty_links=$2; shift 2 ;;
    --pty-com) (($# >= 2)) || usage; pty_coms+=("com$2"); shift 2 ;;
    --absent-com) (($# >= 2)) || usage; absent_coms+=("com$2"); shift 2 ;;
    --refused-com) (($# >= 2)) || usage; refused_coms+=("com$2"); shift 2 ;;
    --char-com) (($# >= 2)) || usage; char_coms+=("com$2"); shift 2 ;;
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

# wine_backtraces <image>: each thread of the running Windows process whose
# file is <image> (its name, as Windows lists it), with its backtrace, as
# winedbg reads them from outside.
wine_backtraces() {
  local listing wpid
  listing=$(timeout 60 "$wine" winedbg --command "info thread" 2>&1) || true
  # A process's line starts with its id and ends with its file, perhaps with
  # its path; each of its threads' starts with a tab.
  wpid=$(awk -v image="$1" '/^[0-9a-f]/ {
    file = $NF
    sub(/.*[\\\/]/, "", file)
    if (tolower(file) == tolower(image)) { print $1; exit }
  }' <<<"$listing")
  if [ -z "$wpid" ]; then
    echo "(winedbg lists no process $1)"
    return
  fi
  awk -v wpid="$wpid" '/^[0-9a-f]/ { inside = ($1 == wpid); next } inside { print "bt 0x" $1 }' \
    <<<"$listing" >"$prefix/backtraces.cmd"
  timeout 60 "$wine" winedbg --file "$prefix/backtraces.cmd" "0x$wpid" 2>&1 || true
}

cleanup() {
  wine_stop_server
  if mountpoint -q "$prefix/refusing" 2>/dev/null; then umount "$prefix/refusing" || true; fi
  # Whatever the program's status, it is the script's: a prefix that cannot go
  # is said, not made the test's failure.
  rm -rf "$prefix" || echo "wine-run.sh: $prefix was left behind" >&2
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
# A program that crashes gets winedbg's report on its standard error and ends;
# Wine's crash dialog would wait under the virtual display for a click that
# never comes, and say nothing.
"$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
  >"$wine_log" 2>&1 || echo "wine-run.sh: Wine's crash dialog stays on: a crash will look like a hang" >&2
wine_forget_serial_ports
dosdevices=$prefix/dosdevices
for com in "${absent_coms[@]}"; do
  ln -s "$prefix/no-such-device-$com" "$dosdevices/$com"
done
for com in "${char_coms[@]}"; do
  ln -s /dev/null "$dosdevices/$com"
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
# always lives to say where the program was stuck and to stop the wineserver,
# which would otherwise run on for good.
deadline=${QUILLMERE_WINE_TIMEOUT:-200}
# Wine's own errors, and only those, reach the program's standard error: a
# program that Wine ends (an X display it cannot open ends it with status 1)
# would otherwise end without a word. A passing run prints none.
run=(env WINEDEBUG=-all,err+all "$wine" "$@")
if ((${#pty_coms[@]})); then run=("$pty_links" "$dosdevices" "${pty_coms[@]}" -- "${run[@]}"); fi
started=$SECONDS
"${run[@]}" &
program=$!
sleep "$deadline" &
sleeper=$!
status=0
wait -n -p ended "$program" "$sleeper" || status=$?
took=$((SECONDS - started))
if [ "$ended" = "$program" ]; then
  kill "$sleeper" 2>/dev/null || true
else
  echo "wine-run.sh: $1 was still running after $deadline s; where its threads were:" >&2
  wine_backtraces "$(basename "$1")" >&2 || true
  kill "$program" 2>/dev/null || true
  wait "$program" 2>/dev/null || true
  echo "wine-run.sh: $1 timed out (status 124)" >&2
  exit 124
fi
if ((status != 0)); then
  if ((status > 128)); then
    echo "wine-run.sh: $1 was killed by SIG$(kill -l "$((status - 128))") after $took s (status $status)" >&2
  else
    # A Windows exit code or exception code, of which Linux keeps the low byte.
    echo "wine-run.sh: $1 ended with status $status after $took s" >&2
  fi
fi
exit "$status"
