#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs a campaign of each: the stream
# reader, the text reader (from memory) and call sequences on two blobs.
#
# Usage: bash scripts/fuzz.sh [option ...]
#   --seconds N     stop each target after N seconds (default 60, unless --runs is given)
#   --runs N        stop each target after N inputs in all, shared among its jobs
#   --jobs N        fuzzing processes per target (default 1); they share one corpus
#   --targets LIST  which targets, e.g. "stream text" (default "stream ops text")
#   --side-by-side  run the targets at the same time (default: one after another)
#   --keep-corpus   go on from the corpus of an earlier campaign instead of the seeds
#   --model-steps N also run the model test with N steps for each of its seeds,
#                   under the sanitizers (the test suite's build in build/sanitize)
#   --rss-limit MB  memory limit of one process (default 2560)
#
# Each target works in build/fuzz/run/<target>/: its corpus, the logs of its
# jobs and any input that found a fault (crash-*, leak-*, timeout-*, oom-*).
# At the end one line per target gives the inputs run, the time, the rate, the
# corpus and the findings; the same lines go to build/fuzz/run/summary.txt.
# Any finding (a crash, a leak, a sanitizer report, a broken invariant, a
# timeout or a memory blow-up) makes the script exit with 1.
set -euo pipefail
# The whole script is read before it runs (a campaign runs long, and bash
# reads a script as it goes): everything happens in main, called at the end.
main() {
cd "$(dirname "$0")/.."
root=$PWD

seconds=
runs=
jobs=1
targets="stream ops text"
side_by_side=0
keep_corpus=0
model_steps=0
rss_limit=2560
usage() { sed -n '7,16p' "$0" | sed 's/^# \{0,1\}//' >&2; exit "${1:-2}"; }
number() { [[ $2 =~ ^[0-9]+$ ]] || { echo "fuzz.sh: $1 needs a number, not '$2'" >&2; exit 2; }; }
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) number "$1" "${2-}"; seconds=$2; shift 2 ;;
    --runs) number "$1" "${2-}"; runs=$2; shift 2 ;;
    --jobs) number "$1" "${2-}"; jobs=$2; shift 2 ;;
    --targets) targets=${2-}; shift 2 ;;
    --side-by-side) side_by_side=1; shift ;;
    --keep-corpus) keep_corpus=1; shift ;;
    --model-steps) number "$1" "${2-}"; model_steps=$2; shift 2 ;;
    --rss-limit) number "$1" "${2-}"; rss_limit=$2; shift 2 ;;
    -h|--help) usage 0 ;;
    *) echo "fuzz.sh: unknown option '$1'" >&2; usage ;;
  esac
done
[ "$jobs" -ge 1 ] || { echo "fuzz.sh: --jobs needs at least 1" >&2; exit 2; }
for target in $targets; do
  case $target in stream|text|ops) ;; *) echo "fuzz.sh: no target '$target'" >&2; exit 2 ;; esac
done
[ -n "$seconds" ] || [ -n "$runs" ] || seconds=60

# ---- build ---------------------------------------------------------------------
fuzzer_runtime() { compgen -G '/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a' >/dev/null; }
if ! command -v clang++ >/dev/null || ! fuzzer_runtime; then
  bash scripts/deps.sh clang libclang-rt-14-dev
fi
build=build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVODOV32_FUZZ=ON -DVODOV32_TESTS=OFF -DVODOV32_EXAMPLES=OFF \
  -DVODOV32_TOOLS=OFF -DBUILD_SHARED_LIBS=OFF -DVODOV32_WERROR=ON >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" --target $(for t in $targets; do printf 'fuzz_%s ' "$t"; done)

