# shellcheck shell=bash
# Sourced by cmake/wine-run.sh and bench/wine_compare.sh: a throwaway Wine
# prefix under one persistent wineserver. The caller sets wine_caller (its
# name, for messages) before it calls anything here.
#
# Wine's server and services outlive the commands that start them and keep
# their output open: it goes to a file ($wine_log), never to a pipe that
# someone reads to its end.

# Debian's `wine` may pick the 32-bit loader, which cannot start here.
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
if [ ! -x "$wineserver" ]; then wineserver=/usr/lib/wine/wineserver; fi

# wine_new_prefix <name>: a fresh prefix in $prefix, exported for Wine, with
# its setup log in $wine_log.
wine_new_prefix() {
  prefix=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  wine_log=$prefix/setup.log
  export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all
  # No Mono or Gecko install prompts, no menu entries in the user's desktop.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
}

wine_stop_server() {
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wineserver" -w >/dev/null 2>&1 || true
}

# wine_wait_for <what> <command> [<argument>...]: runs the command every
# tenth of a second until it succeeds; after 120 s, says that <what> did not
# happen and exits with 70. The limit is one of time, not of looks: on a
# loaded machine each look (a Wine program of its own) takes a while, and
# Wine's services take as long to start as wineboot may.
wine_wait_for() {
  local what=$1 until=$((SECONDS + 120))
  shift
  for (( ; ; )); do
    "$@" && return 0
    if ((SECONDS >= until)); then
      # shellcheck disable=SC2154 # set by the caller
      echo "$wine_caller: $what did not happen in 120 s; the last look said:" >&2
      cat "$wine_log" >&2
      exit 70
    fi
    sleep 0.1
  done
}

wine_mountmgr_running() {
  "$wine" sc query mountmgr >"$wine_log" 2>&1 || true
  grep -q RUNNING "$wine_log"
}

# wine_start [<wineboot option>...]: the persistent server, so that what is
# set up afterwards is what the programs see (volatile registry values, and
# services that must not start again: mountmgr would make its COM links
# anew), and the prefix booted. The serial driver makes its COM links once,
# when mountmgr starts, so this waits for that: no link appears after the
# caller has removed them.
wine_start() {
  "$wineserver" -p >>"$prefix/wineserver.log" 2>&1
  if ! timeout 120 "$wine" wineboot "$@" >"$wine_log" 2>&1; then
    echo "$wine_caller: wineboot failed" >&2
    cat "$wine_log" >&2
    exit 70
  fi
  wine_wait_for "the start of Wine's mountmgr service" wine_mountmgr_running
}

# Xvfb has no window manager, and a managed window makes Wine wait for one
# each time it goes (about two seconds a window).
wine_unmanaged_windows() {
  "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
    >"$wine_log" 2>&1 || true
}

# Every COM link Wine made (COM1 may lead to this machine's /dev/ttyS0) and
# every port in its device map, gone.
wine_forget_serial_ports() {
  rm -f "$prefix"/dosdevices/com*
  "$wine" reg delete 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /va /f >"$wine_log" 2>&1 || true
}
