#!/usr/bin/env bash
# Runs the demo of a build (scripts/main.sh runs it after the release
# build): the example programs, then blbtool on the sample files in
# examples/ (a text sample converted to a binary stream and printed back,
# listed, a slot read out, counted and checked).
# Usage: scripts/demo.sh BUILD_DIR
# The files it writes stay in BUILD_DIR/demo, for a look afterwards; each
# run writes them anew.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:?usage: scripts/demo.sh BUILD_DIR}" && pwd)
tool=$build/tools/blbtool
work=$build/demo
mkdir -p "$work"

echo "== examples/typical_road"
"$build/examples/typical_road" "$work/typical_road.txt"

echo
echo "== examples/settings (C++)"
"$build/examples/settings" "$work"

# The samples are copied beside the stream so that the commands read as typed.
cp examples/sample*.txt "$work/"
cd "$work"
run() {
  echo
  echo "\$ blbtool $*"
  "$tool" "$@"
}
echo
echo "== blbtool on examples/sample.txt"
run check sample.txt
run convert sample.txt sample.blb
run check sample.blb
run cat sample.blb
run ls sample.blb settings
run ls sample.blb settings/window
echo
echo "\$ blbtool get sample.blb settings/window/title | od -An -c"
"$tool" get sample.blb settings/window/title | od -An -c
run get sample.blb settings/window/width --hex
run stat sample.blb
run stat sample.blb settings/window
run cat sample.txt --width 30
