#!/usr/bin/env bash
# scripts/main.sh before it configures anything: with a CMake older than the
# presets need it stops, naming the version found and the one needed; with
# a new enough one whose configure step fails it shows that step's output.
# A stand-in cmake answers, so nothing is configured or built.
#   main_cmake_version.sh SOURCE_DIR
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
status=0

try() { # try VERSION EXPECTED_TEXT...
  local version=$1
  shift
  cat >"$work/bin/cmake" <<STANDIN
#!/bin/sh
if [ "\$1" = --version ]; then echo "cmake version $version"; exit 0; fi
echo "stand-in cmake: the configure step fails here" >&2
exit 3
STANDIN
  chmod +x "$work/bin/cmake"
  if PATH="$work/bin:$PATH" bash "$root/scripts/main.sh" >"$work/out" 2>&1; then
    echo "CMake $version: scripts/main.sh succeeded"
    status=1
    return
  fi
  for text in "$@"; do
    grep -qF "$text" "$work/out" || { echo "CMake $version: no '$text' in:"; cat "$work/out"; status=1; }
  done
}

try 3.18.4 "CMake 3.21 or newer is needed" "this is CMake 3.18.4"
try 3.20.6 "CMake 3.21 or newer is needed"
try 3.21.0 "stand-in cmake: the configure step fails here" "configuring build/release failed"
[ $status -eq 0 ] && echo "scripts/main.sh checks the CMake version first and shows a failed configure"
exit $status
