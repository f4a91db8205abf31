#!/usr/bin/env bash
# Builds the release and runs the demo: the library (shared and static),
# blbtool and the examples in build/release (the release preset: no tests,
# no GoogleTest), then scripts/demo.sh, and says where everything is.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --main

# The presets (CMakePresets.json, version 3) need CMake 3.21: an older one
# is named, with what to do, before anything is configured.
needed=3.21
found=$(cmake --version 2>/dev/null | sed -n 's/^cmake version \([0-9][0-9.]*\).*/\1/p')
older() { # older A B: true when version A is below version B
  [ "$1" != "$2" ] && [ "$(printf '%s\n%s\n' "$1" "$2" | sort -V | head -n 1)" = "$1" ]
}
if [ -z "$found" ] || older "$found" "$needed"; then
  echo "scripts/main.sh: CMake $needed or newer is needed for the build's presets;" \
       "this is ${found:+CMake $found at }$(command -v cmake || echo 'no cmake on the PATH')." >&2
  echo "Install a newer CMake (Debian 12 has 3.25; on Debian 11, bullseye-backports has one)" \
       "and run this again." >&2
  exit 1
fi

build=build/release
# The configure step's output is shown only when it fails.
if ! configured=$(cmake --preset release 2>&1); then
  echo "$configured" >&2
  echo "scripts/main.sh: configuring $build failed (above)" >&2
  exit 1
fi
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
