#!/usr/bin/env bash
# Builds everything and runs the main job: the example programs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
bash scripts/demo.sh build/default
