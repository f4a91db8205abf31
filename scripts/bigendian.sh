#!/usr/bin/env bash
# Cross-builds the library, its programs and the whole test suite for a
# big-endian machine (64-bit IBM Z, s390x) with Debian's cross toolchain, and
# runs the suite there under qemu's user-mode emulator through ctest. The
# stream tests that compare exact bytes run unchanged: a stream written there
# must be the one written on a little-endian host. GoogleTest is built for the
# target from the sources Debian ships.
# Usage: scripts/bigendian.sh [build type], default RelWithDebInfo.
# Build directories: build/gtest-s390x (GoogleTest), build/s390x (the rest).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build_type=${1:-RelWithDebInfo}
bash scripts/deps.sh g++-s390x-linux-gnu qemu-user googletest

toolchain=$root/cmake/s390x-linux-gnu.cmake
gtest_build=$root/build/gtest-s390x
gtest_prefix=$gtest_build/install
bash scripts/cross_gtest.sh "$toolchain" "$gtest_build" s390x-linux-gnu

build=$root/build/s390x
echo "== vodov32 for s390x ($build_type)"
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE="$build_type" \
      -DCMAKE_PREFIX_PATH="$gtest_prefix" -DVODOV32_WERROR=ON >/dev/null
cmake --build "$build"

# The library and the test program really are big-endian s390x programs.
for file in "$build"/libvodov32.so "$build"/tests/vodov32_tests; do
  machine=$(readelf -h "$file" | awk -F': *' '/Machine:/{print $2}')
  data=$(readelf -h "$file" | awk -F': *' '/Data:/{print $2}')
  case "$machine/$data" in
    *S/390*/*big\ endian*) ;;
    *) echo "$file is $machine, $data: not a big-endian s390x file" >&2; exit 1 ;;
  esac
done

echo "== the test suite on s390x, under qemu"
ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$(nproc)"
