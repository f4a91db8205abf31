#!/usr/bin/env bash
# The restructuring and serialisation rooms (src/edit, src/serial) reach the
# core through its internal routines, never through an exported function:
# no object of theirs may leave an exported name (blb...) undefined for the
# linker to find. The status cell, blbLastError, is shared by every room.
#   check_internal_calls.sh NM OBJECT...   (an argument may hold a CMake
#                                           list: objects joined by ";")
set -euo pipefail
nm=$1
shift
objects=()
for arg in "$@"; do
    IFS=';' read -ra listed <<<"$arg"
    objects+=("${listed[@]}")
done
checked=0
status=0
for object in "${objects[@]}"; do
    case "$object" in
    */src/edit/* | */src/serial/*) ;;
    *) continue ;;
    esac
    checked=$((checked + 1))
    calls=$("$nm" -u "$object" | awk '{print $NF}' | grep -E '^_?blb[A-Z]' | grep -vE '^_?blbLastError$' || true)
    if [ -n "$calls" ]; then
        echo "$(basename "$object") calls exported functions:"
        echo "$calls" | sed 's/^/  /'
        status=1
    fi
done
if [ "$checked" -eq 0 ]; then
    echo "no object of src/edit or src/serial given"
    exit 1
fi
[ $status -eq 0 ] && echo "no exported function called from $checked objects of src/edit and src/serial"
exit $status
