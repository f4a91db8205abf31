#!/usr/bin/env bash
# Builds the three fuzz targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each on its seed corpus for a bounded
# time (FUZZ_SECONDS, 60 by default), all three side by side. Any crash, leak,
# sanitizer report, timeout or memory blow-up fails the stage; the input that
# found it is left in build/fuzz/run/<target>/ and its name is printed.
set -euo pipefail
cd "$(dirname "$0")/../.."

fuzzer_runtime() { compgen -G '/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a' >/dev/null; }
if ! command -v clang++ >/dev/null || ! fuzzer_runtime; then
  bash scripts/deps.sh clang libclang-rt-14-dev
fi

seconds=${FUZZ_SECONDS:-60}
build=build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVODOV32_FUZZ=ON -DVODOV32_TESTS=OFF -DVODOV32_EXAMPLES=OFF \
  -DVODOV32_TOOLS=OFF -DBUILD_SHARED_LIBS=OFF -DVODOV32_WERROR=ON >/dev/null
cmake --build "$build" --target fuzz_stream fuzz_text fuzz_ops

pids=()
for target in stream text ops; do
  work="$build/run/$target"
  rm -rf "$work"
  mkdir -p "$work/corpus"
  cp fuzz/corpus/"$target"/* "$work/corpus/"
  extra=()
  [ "$target" = text ] && extra=(-dict=fuzz/text.dict)
  TMPDIR="$work" "$build/fuzz/fuzz_$target" "${extra[@]}" -max_total_time="$seconds" -timeout=30 \
    -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" >"$work/log" 2>&1 &
  pids+=($!)
done

failed=0
i=0
for target in stream text ops; do
  work="$build/run/$target"
  if ! wait "${pids[$i]}"; then failed=1; fi
  i=$((i + 1))
  echo "-- fuzz_$target"
  grep -E '^#[0-9]+[[:space:]]+(DONE|INITED)|^stat::(number_of_executed_units|average_exec_per_sec)' "$work/log" || true
  for artifact in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
    [ -e "$artifact" ] || continue
    failed=1
    echo "finding: $artifact"
    grep -E 'ERROR|SUMMARY|invariant broken|runtime error' "$work/log" | head -5 || true
  done
done
[ "$failed" -eq 0 ] || { echo "fuzzing found a fault" >&2; exit 1; }
echo "fuzzing: no finding"
