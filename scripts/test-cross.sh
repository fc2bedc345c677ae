#!/usr/bin/env bash
# The library and its unit tests built for ARM64 (aarch64) and big-endian s390x with Debian's
# cross compilers, and the suite run under qemu user emulation. Usage: test-cross.sh BUILD JOBS
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
JOBS=${2:-$(nproc)}
scripts/install-deps.sh
# The top of the sources: the first CMakeLists.txt the package lists (awk reads to the end,
# so that dpkg is not cut off).
GTEST_SOURCE=$(dirname "$(dpkg -L googletest | awk '/\/CMakeLists\.txt$/ && !f { print; f = 1 }')")
for target in aarch64 s390x; do
  echo "== $target"
  # The library at -O3 as always, the tests at -O1 and without debug information: that
  # takes a good part off the compile and costs the emulated run little. GoogleTest's own
  # CMake looks for an interpreter it never uses here; Debian's is the one to find.
  cmake -S . -B "$BUILD-$target" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG" \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/$target-linux-gnu.cmake" \
    -DEFFECTS_GTEST_SOURCE="$GTEST_SOURCE" -DPython_EXECUTABLE=/usr/bin/python3 \
    -DEFFECTS_BUILD_DEMO=OFF -DEFFECTS_BUILD_TOOLS=OFF -DEFFECTS_BUILD_BENCH=OFF \
    -DEFFECTS_BUILD_IO=OFF -DEFFECTS_BUILD_PYTHON=OFF >/dev/null
  cmake --build "$BUILD-$target" -j "$JOBS"
  ctest --test-dir "$BUILD-$target" --output-on-failure -j "$JOBS"
done
