#!/usr/bin/env bash
# Compiles and runs every C block of README.md and of the pages in docs/
# beside it (each ```c fence; ```cpp, ```sh and the others are not C)
# against the library just built:
#
#   1. The README's first block is a whole program. It is built as it stands,
#      run in a scratch folder, and what it prints must be the README's
#      ```text block that follows it.
#   2. Every later block is a fragment: the README's, then those of
#      docs/*.md in the order of their names, each page top to bottom. The
#      fragments go, in that order, into one program between the harness's
#      prologue and epilogue below, each in a scope of its own and preceded
#      by a #line directive, so that a compiler message names the page and
#      its line. That program must build and exit 0.
#   3. The stream and the text that docs/formats.md shows as examples must
#      be the bytes the library writes for them (tests/formats_examples.c).
#
# All build with -std=c11 -Wall -Wextra -Wpedantic -Werror, plus any flags
# given after the library (the sanitizer build passes its own), so a warning
# on a page fails this test rather than anyone's build.
#
# Usage: readme_c.sh README CC LINKER INCLUDE_DIR LIBRARY_FILE [FLAG ...]
# LINKER is the compiler driver that links (the C++ one for a static
# library, which needs the C++ runtime).
set -euo pipefail
readme=$1 cc=$2 linker=$3 include=$4 library=$5
shift 5
extra=("$@")
libdir=$(cd "$(dirname "$library")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
flags=(-std=c11 -Wall -Wextra -Wpedantic -Werror -I"$include" "${extra[@]}")

build() { # build SOURCE OUTPUT
  "$cc" "${flags[@]}" -c "$1" -o "$2.o"
  "$linker" "${extra[@]}" "$2.o" "$library" -Wl,-rpath,"$libdir" -o "$2"
}

# Every ```c block to its own file, block1.c, block2.c, ..., each beginning
# with a #line directive naming its page and first line there.
pages=("$readme")
docs=$(dirname "$readme")/docs
shopt -s nullglob
for page in "$docs"/*.md; do pages+=("$page"); done
shopt -u nullglob
count=0
for page in "${pages[@]}"; do
  name=${page#"$(dirname "$readme")/"}
  count=$(awk -v dir="$work" -v n="$count" -v name="$name" '
    /^```c$/ { n++; inside = 1; file = dir "/block" n ".c"; printf "#line %d \"%s\"\n", FNR + 1, name > file; next }
    inside && /^```$/ { inside = 0; close(file); next }
    inside { print > file }
    END { print n + 0 }' "$page")
done
[ "$count" -ge 1 ] || { echo "README.md holds no C block"; exit 1; }

echo "-- the first program"
build "$work/block1.c" "$work/first"
awk '/^```c$/ && !c++ {s = 1} s && /^```text$/ {b = 1; next} b && /^```$/ {exit} b' "$readme" >"$work/expected"
[ -s "$work/expected" ] || { echo "no text block after the first program"; exit 1; }
(cd "$work" && ./first) >"$work/actual"
diff "$work/expected" "$work/actual" || { echo "the first program prints something else than the README says"; exit 1; }

[ "$count" -ge 2 ] || { echo "neither README.md nor docs/ holds a C fragment"; exit 1; }
echo "-- $((count - 1)) fragment block(s), in page order"
{
  cat <<'EOF'
/* The harness around the fragments of the README and of docs/.
 *
 * Before the first fragment: `blob` holds the first program's tree, the slot
 * config/net/port (the four bytes 00 00 1f 90, data type 'i') and the slot
 * config/net/host ("example.org", data type 's'), both owning their data
 * with free as destructor; `other` is an empty blob. Both cursors are at the
 * root frame. The fragments may use blob, other, and the headers below.
 *
 * Every fragment runs in a scope of its own, in page order, and must leave
 * both cursors at the root frame and blbLastError at 0 (its last call that
 * stores a status succeeded). After the last one, what the fragments say
 * they do must have happened: other holds a copy of /config, blob holds
 * nothing, and blob.txt holds other as text. Exit 0 means all of it held;
 * the sanitizer build also fails on any leak or bad access. */
#include <vodov32.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void onError(const char *file, int line, const char *message) {
    fprintf(stderr, "%s:%d: %s\n", file, line, message);
}

static int failures = 0;

static void expect(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "harness: %s\n", what);
        failures++;
    }
}

