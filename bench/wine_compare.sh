#!/usr/bin/env bash
# Times the x86_64 Windows programs under Wine against the least a Windows
# program does for the same visible result, and writes the figures to
# build/compare/results/wine/ (results.md, and raw/ with every run):
#
#   quillmere-cli.exe   its plain listing against bench/bare_registry_list.c
#                       (the device map read with RegEnumValueW and printed),
#                       from process start to exit, with hyperfine;
#   Quillmere.exe       from process start to its window mapped, and to the
#                       window's first settled picture, against
#                       bench/bare_win32_window.c (a window of the same outer
#                       size with a count label in the form's font), with
#                       bench/first_paint.c under Xvfb;
#
# each with 1 and with 16 ports in the device map. Extra rows tell where the
# time goes: the bare programs with and without the programs' manifest, the
# bare programs made to load the DLLs the real ones import besides (found in
# the real programs, for the window ComCtl32 and AdvAPI32) without calling
# them, and an empty program, which is what Wine alone takes to start a
# process.
#
#   bench/wine_compare.sh [--quick]
#
# Runs as root or as any user: nothing is mounted and nothing installed. It
# needs the project's test dependencies (scripts/install-deps.sh --tests:
# mingw-w64, Wine, Xvfb) and what bench/compare.sh installs besides
# (hyperfine, libx11-dev); it names what is missing and stops.
#
# The programs are the mingw64 preset's build (Release: -O3, static runtime,
# stripped); the bare programs are compiled here by the same compiler with the
# same flags. Wine runs in a throwaway prefix under one persistent wineserver
# for the whole measurement, with its desktop held up by a program that waits,
# so that each run is only a process start. Every COM link Wine made (COM1 may
# point at this machine's /dev/ttyS0) is removed and no new one is made: the
# ports exist only as registry values, and no program here opens a port.
# About seven minutes, at nice 5.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
helpers=$source_dir/build/compare/wine-helpers
results=$source_dir/build/compare/results/wine
mingw_build=$source_dir/build/mingw64
wine_caller="bench/wine_compare.sh"
# shellcheck source=cmake/wine-prefix.sh
source "$source_dir/cmake/wine-prefix.sh"

# Runs per program and port count, after the warm-ups. The CLI runs in many
# short rounds, the order of the programs turned each round, and the window
# programs one after the other in each run: other work on the machine comes
# and goes within seconds, and should fall on all programs alike.
cli_rounds=16
cli_runs=4
window_runs=30
warmups=3
# --measure: the part that runs inside xvfb-run, called by the script itself.
stage=prepare
for argument in "$@"; do
  case "$argument" in
    --quick) cli_rounds=4; cli_runs=2; window_runs=5; warmups=1 ;;
    --measure) stage=measure ;;
    *) echo "usage: bench/wine_compare.sh [--quick]" >&2; exit 64 ;;
  esac
done

