#!/usr/bin/env bash
# The whole suite built and run for 32-bit Linux (-m32).
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/cross_suite.sh linux32