static void addOwned(BlbBlob *b, const char *path, const void *bytes, uint32_t size, unsigned char type) {
    void *data = malloc(size);
    if (data == NULL) exit(1);
    memcpy(data, bytes, size);
    if (blbAddSlot(b, path, data, size, type, free) != 0) exit(1);
}

static void afterFragment(BlbBlob *blob, BlbBlob *other, int number) {
    char what[96];
    snprintf(what, sizeof what, "C block %d: the last status is %d, not 0", number, blbLastError);
    expect(blbLastError == BLB_OK, what);
    snprintf(what, sizeof what, "C block %d: a cursor is not at the root frame", number);
    expect(blob->current == blob->root && other->current == other->root, what);
}

int main(void) {
    static const unsigned char portBytes[4] = {0x00, 0x00, 0x1f, 0x90};
    BlbBlob *blob = blbInitialize(onError);
    BlbBlob *other = blbInitialize(onError);
    if (blob == NULL || other == NULL) return 1;
    addOwned(blob, "config/net/port", portBytes, sizeof portBytes, 'i');
    addOwned(blob, "config/net/host", "example.org", 11, 's');
    blbLastError = BLB_OK;
EOF
  for ((i = 2; i <= count; i++)); do
    echo "{"
    cat "$work/block$i.c"
    echo "}"
    echo "afterFragment(blob, other, $i);"
  done
  cat <<'EOF'
    {
        void *data = NULL;
        unsigned char type = 0;
        expect(blbFindNode(blob, "/config") == NULL, "blob still holds /config");
        expect(blob->frameCount == 0 && blob->slotCount == 0 && blob->labelBytes == 0 && blob->dataBytes == 0,
               "blob is not empty");
        expect(blbGetDataByName(other, "/config/net/port", &data, &type, 0) == 4 && type == 'i' &&
                   memcmp(data, portBytes, 4) == 0,
               "other holds no copy of /config/net/port");
        expect(other->frameCount == 2 && other->slotCount == 2, "other does not hold config, net and two slots");

        BlbBlob *read = NULL;
        expect(blbFileToBlob("blob.txt", &read, onError) == BLB_PARSE_EOF, "blob.txt does not read to its end");
        expect(read != NULL && read->frameCount == 2 && read->slotCount == 2 &&
                   blbGetDataByName(read, "/config/net/port", &data, &type, 0) == 4 && memcmp(data, portBytes, 4) == 0,
               "blob.txt does not hold other");
        if (read != NULL) blbDestroy(read);
        remove("blob.txt");
    }
    blbDestroy(other);
    blbDestroy(blob);
    return failures == 0 ? 0 : 1;
}
EOF
} >"$work/fragments.c"
build "$work/fragments.c" "$work/fragments"
(cd "$work" && ./fragments)
echo "-- the C blocks of the README and docs/ build and run"

# 3. The examples of docs/formats.md are what the library writes: the stream
#    of the typical road (the hex bytes that begin each line of the first
#    text block of "## The binary stream") and the text of the first text
#    block of "## The text form" (tests/formats_examples.c writes both).
formats=$docs/formats.md
if [ -f "$formats" ]; then
  section_block() { # section_block HEADING: the first ```text block of that section
    awk -v heading="$1" '$0 == heading {s = 1; next} s && /^## / {exit}
      s && /^```text$/ {b = 1; next} b && /^```$/ {exit} b' "$formats"
  }
  section_block "## The binary stream" |
    awk '{for (i = 1; i <= NF && $i ~ /^[0-9a-f][0-9a-f]$/; i++) print $i}' >"$work/stream.expected"
  section_block "## The text form" >"$work/text.expected"
  [ -s "$work/stream.expected" ] && [ -s "$work/text.expected" ] ||
    { echo "docs/formats.md holds no stream or no text example"; exit 1; }
  build "$(dirname "$0")/formats_examples.c" "$work/formats_examples"
  (cd "$work" && ./formats_examples)
  diff "$work/stream.expected" "$work/stream.out" ||
    { echo "docs/formats.md shows another stream than the library writes"; exit 1; }
  diff "$work/text.expected" "$work/text.out" ||
    { echo "docs/formats.md shows another text than the library writes"; exit 1; }
  echo "-- the examples of docs/formats.md are what the library writes"
fi
