#!/usr/bin/env bash
# The build a user runs: "cmake -S . -B b -DCMAKE_BUILD_TYPE=Release &&
# cmake --build b" of the whole tree, tests included, with GCC and with clang,
# here with VODOV32_WERROR=ON so that any warning a user would see fails the
# stage; both suites are then run. Last, a configure that cannot find
# GoogleTest must say so in one line, and the rest of the tree still builds
# and its remaining tests pass.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/deps.sh
command -v clang++ >/dev/null || bash scripts/deps.sh clang

jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
# ctest's output only when it fails: the last line (the summary) otherwise.
run_suite() {
  ctest --test-dir "$1" --output-on-failure -j "$jobs" >"$1.ctest.log" 2>&1 || { cat "$1.ctest.log"; exit 1; }
  grep 'tests passed' "$1.ctest.log"
}
for compiler in gcc:g++ clang:clang++; do
  build=build/plain-${compiler%%:*}
  echo "-- plain Release build with ${compiler#*:}"
  rm -rf "$build"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVODOV32_WERROR=ON \
    -DCMAKE_C_COMPILER="${compiler%%:*}" -DCMAKE_CXX_COMPILER="${compiler#*:}" >/dev/null
  cmake --build "$build" -j "$jobs" >"$build.log" 2>&1 || { cat "$build.log"; exit 1; }
  [ -x "$build/tests/vodov32_tests" ] || { echo "$build: the test program was not built" >&2; exit 1; }
  run_suite "$build"
done

echo "-- plain Release build without GoogleTest"
build=build/plain-nogtest
rm -rf "$build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVODOV32_WERROR=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$build.log" 2>&1 || { cat "$build.log"; exit 1; }
notice='vodov32: GoogleTest not found, the test programs in tests/ are skipped'
[ "$(grep -c "$notice" "$build.log")" -eq 1 ] ||
  { cat "$build.log"; echo "no single line saying that the test programs are skipped" >&2; exit 1; }
grep "$notice" "$build.log"
cmake --build "$build" -j "$jobs" >/dev/null
[ ! -e "$build/tests/vodov32_tests" ] || { echo "a test program was built without GoogleTest" >&2; exit 1; }
run_suite "$build"
