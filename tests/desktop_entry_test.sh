#!/usr/bin/env bash
# The menu entry as freedesktop.org's desktop entry and menu rules want it: exactly
# one main category (a menu shows an entry once under each main category it
# names), and, where desktop-file-validate is installed, not even a hint.
# usage: desktop_entry_test.sh DESKTOP_FILE
set -euo pipefail
entry=$1

# freedesktop.org's main menu categories.
main_categories=" AudioVideo Audio Video Development Education Game Graphics Network Office Science Settings System Utility "
categories=$(sed -n 's/^Categories=//p' "$entry")
found=()
IFS=';' read -r -a named <<<"$categories"
for category in "${named[@]}"; do
  [[ $main_categories == *" $category "* ]] && found+=("$category")
done
# AudioVideo with Audio or Video is the one pair those rules ask for.
if ((${#found[@]} != 1)) && [[ ${found[*]} != "AudioVideo Audio" && ${found[*]} != "AudioVideo Video" ]]; then
  echo "Categories=$categories names ${#found[@]} main categories (${found[*]}); it should name one" >&2
  exit 1
fi

if command -v desktop-file-validate >/dev/null; then
  report=$(desktop-file-validate "$entry" 2>&1) || true
  if [ -n "$report" ]; then
    echo "$report" >&2
    exit 1
  fi
fi
echo "$(basename "$entry"): one main category (${found[*]})"
