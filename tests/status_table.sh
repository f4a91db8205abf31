#!/usr/bin/env bash
# The status table of a page (docs/reference.md) is the library's own: its
# rows, "| CODE | `NAME` | SENTENCE |", are exactly what blbStatusName and
# blbStatusMessage give, code by code, in order, none missing and none added.
# Usage: status_table.sh PRINTER PAGE
# PRINTER is the program that prints the library's table (status_table.c).
set -euo pipefail
printer=$1 page=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$printer" >"$work/library"
# The page's rows: every table row of its "## Status codes" section whose
# first cell is a number.
awk '/^## / {s = /^## Status codes/} s && /^\| *-?[0-9]+ *\|/' "$page" >"$work/page"
[ -s "$work/page" ] || { echo "no status table in $page"; exit 1; }
if ! diff "$work/page" "$work/library"; then
  echo "the status table of $page is not the library's (< the page, > the library)"
  exit 1
fi
echo "-- $(wc -l <"$work/page") codes, as the library names and explains them"
