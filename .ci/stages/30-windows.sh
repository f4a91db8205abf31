#!/usr/bin/env bash
# The 32-bit Windows DLL: cross-built, its tables checked, its suite run under Wine.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/cross_suite.sh windows
