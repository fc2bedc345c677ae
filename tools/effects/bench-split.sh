#!/usr/bin/env bash
# Times `effects blur --radius 5` on a 4000 x 3000 PNG and JPEG and prints the split into
# decode, operation and encode (the tool's --timings), best of N runs each.
#   tools/effects/bench-split.sh [path/to/effects] [runs]
set -euo pipefail
EFFECTS=${1:-build/tools/effects/effects}
RUNS=${2:-3}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# A photo-like test picture: smooth gradients with fine noise, so that neither codec has an
# unrealistically easy time.
/usr/bin/python3 - "$WORK" <<'PY'
import sys
import numpy as np
from PIL import Image
w, h = 4000, 3000
y, x = np.mgrid[0:h, 0:w].astype(np.float32)
rng = np.random.RandomState(1)
rgb = np.stack([(x / w) * 255, (y / h) * 255, (np.sin(x / 97) * np.cos(y / 61) + 1) * 127], -1)
rgb += rng.normal(0, 6, rgb.shape)
img = Image.fromarray(np.clip(rgb, 0, 255).astype(np.uint8), "RGB")
img.save(sys.argv[1] + "/in.png")
img.save(sys.argv[1] + "/in.jpg", quality=90)
PY

for input in in.png in.jpg; do
  ext=${input##*.}
  best=""
  for _ in $(seq "$RUNS"); do
    line=$("$EFFECTS" blur --radius 5 --timings "$WORK/$input" "$WORK/out.$ext" 2>&1 >/dev/null)
    total=$(echo "$line" | awk '{gsub(",", ""); print $3 + $6 + $9}')
    if [ -z "$best" ] || awk "BEGIN{exit !($total < ${best%% *})}"; then best="$total $line"; fi
  done
  echo "$input (4000 x 3000, blur --radius 5): ${best#* }"
done
