#!/usr/bin/env bash
# The whole suite under ThreadSanitizer (the tsan preset): blobs that share
# blocks after moves are used on threads of their own, and any race but the
# two docs/reference.md names as shared (the status cell and the stored error
# handler, tests/tsan.supp) fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/deps.sh
cmake --preset tsan >/dev/null
cmake --build --preset tsan
ctest --preset tsan
