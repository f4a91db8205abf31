#!/usr/bin/env bash
# Builds and installs GoogleTest from Debian's sources for a cross toolchain:
#   bash scripts/cross_gtest.sh TOOLCHAIN_FILE BUILD_DIR NAME
# The installed tree is BUILD_DIR/install (give it to CMake as
# CMAKE_PREFIX_PATH). It is built again only when missing or older than the
# toolchain file. NAME is the target as the progress line shows it.
set -euo pipefail
toolchain=$1 gtest_build=$2 name=$3
gtest_prefix=$gtest_build/install
if [ ! -f "$gtest_prefix/lib/cmake/GTest/GTestConfig.cmake" ] || [ "$toolchain" -nt "$gtest_prefix" ]; then
  echo "== GoogleTest for $name"
  cmake -S /usr/src/googletest -B "$gtest_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest_prefix" >/dev/null
  cmake --build "$gtest_build"
  cmake --install "$gtest_build" >/dev/null
  touch "$gtest_prefix"
fi
