#!/usr/bin/env bash
# Line and branch coverage of src/ by the whole test suite, measured with gcov
# in build/coverage: the main test program, the C header test, the examples and
# the allocation-failure program (which builds its own copy of the library;
# both copies' counts are merged per source line). Prints one row per source
# file and the total; needs nothing beyond gcc and python3.
#
# "scripts/coverage.sh fuzz [corpus root]" instead replays each fuzz target's
# corpus (by default the ones the CI stage left in build/fuzz/run/<target>/,
# else the seeds in fuzz/corpus/) through a clang source-coverage build in
# build/coverage/fuzz and reports the coverage of src/ per target.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = fuzz ]; then
  bash scripts/deps.sh clang libclang-rt-14-dev llvm
  corpora=${2:-build/fuzz/run}
  build=build/coverage/fuzz
  flags="-fprofile-instr-generate -fcoverage-mapping"
  cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Debug -DVODOV32_FUZZ=ON -DVODOV32_TESTS=OFF -DVODOV32_EXAMPLES=OFF \
    -DVODOV32_TOOLS=OFF -DBUILD_SHARED_LIBS=OFF -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
  cmake --build "$build" --target fuzz_stream fuzz_text fuzz_ops
  profdata=$(command -v llvm-profdata || command -v llvm-profdata-14)
  cov=$(command -v llvm-cov || command -v llvm-cov-14)
  for target in stream text ops; do
    corpus=$corpora/$target/corpus
    [ -d "$corpus" ] || corpus=$corpora/$target
    [ -d "$corpus" ] || corpus=fuzz/corpus/$target
    rm -f "$build/$target".*.profraw
    mkdir -p "$build/scratch-$target"
    TMPDIR="$build/scratch-$target" LLVM_PROFILE_FILE="$PWD/$build/$target.%p.profraw" \
      "$build/fuzz/fuzz_$target" -runs=0 "$corpus" >"$build/$target.log" 2>&1
    "$profdata" merge -sparse "$build/$target".*.profraw -o "$build/$target.profdata"
    echo "-- fuzz_$target: $(find "$corpus" -type f | wc -l) inputs from $corpus"
    "$cov" report "$build/fuzz/fuzz_$target" -instr-profile="$build/$target.profdata" \
      -ignore-filename-regex='(fuzz|include|usr)/' | awk 'NR == 1 || /^TOTAL/'
  done
  exit 0
fi

bash scripts/deps.sh
build=build/coverage
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS=--coverage -DCMAKE_CXX_FLAGS=--coverage \
  -DCMAKE_EXE_LINKER_FLAGS=--coverage -DCMAKE_SHARED_LINKER_FLAGS=--coverage >/dev/null
cmake --build "$build"
find "$build" -name '*.gcda' -delete
# The instrumentation exports gcov's own symbols, so the export check is left out.
ctest --test-dir "$build" -j "$(nproc)" -E '^exported_symbols$' --output-on-failure >"$build/ctest.log" 2>&1 ||
  { tail -40 "$build/ctest.log"; echo "the suite failed; coverage not measured" >&2; exit 1; }

python3 - "$build" "$PWD/src" <<'PY'
import collections, glob, gzip, json, os, subprocess, sys, tempfile
build, src = os.path.abspath(sys.argv[1]), sys.argv[2]
lines = collections.defaultdict(dict)     # file -> line -> executed
branches = collections.defaultdict(dict)  # file -> (line, index) -> taken
with tempfile.TemporaryDirectory() as out:
    for gcda in glob.glob(os.path.join(build, '**', '*.gcda'), recursive=True):
        if os.sep + 'src' + os.sep not in gcda:
            continue  # test programs: only the library's sources are measured
        subprocess.run(['gcov', '-j', '-b', '-o', os.path.dirname(gcda), gcda], cwd=out,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        for report in glob.glob(os.path.join(out, '*.gcov.json.gz')):
            with gzip.open(report) as f:
                data = json.load(f)
            os.remove(report)
            for entry in data['files']:
                path = os.path.realpath(os.path.join(data.get('current_working_directory', ''), entry['file']))
                if not path.startswith(src + os.sep):
                    continue
                for line in entry['lines']:
                    n = line['line_number']
                    lines[path][n] = lines[path].get(n, False) or line['count'] > 0
                    for i, b in enumerate(line.get('branches', [])):
                        if b.get('throw'):
                            continue
                        key = (n, i)
                        branches[path][key] = branches[path].get(key, False) or b['count'] > 0
total = [0, 0, 0, 0]
print(f"{'file':40} {'lines':>16} {'branches':>16}")
for path in sorted(lines):
    l, b = lines[path], branches[path]
    row = [sum(l.values()), len(l), sum(b.values()), len(b)]
    total = [t + r for t, r in zip(total, row)]
    pct = lambda a, n: f"{100.0 * a / n:5.1f}% {a:4}/{n:<4}" if n else "    -"
    print(f"{os.path.relpath(path, os.path.dirname(src)):40} {pct(row[0], row[1]):>16} {pct(row[2], row[3]):>16}")
print(f"{'total':40} {100.0 * total[0] / total[1]:5.1f}% of {total[1]} lines, {100.0 * total[2] / total[3]:5.1f}% of {total[3]} branches")
PY
