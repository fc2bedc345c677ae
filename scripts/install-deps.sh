#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the tool and the demo need,
# skipping what is already there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev zlib1g-dev libturbojpeg0-dev libjpeg62-turbo-dev libwebp-dev libtiff-dev libgif-dev
  libimage-exiftool-perl libjpeg-turbo-progs jpeginfo
  libsdl2-dev
  python3 python3-pil python3-numpy imagemagick
  python3-dev python3-pybind11 python3-pytest python3-setuptools python3-venv
  python3-dask python3-distributed
  xvfb x11-apps x11-utils xdotool
  clang-14 libclang-rt-14-dev util-linux
  emscripten node-acorn chromium nodejs
  libopencv-dev
)
# npm comes with some builds of nodejs (NodeSource's); Debian's own is a package of its own.
if ! command -v npm > /dev/null; then packages+=(npm); fi
if [ "${EFFECTS_WITH_OPENCV:-0}" = 1 ]; then
  packages+=(python3-opencv python3-scipy python3-zarr python3-psutil)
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
