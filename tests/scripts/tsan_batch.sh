#!/bin/sh
# The tool's batch form under ThreadSanitizer: several workers staging, committing and
# failing at once; then pictures large enough for the codecs' own threads (PNG blocks,
# JPEG strips, WebP), alone and two to a six-core batch. TSan exits 66 on a report; the
# bad file makes the batch runs exit 1.
set -eu
EFFECTS=$1
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
/usr/bin/python3 - "$DIR" <<'PY'
import sys
import numpy as np
from PIL import Image
for i in range(12):
    a = np.random.RandomState(i).randint(0, 256, (120 + i, 160, 4), dtype=np.uint8)
    Image.fromarray(a, "RGBA").save(f"{sys.argv[1]}/in{i}.png")
open(f"{sys.argv[1]}/bad.png", "wb").write(b"\x89PNG\r\n\x1a\nbroken")
for i in range(2):
    a = np.random.RandomState(50 + i).randint(0, 256, (500, 700, 3), dtype=np.uint8)
    Image.fromarray(a, "RGB").save(f"{sys.argv[1]}/large{i}.png")
PY
mkdir "$DIR/out"
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1"
for args in "blur --radius 2" "noise --seed 3" "rotate-left" "invert --progress"; do
  status=0
  # shellcheck disable=SC2086
  "$EFFECTS" $args -j 6 "$DIR"/in*.png "$DIR/bad.png" -o "$DIR/out/%s.png" 2>"$DIR/err" || status=$?
  if [ "$status" -ne 1 ] || grep -q ThreadSanitizer "$DIR/err"; then
    echo "effects $args: exit $status"; cat "$DIR/err"; exit 1
  fi
done
for ext in png jpg webp; do
  "$EFFECTS" blur "$DIR/large0.png" "$DIR/one.$ext" 2>"$DIR/err" || { cat "$DIR/err"; exit 1; }
  "$EFFECTS" rotate-left "$DIR/one.$ext" "$DIR/again.$ext" 2>"$DIR/err" || { cat "$DIR/err"; exit 1; }
  "$EFFECTS" invert -j 6 "$DIR"/large*.png -o "$DIR/out/%s.$ext" 2>"$DIR/err" ||
    { cat "$DIR/err"; exit 1; }
done
# Streamed in bands: the decoder's thread beside the operation's bands and the row writers'
# threads, alone, in a batch, and from a pipe.
for args in "blur --radius 3" "rough-blur --size 9x7 --radius 2" "noise --seed 5" "rotate-custom --angle 21"; do
  for ext in png jpg tif; do
    # shellcheck disable=SC2086
    EFFECTS_TESTING_BAND_ROWS=37 "$EFFECTS" $args "$DIR/large0.png" "$DIR/streamed.$ext" \
      2>"$DIR/err" || { cat "$DIR/err"; exit 1; }
  done
  # shellcheck disable=SC2086
  EFFECTS_TESTING_BAND_ROWS=37 "$EFFECTS" $args -j 3 "$DIR"/large*.png -o "$DIR/out/s-%s.jpg" \
    2>"$DIR/err" || { cat "$DIR/err"; exit 1; }
done
# shellcheck disable=SC2002
cat "$DIR/large1.png" | "$EFFECTS" sharpen --radius 4 - "$DIR/piped.png" 2>"$DIR/err" ||
  { cat "$DIR/err"; exit 1; }
EFFECTS_TESTING_BAND_ROWS=37 "$EFFECTS" separate --prefix "$DIR/ch" "$DIR/large0.png" 2>"$DIR/err" &&
  EFFECTS_TESTING_BAND_ROWS=37 "$EFFECTS" assemble --prefix "$DIR/ch" "$DIR/joined.png" 2>>"$DIR/err" ||
  { cat "$DIR/err"; exit 1; }
echo "batch and streamed runs: no race reported"
