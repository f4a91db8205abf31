#!/usr/bin/env bash
# Checks the Windows DLL's tables with the cross toolchain's objdump and nm:
#  - the export table names exactly the public names (tests/exports.txt),
#    by name and undecorated, under the DLL's own name vodov32.dll;
#  - the import library offers an import for each of them;
#  - the DLL imports from the system's own DLLs only (kernel32, bcrypt for
#    the random bytes of the index's hash key, and the C runtime; no C++
#    runtime, libgcc or winpthread DLL), and takes its C runtime from the
#    same DLL as the program given last, so buffers can cross in either
#    direction.
# Usage: check_dll.sh OBJDUMP NM DLL IMPORT_LIBRARY EXPORT_LIST PROGRAM
set -euo pipefail
objdump=$1 nm=$2 dll=$3 implib=$4 list=$5 program=$6
status=0
fault() { echo "$*"; status=1; }

expected=$(grep -v '^#' "$list" | sed '/^$/d' | sort -u)
dump=$("$objdump" -p "$dll")

# The names follow the "[Ordinal/Name Pointer] Table" heading, one a line:
# "	[   0] blbAddFrame".
# (awk reads a here-string: it stops early, and a pipe from echo would then
# end the script with SIGPIPE once the dump outgrows the pipe's buffer.)
actual=$(awk '/^\[Ordinal\/Name Pointer\] Table/{t=1; next}
              t && /^[[:space:]]*\[/{print $NF; next} t{exit}' <<<"$dump" | sort)
[ -n "$actual" ] || fault "no export names in $dll"
dups=$(echo "$actual" | uniq -d)
[ -z "$dups" ] || fault "exported twice: $dups"
extra=$(comm -23 <(echo "$actual" | sort -u) <(echo "$expected"))
missing=$(comm -13 <(echo "$actual" | sort -u) <(echo "$expected"))
[ -z "$extra" ] || fault "exported but not public:"$'\n'"$extra"
[ -z "$missing" ] || fault "public but not exported:"$'\n'"$missing"

name=$(awk '/^Name[[:space:]]/{print $NF; exit}' <<<"$dump")
[ "$name" = vodov32.dll ] || fault "export table names the DLL '$name', not vodov32.dll"
[ "$(basename "$dll")" = vodov32.dll ] || fault "the DLL is named $(basename "$dll")"
case $(basename "$implib") in lib*) fault "import library $(basename "$implib") has a lib prefix" ;; esac

# Each public name has its import thunk "__imp__<name>" (i686 adds one "_").
imports=$("$nm" "$implib" | awk '$2 == "I" && $3 ~ /^__imp__/ {print substr($3, 8)}' | sort -u)
noimport=$(comm -13 <(echo "$imports") <(echo "$expected"))
[ -z "$noimport" ] || fault "no import in $(basename "$implib") for:"$'\n'"$noimport"

dll_names() { "$objdump" -p "$1" | awk '/DLL Name:/{print tolower($NF)}' | sort -u; }
crt_of() { dll_names "$1" | grep -E '^(msvcrt|ucrtbase|msvcr[0-9]+|api-ms-win-crt-.*)\.dll$' || true; }
foreign=$(dll_names "$dll" | grep -vxE 'kernel32\.dll|msvcrt\.dll|bcrypt\.dll' || true)
[ -z "$foreign" ] || fault "the DLL needs more than the system's DLLs:"$'\n'"$foreign"
dll_crt=$(crt_of "$dll") program_crt=$(crt_of "$program")
[ -n "$dll_crt" ] || fault "the DLL imports no C runtime"
[ "$dll_crt" = "$program_crt" ] ||
  fault "C runtime of the DLL ($dll_crt) differs from the program's ($program_crt)"

[ $status -eq 0 ] && echo "DLL tables match: $(echo "$actual" | wc -l) exports; imports: $(dll_names "$dll" | tr '\n' ' ')"
exit $status
