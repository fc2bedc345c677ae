#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests, the tool, the demo, the browser
# playground, the cross tests, the benchmarks and their scripts need, skipping what is
# already there. One list for all of them, so a fresh machine runs every make target.
#   scripts/install-deps.sh          install what is missing
#   scripts/install-deps.sh --list   print the list (the dependency audit reads it)
set -euo pipefail

packages=(
  # The build and its tests
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev googletest
  # Effects::io and the tool; the programs the tests compare files with
  libpng-dev zlib1g-dev libturbojpeg0-dev libjpeg62-turbo-dev libwebp-dev libtiff-dev libgif-dev
  libheif-dev libjxl-dev
  libimage-exiftool-perl libjpeg-turbo-progs jpeginfo imagemagick libvips-tools
  libheif-examples libjxl-tools libavif-bin
  # The demo window, headless
  libsdl2-dev xvfb x11-apps x11-utils xdotool
  # The Python package, its tests and Dask
  python3 python3-pil python3-numpy
  python3-dev python3-pybind11 python3-pytest python3-setuptools python3-venv
  python3-dask python3-distributed
  # The sanitizer and fuzzer builds
  clang-14 libclang-rt-14-dev util-linux
  # The browser playground and its test
  emscripten node-acorn chromium nodejs
  # ARM64 and big-endian s390x under qemu (make test-cross)
  g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user
  # The benchmarks' peers (make bench, bench/*.py)
  libopencv-dev python3-opencv python3-scipy python3-zarr python3-psutil
)
# npm comes with some builds of nodejs (NodeSource's); Debian's own is a package of its own.
if ! command -v npm > /dev/null; then packages+=(npm); fi

if [ "${1:-}" = --list ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
