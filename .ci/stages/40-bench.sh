#!/usr/bin/env bash
# Builds the benchmark with its peers and runs every operation once on small
# sizes: a smoke test that the benchmark builds, that every system gives
# sound results and that the summary reads the run. No timing is asserted.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/deps.sh libbenchmark-dev libcjson-dev libmsgpack-dev rapidjson-dev libboost-dev
cmake -S . -B build/bench-smoke -G Ninja -DCMAKE_BUILD_TYPE=Release -DVODOV32_BENCH=ON \
  -DVODOV32_TESTS=OFF -DVODOV32_EXAMPLES=OFF -DVODOV32_TOOLS=OFF -DVODOV32_WERROR=ON >/dev/null
cmake --build build/bench-smoke --target vodov32_bench vodov32_bench_summary vodov32_bench_kept
build/bench-smoke/bench/vodov32_bench --smoke --benchmark_color=false \
  --benchmark_out=build/bench-smoke/smoke.json --benchmark_out_format=json
build/bench-smoke/bench/vodov32_bench_summary build/bench-smoke/smoke.json >build/bench-smoke/smoke.md
grep -q '^## Every target' build/bench-smoke/smoke.md
if grep -q '^## Benchmarks that reported an error' build/bench-smoke/smoke.md; then
  sed -n '/^## Benchmarks that reported an error/,$p' build/bench-smoke/smoke.md >&2
  exit 1
fi
