#!/usr/bin/env bash
# The browser test: installs the pinned puppeteer-core, then drives Debian's chromium through
# the page in web/ (browser_test.mjs). Keeps the page's screenshot as WORK/playground.png.
# Usage: tests/web/run.sh TOOL WORK
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=$(realpath "$1") work=$2
if [ ! -f "$root/web/effects-web.wasm" ]; then
  echo "skipped: web/effects-web.wasm is missing (make web builds it)"
  exit 77
fi
"$root/scripts/npm-install.sh" "$here"
rm -rf "$work" && mkdir -p "$work"
node "$here/browser_test.mjs" "$root/web" "$tool" "$work"
echo "screenshot: $work/playground.png"
