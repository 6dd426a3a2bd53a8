#!/usr/bin/env bash
# The zip that ships, packed from this build and looked into: the two
# programs, the users' README.txt and LICENSE.txt, in one folder named as the
# zip; the texts with CR LF line ends, as Windows editors show lines.
#
#   check-zip.sh <cpack> <build directory>
set -euo pipefail
cpack=$1 build=$2
# The zip's name, as the build configured CPack.
name=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
if [ -z "$name" ]; then
  echo "check-zip.sh: no package file name in $build/CPackConfig.cmake" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  exit 1
fi
zip=$work/$name.zip
if [ ! -f "$zip" ]; then
  echo "check-zip.sh: cpack made no $name.zip" >&2
  exit 1
fi

failed=0
fail() { echo "check-zip.sh: $*" >&2; failed=1; }

expected=$(printf '%s\n' "$name/LICENSE.txt" "$name/Quillmere.exe" "$name/README.txt" \
  "$name/quillmere-cli.exe" | LC_ALL=C sort)
actual=$(unzip -Z1 "$zip" | grep -v '/$' | LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
  fail "the zip holds"$'\n'"$actual"$'\n'"where it should hold"$'\n'"$expected"
fi

for text in README.txt LICENSE.txt; do
  unzip -p "$zip" "$name/$text" >"$work/$text"
  if [ ! -s "$work/$text" ]; then fail "$text is empty"; continue; fi
  lf=$(grep -c '' "$work/$text")
  crlf=$(grep -c $'\r$' "$work/$text" || true)
  if [ "$lf" != "$crlf" ]; then fail "$text: $((lf - crlf)) of its $lf lines do not end in CR LF"; fi
done

readme=$(tr -d '\r' <"$work/README.txt")
for wanted in "Quillmere.exe" "quillmere-cli.exe --help" "Unzip" "top right" "LICENSE.txt"; do
  grep -qF -- "$wanted" <<<"$readme" || fail "README.txt does not mention $wanted"
done
# For users: nothing of building and testing, no file the zip does not
# hold, and the version filled in.
for unwanted in "cmake" "scripts/" "Wine" "README.md" "@"; do
  if grep -qF -- "$unwanted" <<<"$readme"; then fail "README.txt speaks of $unwanted"; fi
done
head -n 1 "$work/LICENSE.txt" | grep -q '^MIT License' || fail "LICENSE.txt is not the licence"

exit "$failed"