measure() {
  wine_new_prefix quillmere-wine-bench
  local log=$wine_log
  keeper=
  cleanup() {
    if [ -n "$keeper" ]; then kill "$keeper" 2>/dev/null || true; fi
    wine_stop_server
    rm -rf "$prefix"
  }
  trap cleanup EXIT
  # What failed, and what it said: its output goes to a log that dies with
  # the prefix.
  trap 'echo "bench/wine_compare.sh: line $LINENO failed: $BASH_COMMAND" >&2; cat "$log" >&2' ERR

  # One persistent server for everything below: the registry values are
  # volatile, and Wine's services and desktop process, once up, stay up, so
  # that no run pays for starting them. Nothing may point at a real serial
  # port.
  wine_start -i
  wine_forget_serial_ports
  wine_unmanaged_windows

  # Wine's desktop process leaves a few seconds after the last windowed
  # program, and the next one to start it waits 10 s for it (Wine 8 under
  # Xvfb). A program that holds the desktop for the whole measurement keeps
  # it up, as a Windows desktop always is.
  "$wine" "$helpers/desktop_keeper.exe" >"$prefix/keeper.out" 2>&1 &
  keeper=$!
  wine_wait_for "the start of Wine's desktop" grep -q ready "$prefix/keeper.out"

  local cli=$mingw_build/cli/quillmere-cli.exe
  local window=$mingw_build/app/Quillmere.exe
  local cli_programs=(
    "quillmere-cli.exe=$cli"
    "bare_registry_list.exe=$helpers/bare_registry_list.exe"
    "bare_registry_list.exe + manifest=$helpers/bare_registry_list_manifest.exe"
    "empty program=$helpers/empty.exe"
  )
  if [ -e "$helpers/bare_registry_list_imports.exe" ]; then
    cli_programs+=("bare_registry_list.exe + imports=$helpers/bare_registry_list_imports.exe")
  fi
  # Name on the window's title bar, label, program.
  local window_programs=(
    "Quillmere|Quillmere.exe|$window"
    "bare_win32_window|bare_win32_window.exe|$helpers/bare_win32_window.exe"
    "bare_win32_window|bare_win32_window.exe, no manifest|$helpers/bare_win32_window_plain.exe"
  )
  if [ -e "$helpers/bare_win32_window_imports.exe" ]; then
    window_programs+=(
      "bare_win32_window|bare_win32_window.exe + imports|$helpers/bare_win32_window_imports.exe")
  fi

  local ports
  for ports in 1 16; do
    "$wine" reg delete 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /va /f >"$log" 2>&1 || true
    local index
    for ((index = 0; index < ports; index++)); do
      "$wine" reg add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v "\\Device\\Serial$index" \
        /t REG_SZ /d "COM$((index + 1))" /f >"$log" 2>&1
    done
    # Wine's services start more of themselves on demand: the links they
    # could have made are gone again before anything is timed.
    rm -f "$prefix"/dosdevices/com*
    # What the two listings print, for the record; their exit status is
    # recorded, not judged.
    local listing=$results/raw/listing-$ports.txt program
    : >"$listing"
    for program in "$cli" "$helpers/bare_registry_list.exe"; do
      local status=0
      "$wine" "$program" >>"$listing" 2>&1 || status=$?
      echo "(${program##*/}: exit status $status)" >>"$listing"
    done

    echo "bench/wine_compare.sh: $ports port(s): quillmere-cli.exe listing"
    local round commands
    for ((round = 1; round <= cli_rounds; round++)); do
      commands=()
      local entry
      for entry in "${cli_programs[@]}"; do
        commands+=(-n "${entry%%=*}" "$wine ${entry#*=}")
      done
      if ((round % 2 == 0)); then
        # The same pairs, the other way round.
        local reversed=() i
        for ((i = ${#commands[@]} - 3; i >= 0; i -= 3)); do
          reversed+=("${commands[@]:i:3}")
        done
        commands=("${reversed[@]}")
      fi
      # The first round warms Wine up; later ones only the program's pages.
      hyperfine -N --style none --warmup "$( ((round == 1)) && echo "$warmups" || echo 1)" \
        --runs "$cli_runs" \
        --export-json "$results/raw/cli-$ports-round$round.json" "${commands[@]}" >/dev/null
    done

    echo "bench/wine_compare.sh: $ports port(s): Quillmere.exe window"
    local run out
    out=$results/raw/window-$ports.jsonl
    : >"$out"
    for ((run = -warmups; run < window_runs; run++)); do
      local order=("${window_programs[@]}")
      if ((run % 2 != 0)); then
        local i
        order=()
        for ((i = ${#window_programs[@]} - 1; i >= 0; i--)); do order+=("${window_programs[i]}"); done
      fi
      for entry in "${order[@]}"; do
        local title=${entry%%|*} rest=${entry#*|}
        local label=${rest%%|*} program=${rest#*|} figures
        figures=$("$helpers/first_paint" --name "$title" 30000 500 2000 "$wine" "$program" \
          2>/dev/null) || true
        [ -n "$figures" ] || figures='{"error": "no output"}'
        printf '{"program": "%s", "run": %d, "warmup": %s, "figures": %s}\n' \
          "$label" "$run" "$( ((run < 0)) && echo true || echo false)" "$figures" >>"$out"
      done
    done
  done
}

if [ "$stage" = measure ]; then
  measure
  exit 0
fi

missing=()
for tool in hyperfine:hyperfine xvfb-run:xvfb x86_64-w64-mingw32-gcc-posix:gcc-mingw-w64-x86-64-posix \
  x86_64-w64-mingw32-windres:binutils-mingw-w64-x86-64 cmake:cmake cc:gcc python3:python3; do
  command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
[ -x "$wine" ] || missing+=(wine64)
[ -e /usr/include/X11/Xlib.h ] || missing+=(libx11-dev)
if ((${#missing[@]})); then
  echo "bench/wine_compare.sh: missing ${missing[*]}: scripts/install-deps.sh --tests and" \
       "bench/compare.sh install them" >&2
  exit 69
fi

# The programs as the mingw64 preset builds them for the Wine tests.
(
  cd "$source_dir"
  cmake --preset mingw64 >/dev/null
  nice -n 5 cmake --build --preset mingw64 --target Quillmere quillmere-cli
)
flags=(-O3 -DNDEBUG -Wall -Wextra -Werror -static -static-libgcc -s)
gcc=x86_64-w64-mingw32-gcc-posix
mkdir -p "$helpers" "$results/raw"
rm -f "$results"/raw/*
# The programs' own manifest, as both of them carry it.
x86_64-w64-mingw32-windres -I "$mingw_build/res" "$source_dir/res/quillmere_manifest.rc" \
  -O coff -o "$helpers/manifest.res"
"$gcc" "${flags[@]}" -mwindows -o "$helpers/bare_win32_window.exe" \
  "$source_dir/bench/bare_win32_window.c" "$helpers/manifest.res"
"$gcc" "${flags[@]}" -mwindows -o "$helpers/bare_win32_window_plain.exe" \
  "$source_dir/bench/bare_win32_window.c"
"$gcc" "${flags[@]}" -o "$helpers/bare_registry_list.exe" "$source_dir/bench/bare_registry_list.c"
"$gcc" "${flags[@]}" -o "$helpers/bare_registry_list_manifest.exe" \
  "$source_dir/bench/bare_registry_list.c" "$helpers/manifest.res"
# One imported symbol of each DLL the real program imports and the bare one
# does not: the linker then lists the DLL, and Wine loads it, with all it
# imports in turn, before the program starts, though nothing calls it.
extra_imports() {
  local real=$1 bare=$2
  x86_64-w64-mingw32-objdump -p "$bare" | awk '/DLL Name/ {print tolower($3)}' >"$helpers/dlls"
  x86_64-w64-mingw32-objdump -p "$real" | awk -v have="$helpers/dlls" '
    BEGIN { while ((getline line < have) > 0) known[line] = 1 }
    /DLL Name/ { dll = tolower($3); wanted = !(dll in known); taken = 0; next }
    wanted && !taken && NF >= 3 && $1 ~ /^[0-9a-f]+$/ && $3 ~ /^[A-Za-z_]/ {
      sub(/\.dll$/, "", dll)
      print "-Wl,-u,__imp_" $3
      print "-l" dll
      taken = 1
    }'
}
# A row only where there is a difference to show.
rm -f "$helpers"/*_imports.exe
mapfile -t extra < <(extra_imports "$mingw_build/cli/quillmere-cli.exe" \
  "$helpers/bare_registry_list_manifest.exe")
if ((${#extra[@]})); then
  "$gcc" "${flags[@]}" -o "$helpers/bare_registry_list_imports.exe" \
    "$source_dir/bench/bare_registry_list.c" "$helpers/manifest.res" "${extra[@]}"
fi
mapfile -t extra < <(extra_imports "$mingw_build/app/Quillmere.exe" \
  "$helpers/bare_win32_window.exe")
if ((${#extra[@]})); then
  "$gcc" "${flags[@]}" -mwindows -o "$helpers/bare_win32_window_imports.exe" \
    "$source_dir/bench/bare_win32_window.c" "$helpers/manifest.res" "${extra[@]}"
fi
for program in "$mingw_build/cli/quillmere-cli.exe" "$mingw_build/app/Quillmere.exe" \
  "$helpers"/*.exe; do
  printf '%s: %s\n' "${program##*/}" \
    "$(x86_64-w64-mingw32-objdump -p "$program" | awk '/DLL Name/ {printf " %s", $3}')"
done >"$results/raw/imports.txt"
printf '#include <stdio.h>\n#include <windows.h>\nint main(void) { GetDesktopWindow(); puts("ready");
fflush(stdout); Sleep(INFINITE); return 0; }\n' >"$helpers/desktop_keeper.c"
"$gcc" "${flags[@]}" -o "$helpers/desktop_keeper.exe" "$helpers/desktop_keeper.c"
printf 'int main(void) { return 0; }\n' >"$helpers/empty.c"
"$gcc" "${flags[@]}" -o "$helpers/empty.exe" "$helpers/empty.c"
cc -O2 -Wall -Wextra -o "$helpers/first_paint" "$source_dir/bench/first_paint.c" -lX11

uptime >"$results/raw/load-before.txt"
echo "bench/wine_compare.sh: measuring ($(cat "$results/raw/load-before.txt"))"
nice -n 5 xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --measure "$@" </dev/null
uptime >"$results/raw/load-after.txt"
python3 "$source_dir/bench/wine_report.py" "$results" "$mingw_build"
