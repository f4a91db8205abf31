#!/usr/bin/env bash
# The whole suite built for big-endian s390x and run under qemu; then a
# cross-build configured without a GoogleTest for the target must say in one
# line that the test programs are skipped.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/cross_suite.sh s390x

echo "-- cross-build without GoogleTest"
probe=build/s390x-nogtest
rm -rf "$probe"
cmake -S . -B "$probe" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/s390x-linux-gnu.cmake" \
  -DCMAKE_BUILD_TYPE=Release >"$probe.log" 2>&1 || { cat "$probe.log"; exit 1; }
notice='vodov32: GoogleTest not found, the test programs in tests/ are skipped'
[ "$(grep -c "$notice" "$probe.log")" -eq 1 ] ||
  { cat "$probe.log"; echo "no single line saying that the test programs are skipped" >&2; exit 1; }
grep "$notice" "$probe.log"
