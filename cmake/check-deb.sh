#!/usr/bin/env bash
# Makes the Debian package from a finished build tree and checks it as Debian
# would: every file at its place, dependencies computed from the binaries,
# and lintian with no error and no warning.
set -euo pipefail
build=$1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log") || {
  cat "$work/cpack.log" >&2
  exit 1
}
deb=$(echo "$work"/quillmere_*.deb)
[ -f "$deb" ] || { echo "no quillmere_<version>_<arch>.deb was made" >&2; exit 1; }

dpkg-deb --contents "$deb" | awk '{print $6}' >"$work/contents"
expected=(
  ./usr/bin/quillmere
  ./usr/bin/quillmere-cli
  ./usr/share/applications/quillmere.desktop
  ./usr/share/icons/hicolor/scalable/apps/quillmere.svg
  ./usr/share/man/man1/quillmere.1.gz
  ./usr/share/man/man1/quillmere-cli.1.gz
  ./usr/share/bash-completion/completions/quillmere-cli
  ./usr/share/bash-completion/completions/quillmere
  ./usr/share/doc/quillmere/copyright
  ./usr/share/doc/quillmere/changelog.gz
)
for size in 16 24 32 48 64 128 256; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/quillmere.png")
done
missing=0
for path in "${expected[@]}"; do
  grep -qx -- "$path" "$work/contents" || { echo "missing from the package: $path" >&2; missing=1; }
done
[ "$missing" -eq 0 ] || exit 1

depends=$(dpkg-deb --field "$deb" Depends)
for library in libc6 libstdc++6 libqt6widgets6; do
  [[ "$depends" == *"$library"* ]] || { echo "Depends lacks $library: $depends" >&2; exit 1; }
done

status=0
lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || status=$?
grep -v '^running with root privileges is not recommended!$' "$work/lintian" >&2 || true
[ "$status" -eq 0 ] || exit "$status"
echo "$(basename "$deb"): its files, its dependencies and lintian are as they should be"
