#!/usr/bin/env bash
# `make web`: the library and the page's module built to WebAssembly with Debian's
# emscripten, then copied beside the page in web/ (where `python3 -m http.server` serves it).
# Usage: scripts/build-web.sh WEB_BUILD JOBS
set -euo pipefail
cd "$(dirname "$0")/.."
web=$1 jobs=${2:-$(nproc)}

# emscripten's commands are Python programs started as `python3` from the PATH, which may
# find an interpreter without Debian's modules; they get Debian's own.
export EMSDK_PYTHON=${EMSDK_PYTHON:-/usr/bin/python3}
# em++ runs JavaScript that needs Debian's acorn module.
NODE_PATH=$(dirname "$(dpkg -L node-acorn | grep -m1 '/node_modules/acorn$\|/nodejs/acorn$')")
export NODE_PATH
# SIMD128: the library's SSE2 row loops compile into it through emscripten's SSE2 header,
# and the compiler vectorises the portable ones; exceptions carry the library's and the
# parser's errors to the page.
mkdir -p "$web"
emcmake cmake -S . -B "$web" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS="-msimd128 -msse2 -fexceptions" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="node;--no-experimental-fetch" > "$web/configure.log" ||
  { cat "$web/configure.log"; exit 1; }
cmake --build "$web" --target effects-web -j "$jobs"
cp "$web/web/effects-web.js" "$web/web/effects-web.wasm" web/
echo "web/: serve with 'cd web && python3 -m http.server' and open http://localhost:8000/"
