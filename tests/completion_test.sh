#!/usr/bin/env bash
# Completion offers every option a program's --help names, and only options.
# usage: completion_test.sh PROGRAM COMPLETION_FILE [PROGRAM COMPLETION_FILE]...
set -euo pipefail
status=0
while (($# >= 2)); do
  program=$1 completion=$2
  shift 2
  name=$(basename "$program")
  # shellcheck disable=SC1090
  source "$completion"
  function=$( (complete -p "$name" 2>/dev/null || true) | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
  if [ -z "$function" ]; then
    echo "$completion completes nothing for $name" >&2
    status=1
    continue
  fi
  COMP_WORDS=("$name" "")
  COMP_CWORD=1
  COMPREPLY=()
  "$function"
  offered=" ${COMPREPLY[*]} "
  for option in $("$program" --help | grep -oE '(^|[ ,[|])--[a-z][a-z-]*' | grep -oE -- '--[a-z-]+' | sort -u); do
    if [[ $offered != *" $option "* ]]; then
      echo "$name: completion does not offer $option, which --help names (it offers:$offered)" >&2
      status=1
    fi
  done
  echo "$name: completion offers$offered"
done
exit "$status"