# ---- one campaign per target -----------------------------------------------------
# Runs target in its work folder; libFuzzer writes one log per job there.
campaign() {
  local target=$1 work=$build/run/$1
  local limits=(-timeout=30 -rss_limit_mb="$rss_limit" -print_final_stats=1)
  [ -n "$seconds" ] && limits+=(-max_total_time="$seconds")
  [ -n "$runs" ] && limits+=(-runs=$(((runs + jobs - 1) / jobs)))
  local extra=()
  [ "$target" = text ] && extra=(-dict="$root/fuzz/text.dict")
  rm -f "$work"/fuzz-*.log "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* "$work"/elapsed
  if [ "$keep_corpus" -eq 0 ] || [ ! -d "$work/corpus" ]; then
    rm -rf "$work/corpus"
    mkdir -p "$work/corpus"
    cp fuzz/corpus/"$target"/* "$work/corpus/"
  fi
  local start
  start=$(date +%s%N)
  # The jobs write their logs (fuzz-<n>.log) into the current folder.
  (cd "$work" && TMPDIR=$PWD "$root/$build/fuzz/fuzz_$target" "${extra[@]}" "${limits[@]}" \
     -jobs="$jobs" -workers="$jobs" -artifact_prefix="$PWD/" corpus >driver.log 2>&1) || true
  echo $((($(date +%s%N) - start) / 1000000)) >"$work/elapsed"  # milliseconds
}

# The inputs one job ran: its final count, or after a crash its last
# progress line.
inputs_of() {
  local n
  n=$(grep -a '^stat::number_of_executed_units:' "$1" | tail -1 | awk '{print $2}' || true)
  [ -n "$n" ] || n=$(grep -aoE '^#[0-9]+' "$1" | tail -1 | tr -d '#' || true)
  echo "${n:-0}"
}

report() {
  local target=$1 work=$build/run/$1 total=0 n found=0 log elapsed rate corpus
  for log in "$work"/fuzz-*.log; do
    [ -e "$log" ] || continue
    n=$(inputs_of "$log")
    total=$((total + ${n:-0}))
  done
  elapsed=$(cat "$work/elapsed")
  [ "$elapsed" -gt 0 ] || elapsed=1
  rate=$((total * 1000 / elapsed))
  corpus=$(find "$work/corpus" -type f -printf '%s\n' | awk '{n++; b+=$1} END {printf "%d inputs, %d KB", n, (b+1023)/1024}')
  local findings=()
  for artifact in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
    [ -e "$artifact" ] && findings+=("${artifact#"$root"/}")
  done
  if grep -aqE '^==[0-9]+==ERROR|runtime error|invariant broken' "$work"/fuzz-*.log 2>/dev/null; then
    found=1
  fi
  [ ${#findings[@]} -gt 0 ] && found=1
  printf 'fuzz_%-10s %11d inputs in %6d s, %7d inputs/s, %d job(s), corpus %s, %s\n' "$target" "$total" \
    $(((elapsed + 500) / 1000)) "$rate" "$jobs" "$corpus" "$([ $found -eq 0 ] && echo "no finding" || echo "FINDINGS")" |
    tee -a "$build/run/summary.txt"
  for artifact in "${findings[@]}"; do echo "  finding: $artifact"; done
  if [ $found -ne 0 ]; then
    grep -ahE 'ERROR|SUMMARY|invariant broken|runtime error' "$work"/fuzz-*.log | head -5 | sed 's/^/  /'
    return 1
  fi
}

mkdir -p "$build/run"
for target in $targets; do mkdir -p "$build/run/$target"; done
{
  echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), $(git rev-parse --short HEAD 2>/dev/null || echo 'no commit'):" \
    "jobs $jobs${seconds:+, seconds $seconds}${runs:+, runs $runs}"
} >>"$build/run/summary.txt"
if [ "$side_by_side" -eq 1 ]; then
  pids=()
  for target in $targets; do campaign "$target" & pids+=($!); done
  for pid in "${pids[@]}"; do wait "$pid"; done
else
  for target in $targets; do campaign "$target"; done
fi

failed=0
for target in $targets; do report "$target" || failed=1; done

# ---- the model test's long mode ------------------------------------------------
if [ "$model_steps" -gt 0 ]; then
  bash scripts/deps.sh
  cmake --preset sanitize >/dev/null
  cmake --build --preset sanitize --target vodov32_tests
  start=$(date +%s)
  if ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
     VODOV32_MODEL_STEPS=$model_steps build/sanitize/tests/vodov32_tests --gtest_filter='Seeds/ModelTest.*' \
       >"$build/run/model.log" 2>&1; then
    verdict="no finding"
  else
    verdict="FINDINGS (see $build/run/model.log)"
    failed=1
  fi
  printf 'model test  %11d steps for each of its seeds in %d s, %s\n' "$model_steps" $(($(date +%s) - start)) \
    "$verdict" | tee -a "$build/run/summary.txt"
fi

[ "$failed" -eq 0 ] || { echo "fuzzing found a fault" >&2; exit 1; }
echo "fuzzing: no finding"
}

main "$@"
exit
