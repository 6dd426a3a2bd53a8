#!/usr/bin/env bash
# Renders res/mainicon.svg into the PNG the Linux build carries, the hicolor
# sizes the Debian package installs, and the multi-size ICO the Windows build
# carries. Run after editing the SVG.
set -euo pipefail
cd "$(dirname "$0")/../res"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" mainicon.svg -o "$work/$size.png"
done
cp "$work/256.png" mainicon.png
mkdir -p icons
for size in 16 24 32 48 64 128 256; do
  cp "$work/$size.png" "icons/$size.png"
done
convert "$work"/{16,24,32,48,64,128,256}.png mainicon.ico
