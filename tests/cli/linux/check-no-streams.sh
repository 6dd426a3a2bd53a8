#!/bin/sh
# Checks that quillmere-cli links no start-up of the C++ standard streams,
# which builds the classic locale's facets before main: more page faults than
# a listing of one port takes. One #include <iostream> anywhere it links
# brings it back.
#
#   check-no-streams.sh <executable> <nm>
set -eu
exe=$1 nm=$2

# A program without symbols cannot be checked, and is not passed unchecked.
symbols=$("$nm" -C "$exe")
if [ -z "$symbols" ]; then
  echo "$exe has no symbols to check" >&2
  exit 1
fi
if printf '%s\n' "$symbols" | grep -q 'std::ios_base::Init'; then
  echo "$exe starts the standard streams (std::ios_base::Init)" >&2
  exit 1
fi
