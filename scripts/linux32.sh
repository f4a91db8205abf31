#!/usr/bin/env bash
# Builds the library, its programs and the whole test suite for 32-bit Linux
# (-m32: 32-bit pointers, 32-bit long) and runs the suite. GoogleTest is built
# with -m32 from the sources Debian ships, since its packaged libraries are
# 64-bit only.
# Usage: scripts/linux32.sh [build type], default RelWithDebInfo.
# Build directory: build/linux32 (GoogleTest in build/linux32/gtest*).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build_type=${1:-RelWithDebInfo}
bash scripts/deps.sh g++-multilib googletest

build=$root/build/linux32
gtest_prefix=$build/gtest-install
if [ ! -f "$gtest_prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "== GoogleTest for -m32"
  cmake -S /usr/src/googletest -B "$build/gtest-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 -DCMAKE_INSTALL_PREFIX="$gtest_prefix" >/dev/null
  cmake --build "$build/gtest-build"
  cmake --install "$build/gtest-build" >/dev/null
fi

echo "== vodov32 for -m32 ($build_type)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" \
      -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 -DCMAKE_PREFIX_PATH="$gtest_prefix" -DVODOV32_WERROR=ON >/dev/null
cmake --build "$build"

# The library and the test program really are 32-bit.
for file in "$build"/libvodov32.so "$build"/tests/vodov32_tests; do
  class=$(readelf -h "$file" | awk '/Class:/{print $2}')
  [ "$class" = ELF32 ] || { echo "$file is $class, not ELF32" >&2; exit 1; }
done

echo "== the test suite, 32-bit"
ctest --test-dir "$build" --output-on-failure --timeout 300 -j "$(nproc)"
