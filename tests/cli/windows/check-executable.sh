#!/bin/sh
# Checks a Windows executable on the build machine: its format, and that every
# DLL it imports is Windows' own, none of the GCC toolchain's (libstdc++-6.dll,
# libgcc_s_*.dll, libwinpthread-1.dll), which a user would not have.
#
#   check-executable.sh <exe> <expected format> <file> <objdump>
set -eu
exe=$1 expected=$2 file=$3 objdump=$4

format=$("$file" -b "$exe")
case $format in
  "$expected"*) ;;
  *) echo "$exe is '$format', not '$expected'" >&2; exit 1 ;;
esac

dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
if [ -z "$dlls" ]; then
  echo "$exe: no imported DLLs found" >&2
  exit 1
fi
toolchain_dlls=$(printf '%s\n' "$dlls" | grep -i '^lib' || true)
if [ -n "$toolchain_dlls" ]; then
  echo "$exe needs DLLs that Windows does not have:" $toolchain_dlls >&2
  exit 1
fi
echo "$format; imports" $dlls
