#!/usr/bin/env bash
# Usage: [BUILD=build] [JOBS=$(nproc)] scripts/build-types.sh [cmake -D options...]
#
# Configures and builds the whole native tree (library, Effects::io, the tool, the tests,
# the benchmarks, the demo and the Python module) in every CMake build type, Debug, Release,
# RelWithDebInfo and MinSizeRel, with GCC (g++) and with clang 14 (clang++-14), into
# $BUILD-gcc-Debug ... $BUILD-clang-MinSizeRel. Run it before a release: everything builds
# with -Werror, and each type optimises differently, so a warning the everyday
# RelWithDebInfo build never sees can stop another. Options after the script's name go to
# every configure. Every combination is built; the exit status is 1 when any failed, and
# the failed ones are listed at the end.
set -euo pipefail

cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
JOBS=${JOBS:-$(nproc)}

compilers=(gcc clang)
types=(Debug Release RelWithDebInfo MinSizeRel)
failed=()

for compiler in "${compilers[@]}"; do
    case $compiler in
        gcc) cc=gcc cxx=g++ ;;
        clang) cc=clang-14 cxx=clang++-14 ;;
    esac
    if ! cxx_path=$(command -v "$cxx"); then
        echo "build-types.sh: $cxx not found (scripts/install-deps.sh installs it)" >&2
        exit 1
    fi
    for type in "${types[@]}"; do
        dir=$BUILD-$compiler-$type
        echo "== $dir"
        # The compiler named in the cache too, so that a directory configured before with
        # another one is switched rather than silently kept.
        if CC=$cc CXX=$cxx cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$type" \
            -DCMAKE_CXX_COMPILER="$cxx_path" "$@" && cmake --build "$dir" -j "$JOBS"; then
            :
        else
            failed+=("$dir")
        fi
    done
done

if ((${#failed[@]})); then
    echo "build-types.sh: failed: ${failed[*]}" >&2
    exit 1
fi
echo "build-types.sh: all ${#compilers[@]}x${#types[@]} builds passed"
