#!/usr/bin/env bash
# Renders icon.svg into the packaging icons and the raw window icon compiled into the program.
# Needs rsvg-convert (librsvg2-bin) and ImageMagick's convert. Run it after editing icon.svg and
# keep its outputs with the source.
set -euo pipefail
cd "$(dirname "$0")"

out=icons-trendcraft
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for size in 16 24 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" icon.svg --output "$work/$size.png"
done
cp "$work/32.png" "$out/32x32.png"
cp "$work/128.png" "$out/128x128.png"
cp "$work/256.png" "$out/128x128@2x.png"
convert "$work/16.png" "$work/24.png" "$work/32.png" "$work/48.png" "$work/64.png" \
  "$work/256.png" "$out/icon.ico"

# The window icon is handed to the desktop as straight RGBA and must be fully opaque, so the
# rounded corners are flattened onto the tile's own colour: the image becomes a full-bleed tile.
convert "$work/32.png" -background '#E11D48' -alpha remove -alpha on -depth 8 \
  "RGBA:window-icon-32.rgba"

size=$(stat --format=%s window-icon-32.rgba)
if [[ $size -ne 4096 ]]; then
  echo "window-icon-32.rgba is $size bytes, expected 4096" >&2
  exit 1
fi
# Every fourth byte is an alpha value and must be 255.
if od -An -v -tu1 -w4 window-icon-32.rgba | awk '$4 != 255 { bad = 1 } END { exit bad }'; then
  echo "rendered icons into $PWD"
else
  echo "window-icon-32.rgba has a pixel that is not fully opaque" >&2
  exit 1
fi
