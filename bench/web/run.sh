#!/usr/bin/env bash
# One run of the browser comparison on a 4000 x 3000 picture of random bytes: each case in
# chromium's WebAssembly (the playground page) and natively (the tool's own --timings, the
# library at -O3 in every build type but Debug), medians of REPEATS runs each (in the
# browser after one run more, which the engine's optimising compiler needs first). The tool
# uses every core its affinity mask allows, and the page's module one thread: the tool runs
# under `taskset -c $NATIVE_CPU` (one core, so one thread), chromium under
# `taskset -c $BROWSER_CPUS` (its worker computes on one, the rest serve its other
# processes), so that neither takes the other's core; on a shared machine name idle ones.
# Usage: bench/web/run.sh [REPEATS]   (after make test, which builds the tool and the page)
#   CASES='blur radius=5;invert' picks the cases (default: the list below).
set -euo pipefail
cd "$(dirname "$0")/../.."
repeats=${1:-7}
tool=${TOOL:-build/tools/effects/effects}
work=${WORK:-build/web-bench}
# By default the last core the process may use for the tool, up to four others for chromium.
read -r default_native default_browser < <(/usr/bin/python3 -c "
import os
c = sorted(os.sched_getaffinity(0))
print(c[-1], ','.join(map(str, c[-5:-1] or c)))")
native_cpu=${NATIVE_CPU:-$default_native}
browser_cpus=${BROWSER_CPUS:-$default_browser}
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

# Every operation the page offers, with its own options set where it has no default.
default_cases="blur radius=5;sharpen radius=5;pixelate size=8;rough-blur size=8 radius=2"
default_cases+=";invert;fill pixel=10203040;increase increment=20;contrast increment=40"
default_cases+=";saturation factor=200;solorize factor=128;posterize factor=64"
default_cases+=";noise factor=32 seed=7;change channel=r min=0 max=100 pixel=10203040"
default_cases+=";change-range min=0 max=100 pixel=10203040"
default_cases+=";rotate;rotate-left;rotate-right;mirror;rotate-and-mirror"
default_cases+=";rotate-custom angle=30"
IFS=';' read -r -a cases <<< "${CASES:-$default_cases}"

echo "processor: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)" \
  "(family $(sed -n 's/^cpu family[[:space:]]*: //p' /proc/cpuinfo | head -n 1)" \
  "model $(sed -n 's/^model[[:space:]]*: //p' /proc/cpuinfo | head -n 1)), $(nproc) cores;" \
  "load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "browser: $(chromium --version 2>/dev/null | head -n 1); node $(node --version)"
echo "module: built by $(EMSDK_PYTHON=/usr/bin/python3 emcc --version 2>/dev/null | head -n 1 | sed 's/ (Emscripten.*replacement + linker emulating GNU ld)//') (scripts/build-web.sh)"
echo "native: $tool under taskset -c $native_cpu; chromium under taskset -c $browser_cpus"

declare -A native
for c in "${cases[@]}"; do
  read -r name rest <<< "$c"
  args=()
  for o in $rest; do args+=("--${o%%=*}" "${o#*=}"); done
  times=()
  for ((i = 0; i < repeats; i++)); do
    t=$(taskset -c "$native_cpu" "$tool" "$name" "${args[@]}" --timings --compression 0 \
          "$picture" "$work/out.png" 2>&1 | sed -n 's/.*operation \([0-9.]*\) ms.*/\1/p')
    [ -n "$t" ] || { echo "$c: the tool gave no operation time" >&2; exit 1; }
    times+=("$t")
  done
  native[$c]=$(printf '%s\n' "${times[@]}" | sort -g | sed -n "$(( (repeats + 1) / 2 ))p")
done

echo "| operation (4000 x 3000) | native, one thread, ms | WebAssembly in chromium, ms | ratio |"
echo "|---|---:|---:|---:|"
taskset -c "$browser_cpus" node bench/web/browser_bench.mjs web "$(realpath "$picture")" \
  "$repeats" "${cases[@]}" |
  while IFS=$'\t' read -r c wasm; do
    awk -v c="$c" -v n="${native[$c]}" -v w="$wasm" \
      'BEGIN { printf "| %s | %.1f | %.1f | %.2f |\n", c, n, w, w / n }'
  done
