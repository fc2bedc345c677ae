#!/usr/bin/env bash
# One run of the browser comparison: blur r5, invert and rotate-custom 30° on a 4000 x 3000
# picture, in chromium's WebAssembly (the playground page) and natively (the tool's own
# --timings, single thread; the library is built at -O3 in every build type but Debug),
# medians of REPEATS runs each.
# Usage: bench/web/run.sh [REPEATS]   (after make test, which builds the tool and the page)
set -euo pipefail
cd "$(dirname "$0")/../.."
repeats=${1:-7}
tool=${TOOL:-build/tools/effects/effects}
work=build/web-bench
mkdir -p "$work"
[ -x "$tool" ] || { echo "no $tool: run make" >&2; exit 1; }
[ -f web/effects-web.wasm ] || { echo "no web/effects-web.wasm: run make web" >&2; exit 1; }
scripts/npm-install.sh tests/web
picture=$work/picture.png
[ -f "$picture" ] || /usr/bin/python3 -c "
import random, sys
from PIL import Image
Image.frombytes('RGB', (4000, 3000), random.Random(21).randbytes(4000 * 3000 * 3)).save(sys.argv[1], compress_level=1)
" "$picture"

cases=("blur radius=5" "invert" "rotate-custom angle=30")
declare -A native
for c in "${cases[@]}"; do
  read -r name rest <<< "$c"
  args=()
  for o in $rest; do args+=("--${o%%=*}" "${o#*=}"); done
  times=()
  for ((i = 0; i < repeats; i++)); do
    t=$("$tool" "$name" "${args[@]}" --timings --compression 0 "$picture" "$work/out.png" 2>&1 |
        sed -n 's/.*operation \([0-9.]*\) ms.*/\1/p')
    times+=("$t")
  done
  native[$c]=$(printf '%s\n' "${times[@]}" | sort -g | sed -n "$(( (repeats + 1) / 2 ))p")
done

echo "| operation (4000 x 3000) | native, ms | WebAssembly in chromium, ms | ratio |"
echo "|---|---:|---:|---:|"
node bench/web/browser_bench.mjs web "$(realpath "$picture")" "$repeats" "${cases[@]}" |
  while IFS=$'\t' read -r c wasm; do
    awk -v c="$c" -v n="${native[$c]}" -v w="$wasm" \
      'BEGIN { printf "| %s | %.1f | %.1f | %.2f |\n", c, n, w, w / n }'
  done
