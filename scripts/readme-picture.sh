#!/usr/bin/env bash
# README's picture: the demo picture, then shaped cells, a blur limited to the pixels a mask
# marks, and a free rotation, all by the tool, side by side in docs/readme.png.
# Usage: scripts/readme-picture.sh BUILD
set -euo pipefail
cd "$(dirname "$0")/.."
tool=$1/tools/effects/effects
work=$1/readme-picture
mkdir -p "$work"
src=docs/gallery/source.png
/usr/bin/python3 - "$src" "$work/mask.png" <<'PY'
import sys
from PIL import Image, ImageDraw
w, h = Image.open(sys.argv[1]).size
mask = Image.new("RGBA", (w, h), (0, 0, 0, 255))
ImageDraw.Draw(mask).ellipse((w // 5, h // 8, w * 4 // 5, h * 7 // 8), fill=(255, 255, 255, 255))
mask.save(sys.argv[2])
PY
"$tool" pixelate --size 10 --range-type star6 "$src" "$work/cells.png"
"$tool" blur --radius 5 --mask "$work/mask.png" "$src" "$work/masked.png"
"$tool" rotate-custom --angle 30 --background FFFFFFFF "$src" "$work/turned.png"
/usr/bin/python3 - docs/readme.png "$src" "$work/cells.png" "$work/masked.png" "$work/turned.png" <<'PY'
import sys
from PIL import Image
pictures = [Image.open(p).convert("RGB") for p in sys.argv[2:]]
gap, height = 8, max(p.height for p in pictures)
strip = Image.new("RGB", (sum(p.width for p in pictures) + gap * (len(pictures) - 1), height), (255, 255, 255))
x = 0
for p in pictures:
    strip.paste(p, (x, (height - p.height) // 2))
    x += p.width + gap
strip.save(sys.argv[1], optimize=True)
PY
echo "docs/readme.png"
