#!/usr/bin/env bash
# Installs a folder's npm packages as its package-lock.json pins them, unless that very
# lock file was installed already. puppeteer-core downloads no browser: the tests drive
# Debian's chromium.
set -euo pipefail
dir=$1
if cmp -s "$dir/package-lock.json" "$dir/node_modules/.installed-lock.json"; then exit 0; fi
(cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
cp "$dir/package-lock.json" "$dir/node_modules/.installed-lock.json"
