#!/usr/bin/env bash
# Runs the blbtool session that a page shows (the first console block after
# its "blbtool" heading; docs/blbtool.md by default) and compares what every
# command prints with what the page says it prints. Commands run one after another in a scratch copy of
# examples/, with the tool under test first on PATH.
# Usage: readme_session.sh PATH_TO_BLBTOOL [PAGE]
set -uo pipefail
tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
[ -x "$tool" ] || { echo "no blbtool at $1" >&2; exit 1; }
root=$(cd "$(dirname "$0")/../.." && pwd)
page=${2:-$root/docs/blbtool.md}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$root/examples" "$work/examples"
mkdir "$work/bin"
ln -s "$tool" "$work/bin/blbtool"

# The block: from "```console" after the "blbtool" heading to its closing fence.
awk '/^#+ blbtool/ {s = 1} s && /^```console$/ {b = 1; next} b && /^```$/ {exit} b' "$page" >"$work/session"
[ -s "$work/session" ] || { echo "no blbtool session in $page"; exit 1; }

passed=0 failed=0 command="" expected="$work/expected"
run_one() {
  [ -z "$command" ] && return
  (cd "$work" && PATH="$work/bin:$PATH" bash -c "$command" >"$work/actual" 2>&1)
  if cmp -s "$work/actual" "$expected"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL \$ $command"
    diff "$expected" "$work/actual" | sed 's/^/  /' | head -20
  fi
}
while IFS= read -r line; do
  if [ "${line:0:2}" = '$ ' ]; then
    run_one
    command=${line:2}
    : >"$expected"
    # The page's own PATH line is the job of this script.
    case $command in export\ PATH=*) command="" ;; esac
  else
    printf '%s\n' "$line" >>"$expected"
  fi
done <"$work/session"
run_one
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
