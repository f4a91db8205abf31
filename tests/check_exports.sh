#!/usr/bin/env bash
# Compares the dynamic symbol table of the shared library with the list of
# public names: every exported name must be listed, and every listed name
# exported.
set -euo pipefail
lib=$1 list=$2
actual=$(nm -D --defined-only "$lib" | awk '{print $NF}' | sort -u)
expected=$(grep -v '^#' "$list" | sed '/^$/d' | sort -u)
extra=$(comm -23 <(echo "$actual") <(echo "$expected"))
missing=$(comm -13 <(echo "$actual") <(echo "$expected"))
status=0
if [ -n "$extra" ]; then echo "exported but not public:"; echo "$extra"; status=1; fi
if [ -n "$missing" ]; then echo "public but not exported:"; echo "$missing"; status=1; fi
[ $status -eq 0 ] && echo "exports match: $(echo "$actual" | wc -l) names"
exit $status
