#!/usr/bin/env bash
# Builds the benchmark with its peers and runs every operation once on small
# sizes: a smoke test that the benchmark builds and that every system gives
# sound results. No timing is asserted.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/deps.sh libbenchmark-dev libcjson-dev libmsgpack-dev rapidjson-dev libboost-dev
cmake -S . -B build/bench-smoke -G Ninja -DCMAKE_BUILD_TYPE=Release -DVODOV32_BENCH=ON \
  -DVODOV32_TESTS=OFF -DVODOV32_EXAMPLES=OFF -DVODOV32_TOOLS=OFF -DVODOV32_WERROR=ON >/dev/null
cmake --build build/bench-smoke --target vodov32_bench
build/bench-smoke/bench/vodov32_bench --smoke --benchmark_color=false
