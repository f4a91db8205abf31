#!/usr/bin/env bash
# Builds the release and runs the demo: the library (shared and static),
# blbtool and the examples in build/release (the release preset: no tests,
# no GoogleTest), then scripts/demo.sh, and says where everything is.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --main
build=build/release
cmake --preset release >/dev/null
cmake --build --preset release
bash scripts/demo.sh "$build"

release=$(sed -n 's/^#define VODOV32_VERSION_STRING "\(.*\)"$/\1/p' include/vodov32.h)
echo
echo "== built in $build"
echo "library:   $build/libvodov32.so.$release (static: $build/libvodov32.a)"
echo "headers:   include/vodov32.h, include/vodov32.hpp"
echo "blbtool:   $build/tools/blbtool"
echo "examples:  $build/examples/typical_road, $build/examples/settings"
echo "demo:      the files it wrote are in $build/demo"
