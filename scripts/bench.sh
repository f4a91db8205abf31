#!/usr/bin/env bash
# Builds the benchmark against the peers (Release, in build/bench) and runs it.
# Run as root, it first installs Google Benchmark and the peers' Debian
# packages where missing; otherwise it builds with whatever peers are there
# and the benchmark says which it skipped. Arguments go to the benchmark
# (see --help); the result tables are also written to build/bench/results.md.
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(libbenchmark-dev libcjson-dev libmsgpack-dev rapidjson-dev libboost-dev)
if [ "$(id -u)" -eq 0 ]; then
  bash scripts/deps.sh "${packages[@]}"
else
  bash scripts/deps.sh
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
      echo "not installed (run as root to install): $p" >&2
  done
fi
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVODOV32_BENCH=ON \
  -DVODOV32_TESTS=OFF -DVODOV32_EXAMPLES=OFF -DVODOV32_TOOLS=OFF >/dev/null
cmake --build build/bench --target vodov32_bench
exec build/bench/bench/vodov32_bench --table=build/bench/results.md "$@"
