#!/usr/bin/env bash
# Every benchmark script once, at its smallest: the figures mean nothing, but whatever the
# scripts run and import is then known to be there (the dependency audit traces this).
# Usage: scripts/bench-scripts.sh BUILD   (after make build web)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tool=$build/tools/effects/effects
log=$build/bench-scripts.log
: > "$log"
try() {
  echo "== $*" >> "$log"
  "$@" >> "$log" 2>&1 || { echo "bench-scripts: '$*' failed:" >&2; tail -n 30 "$log" >&2; exit 1; }
}
try env PYTHONPATH="$build/python/package" bench/python_bench.py --quick --runs 1
try bench/whole_commands.py --effects "$tool" --quick
try bench/large_pictures.py --effects "$tool" --smallest
try bench/input_limits.py "$tool"
try bench/hostile_files.py "$tool" --quick
try tools/effects/bench-refusals.py "$tool" 1
try tools/effects/bench-split.sh "$tool" 1
try env TOOL="$tool" bench/web/run.sh 1
if [ -x "$build/bench/sizes_bench" ]; then
  try sh -c "'$build/bench/sizes_bench' --benchmark_filter='^(Invert|Contrast)/.*/1000/' \
    --benchmark_min_time=0.01 --benchmark_format=json > '$build/sizes-quick.json'"
  try bench/performance_tables.py sizes "$build/sizes-quick.json"
fi
echo "bench-scripts: every script ran (output in $log)"
