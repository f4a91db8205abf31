#!/usr/bin/env bash
# Builds the three fuzz targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each on its seed corpus for a bounded
# time (FUZZ_SECONDS, 60 by default), all three side by side. Any crash, leak,
# sanitizer report, timeout or memory blow-up fails the stage; the input that
# found it is left in build/fuzz/run/<target>/ and its name is printed.
# The long campaigns use the same script: see scripts/fuzz.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec bash scripts/fuzz.sh --seconds "${FUZZ_SECONDS:-60}" --jobs 1 --side-by-side
