#!/usr/bin/env bash
# Builds the benchmark against the peers (Release, in build/bench) and runs it.
# Run as root, it first installs Google Benchmark and the peers' Debian
# packages where missing; otherwise it builds with whatever peers are there
# and the benchmark says which it skipped. Arguments go to the benchmark
# (see --help). The run's JSON output is kept in build/bench/run.json and the
# tables made from it (every target, the memory figures, every workload) are
# printed and written to build/bench/results.md, and its chart drawn (below).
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
cmake --build build/bench --target vodov32_bench vodov32_bench_summary
for arg in "$@"; do
  case "$arg" in --help | -h | --benchmark_list_tests*) exec build/bench/bench/vodov32_bench "$@" ;; esac
done
# Both outputs are written beside their final names and moved there only when
# complete, so that a failed run leaves the previous ones as they were.
# A run in which a benchmark reported an error still gets its tables (they
# list the errors), and the script then fails.
out=build/bench
status=0
build/bench/bench/vodov32_bench --benchmark_out="$out/run.json.part" --benchmark_out_format=json "$@" || status=$?
[ -s "$out/run.json.part" ] || exit $((status == 0 ? 1 : status))
mv "$out/run.json.part" "$out/run.json"
build/bench/bench/vodov32_bench_summary "$out/run.json" >"$out/results.md.part"
mv "$out/results.md.part" "$out/results.md"
echo
cat "$out/results.md"
# The chart of the run, build/bench/chart.svg (VODOV32_CHART names another
# file, from the repository's root: docs/performance.svg for the page's);
# VODOV32_PAGE names a page (docs/performance.md) whose table of the chart's
# figures is written from the same run. Without gnuplot, a message and no
# chart (the table is still written); without python3, neither.
if [ "$(id -u)" -eq 0 ]; then
  bash scripts/deps.sh python3 gnuplot-nox || echo "chart: python3 or gnuplot-nox could not be installed"
fi
if command -v python3 >/dev/null; then
  python3 bench/chart.py "$out/run.json" "${VODOV32_CHART:-$out/chart.svg}" ${VODOV32_PAGE:+"$VODOV32_PAGE"} ||
    status=1
else
  echo "chart: python3 is not installed: no chart drawn"
fi
exit "$status"
