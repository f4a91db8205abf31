#!/usr/bin/env bash
# Cross-builds the 32-bit Windows DLL (vodov32.dll and its import library)
# with Debian's mingw-w64 toolchain, and runs the whole test suite against it
# under Wine: the GoogleTest program and the C header program as Windows
# programs, and the check of the DLL's export and import tables.
# GoogleTest is built for the target from the sources Debian ships.
# Usage: scripts/windows.sh [build type], default RelWithDebInfo.
# Build directories: build/gtest-win32 (GoogleTest), build/win32 (the rest,
# programs and the DLL in build/win32/bin, the Wine prefix in build/win32/wine).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build_type=${1:-RelWithDebInfo}

# Wine's 32-bit loader comes from the i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  if [ "$(id -u)" -eq 0 ]; then dpkg --add-architecture i386; fi
fi
bash scripts/deps.sh g++-mingw-w64-i686 binutils-mingw-w64-i686 googletest wine wine32:i386

toolchain=$root/cmake/mingw-i686.cmake
gtest_build=$root/build/gtest-win32
gtest_prefix=$gtest_build/install
bash scripts/cross_gtest.sh "$toolchain" "$gtest_build" i686-w64-mingw32

build=$root/build/win32
echo "== vodov32.dll ($build_type)"
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE="$build_type" \
      -DCMAKE_PREFIX_PATH="$gtest_prefix" -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$build/bin" \
      -DCMAKE_CROSSCOMPILING_EMULATOR=wine -DVODOV32_WERROR=ON >/dev/null
cmake --build "$build"

# A prefix of our own, made once; no Mono or Gecko installer, no debug noise.
export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win32
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== Wine prefix"
  wineboot --init >/dev/null 2>&1
fi

# One Wine server for the whole run, started outside ctest: a server (and the
# prefix's system processes) started by a test would hold ctest's output pipe
# open for seconds after each test. It ends 5 s after its last program.
wineserver -p5 </dev/null >/dev/null 2>&1 || true
wine cmd /c exit </dev/null >/dev/null 2>&1

# One test at a time: the runtime's tmpfile() names its files after the tick
# count, and programs started together under Wine then collide on them.
echo "== the test suite under Wine"
status=0
ctest --test-dir "$build" --output-on-failure --timeout 300 -j 1 || status=$?
echo "== the example program under Wine"
wine "$build/bin/typical_road.exe" || status=1
# Nothing of ours outlives the script: wait for the server to end.
wineserver -w || true
exit $status
