#!/usr/bin/env bash
# Builds the library, its programs and the whole test suite for another
# target and runs the suite there, through ctest:
#   windows  the 32-bit Windows DLL (vodov32.dll and its import library),
#            cross-built with Debian's mingw-w64 and run under Wine, the
#            check of the DLL's export and import tables included;
#   linux32  32-bit Linux (-m32: 32-bit pointers, 32-bit long);
#   s390x    big-endian 64-bit IBM Z, cross-built with Debian's toolchain and
#            run under qemu's user-mode emulator. The stream tests that
#            compare exact bytes run unchanged: a stream written there must
#            be the one written on a little-endian host.
# GoogleTest is built for the target from the sources Debian ships (its
# packaged libraries are for the host only). Each step is the same for all
# three; what differs is in the table of settings below.
# Usage: scripts/cross_suite.sh windows|linux32|s390x [build type], default
# RelWithDebInfo. Build directories: build/gtest-ARCH (GoogleTest) and
# build/ARCH (the rest; on Windows the programs and the DLL in bin/, the Wine
# prefix in wine/), ARCH being win32, linux32 or s390x.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
arch=${1:-}
build_type=${2:-RelWithDebInfo}

# ---- the settings of each target ----
configure=()  # CMake arguments of both builds
case "$arch" in
  windows)
    name=win32 target=i686-w64-mingw32
    configure=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake")
    packages=(g++-mingw-w64-i686 binutils-mingw-w64-i686 googletest wine wine32:i386)
    # One test at a time: the runtime's tmpfile() names its files after the
    # tick count, and programs started together under Wine then collide.
    jobs=1 timeout=300
    ;;
  linux32)
    name=linux32 target="i686 (-m32)"
    configure=(-DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32)
    packages=(g++-multilib googletest)
    jobs=$(nproc) timeout=300
    ;;
  s390x)
    name=s390x target=s390x-linux-gnu
    configure=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/s390x-linux-gnu.cmake")
    packages=(g++-s390x-linux-gnu qemu-user googletest)
    jobs=$(nproc) timeout=600
    ;;
  *)
    echo "usage: scripts/cross_suite.sh windows|linux32|s390x [build type]" >&2
    exit 2
    ;;
esac
build=$root/build/$name
gtest_build=$root/build/gtest-$name
gtest_prefix=$gtest_build/install

# The file (library or program) is one of this target's: its ELF header says so.
check_elf() {
  local header
  header=$(readelf -h "$1")
  case "$arch" in
    linux32)
      grep -q 'Class: *ELF32' <<<"$header" || { echo "$1 is not an ELF32 file" >&2; exit 1; } ;;
    s390x)
      grep -q 'Machine: *IBM S/390' <<<"$header" && grep -q 'Data: .*big endian' <<<"$header" ||
        { echo "$1 is not a big-endian s390x file" >&2; exit 1; } ;;
  esac
}

# ---- the machine ----
if [ "$arch" = windows ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  # Wine's 32-bit loader comes from the i386 architecture.
  if [ "$(id -u)" -eq 0 ]; then dpkg --add-architecture i386; fi
fi
bash scripts/deps.sh "${packages[@]}"

# ---- GoogleTest for the target, built again only when missing or older
# than the target's settings (its toolchain file, or this script) ----
settings=$root/scripts/cross_suite.sh
for arg in "${configure[@]}"; do
  case "$arg" in -DCMAKE_TOOLCHAIN_FILE=*) settings=${arg#*=} ;; esac
done
if [ ! -f "$gtest_prefix/lib/cmake/GTest/GTestConfig.cmake" ] || [ "$settings" -nt "$gtest_prefix" ]; then
  echo "== GoogleTest for $target"
  cmake -S /usr/src/googletest -B "$gtest_build" -G Ninja "${configure[@]}" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$gtest_prefix" >/dev/null
  cmake --build "$gtest_build"
  cmake --install "$gtest_build" >/dev/null
  touch "$gtest_prefix"
fi

# ---- the library, its programs and the suite ----
echo "== vodov32 for $name ($build_type)"
extra=()
if [ "$arch" = windows ]; then
  extra=(-DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$build/bin" -DCMAKE_CROSSCOMPILING_EMULATOR=wine)
fi
cmake -S . -B "$build" -G Ninja "${configure[@]}" "${extra[@]}" -DCMAKE_BUILD_TYPE="$build_type" \
      -DCMAKE_PREFIX_PATH="$gtest_prefix" -DVODOV32_WERROR=ON >/dev/null
cmake --build "$build"
if [ "$arch" != windows ]; then
  check_elf "$build/libvodov32.so"
  check_elf "$build/tests/vodov32_tests"
fi

if [ "$arch" = windows ]; then
  # A prefix of our own, made once; no Mono or Gecko installer, no debug noise.
  export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEARCH=win32
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "== Wine prefix"
    wineboot --init >/dev/null 2>&1
  fi
  # One Wine server for the whole run, started outside ctest: a server (and
  # the prefix's system processes) started by a test would hold ctest's
  # output pipe open for seconds after each test. The server that made the
  # prefix must be gone first, or the persistent one cannot start and the
  # suite falls back to a server per test. It outlives gaps of up to 30 s
  # between programs (tests that run no Windows program) and is stopped at
  # the end.
  wineserver -w </dev/null >/dev/null 2>&1 || true
  wineserver -p30 </dev/null >/dev/null 2>&1 || true
  wine cmd /c exit </dev/null >/dev/null 2>&1
fi

echo "== the test suite for $name"
status=0
ctest --test-dir "$build" --output-on-failure --timeout "$timeout" -j "$jobs" || status=$?
if [ "$arch" = windows ]; then
  echo "== the example program under Wine"
  wine "$build/bin/typical_road.exe" || status=1
  # Nothing of ours outlives the script: stop the server and wait for it.
  wineserver -k </dev/null >/dev/null 2>&1 || true
  wineserver -w || true
fi
exit $status
