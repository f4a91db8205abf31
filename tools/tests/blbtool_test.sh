#!/usr/bin/env bash
# Runs blbtool on the fixtures beside this script and checks, for each case,
# the exit status, standard output byte for byte, and standard error: empty
# on success, exactly one line naming the file and the code on failure, and
# never a sanitizer report. Usage: blbtool_test.sh PATH_TO_BLBTOOL
set -uo pipefail
tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
[ -x "$tool" ] || { echo "no blbtool at $1" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$here/fixtures
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$fixtures"

passed=0 failed=0

# check NAME STATUS STDOUT STDERR -- ARGS...
#   STDOUT: the exact expected output, "@FILE" for the bytes of FILE, or "*" for any.
#   STDERR: "" for none, else an extended regular expression the one line matches.
check() {
  local name=$1 want_status=$2 want_out=$3 want_err=$4
  shift 5
  "$tool" "$@" >"$work/out" 2>"$work/err"
  local status=$? problem=""
  if [ "$status" -ne "$want_status" ]; then
    problem="exit status $status, expected $want_status"
  elif [ "$want_out" != "*" ]; then
    if [ "${want_out:0:1}" = "@" ]; then
      cmp -s "$work/out" "${want_out:1}" || problem="standard output differs from ${want_out:1}"
    else
      printf '%s' "$want_out" | cmp -s "$work/out" - || problem="standard output differs"
    fi
  fi
  if [ -z "$problem" ]; then
    if grep -q 'Sanitizer' "$work/err"; then
      problem="sanitizer report"
    elif [ -z "$want_err" ]; then
      [ -s "$work/err" ] && problem="unexpected standard error"
    elif [ "$(wc -l <"$work/err")" -ne 1 ] || ! grep -Eq -- "$want_err" "$work/err"; then
      problem="standard error does not match /$want_err/"
    fi
  fi
  if [ -z "$problem" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL $name: $problem"
    echo "  command: blbtool $*"
    sed 's/^/  stdout: /' "$work/out" | head -20
    sed 's/^/  stderr: /' "$work/err" | head -20
  fi
}

nl=$'\n'
tab=$'\t'

# ---- the command line ----------------------------------------------------
check "version" 0 "blbtool 1.0.0$nl" "" -- --version
check "help" 0 "*" "" -- --help
check "no command" 2 "" "no command given" --
check "unknown command" 2 "" "unknown command frob" -- frob road.txt
check "unknown option" 2 "" "unknown option for this command: --hex" -- ls road.txt --hex
check "width not a number" 2 "" "--width needs a whole number, not 8x" -- cat road.txt --width 8x
check "width without value" 2 "" "--width needs a whole number, not nothing" -- cat road.txt --width
check "bad --to" 2 "" "--to needs text or stream, not json" -- convert road.txt x --to json
check "missing arguments" 2 "" "missing arguments for get" -- get road.txt
check "too many arguments" 2 "" "too many arguments: extra" -- check road.txt extra

# ---- cat and the text form -----------------------------------------------
check "cat canonical text" 0 "@road.txt" "" -- cat road.txt
check "cat hand-written text" 0 "@hand.expected.txt" "" -- cat hand.txt
check "cat at width 10" 0 "@hand.width10.txt" "" -- cat hand.txt --width=10
check "cat broken lines back" 0 "@hand.expected.txt" "" -- cat hand.width10.txt
check "cat empty file" 0 "" "" -- cat empty.txt

# ---- convert and the binary stream ----------------------------------------
# The typical road's 84 bytes: header words, then the records in pre-order.
road_hex="00000001""00000000""00000001""00000003""00000001""0000001b""00000004"
road_hex+="5f5f5f424c4f42524f4f545f5f5f""80""66""00000001"
road_hex+="636f6e666967""80""66""00000001"
road_hex+="6e6574""80""66""00000001"
road_hex+="706f7274""80""73""00000004""69""00001f90"
check "convert text to stream" 0 "" "" -- convert road.txt "$work/road.blb"
got_hex=$(od -An -v -tx1 "$work/road.blb" | tr -d ' \n')
if [ "$got_hex" = "$road_hex" ]; then passed=$((passed + 1)); else
  failed=$((failed + 1)); echo "FAIL stream bytes: $got_hex"; fi
check "cat a stream" 0 "@road.txt" "" -- cat "$work/road.blb"
check "check a stream" 0 "$work/road.blb: stream, complete: 2 frames, 1 slots, 13 label bytes, 4 data bytes$nl" "" \
  -- check "$work/road.blb"
check "convert stream to text" 0 "" "" -- convert "$work/road.blb" "$work/back.txt"
check "back as text" 0 "@road.txt" "" -- cat "$work/back.txt"
check "convert stream to stream" 0 "" "" -- convert "$work/road.blb" "$work/again.blb" --to stream
cmp -s "$work/road.blb" "$work/again.blb" && passed=$((passed + 1)) ||
  { failed=$((failed + 1)); echo "FAIL stream to stream changed the bytes"; }
check "convert text to text" 0 "" "" -- convert hand.txt "$work/hand10.txt" --to text --width 10
cmp -s "$work/hand10.txt" hand.width10.txt && passed=$((passed + 1)) ||
  { failed=$((failed + 1)); echo "FAIL text to text at width 10"; }
check "hand text through a stream" 0 "" "" -- convert hand.txt "$work/hand.blb"
check "hand stream back" 0 "@hand.expected.txt" "" -- cat "$work/hand.blb"
check "label 0x80 refused by the stream" 1 "" "label-0x80.txt: cannot be written as a stream: BLB_ERR_FAILED \(12\)" \
  -- convert label-0x80.txt "$work/x80.blb"
[ -e "$work/x80.blb" ] && { failed=$((failed + 1)); echo "FAIL a refused stream left its file"; } || passed=$((passed + 1))
check "output cannot be created" 1 "" "no/such/dir/out.blb: cannot create" -- convert road.txt "$work/no/such/dir/out.blb"

# Malformed streams: anything after the twelve bytes 00 00 00 01 00 00 00 00 00 00 00 01.
head -c 60 "$work/road.blb" >"$work/cut.blb"
head -c 16 "$work/road.blb" >"$work/short.blb"
{ cat "$work/road.blb"; printf '\0'; } >"$work/long.blb"
printf '\0\0\0\1\0\0\0\0\0\0\0\2' >"$work/not-a-stream.blb"
check "stream cut short" 1 "" "cut.blb: not a valid stream: BLB_ERR_BAD_STREAM \(21\)" -- check "$work/cut.blb"
check "stream ends in its header" 1 "" "short.blb: not a valid stream: BLB_ERR_SHORT_STREAM \(22\)" -- ls "$work/short.blb"
check "stream one byte too long" 1 "" "long.blb: not a valid stream: BLB_ERR_BAD_STREAM \(21\)" -- cat "$work/long.blb"
check "other version words are text" 0 "$work/not-a-stream.blb: text, complete: 0 frames, 0 slots, 0 label bytes, 0 data bytes$nl" "" \
  -- check "$work/not-a-stream.blb"

# ---- ls, get, stat ---------------------------------------------------------
check "ls root" 0 "f${tab}config${tab}1${tab}-$nl" "" -- ls road.txt
check "ls a frame" 0 "s${tab}port${tab}4${tab}i$nl" "" -- ls road.txt config/net
check "ls mixed frame" 0 "s${tab}name${tab}7${tab}s${nl}s${tab}motd${tab}14${tab}t${nl}f${tab}ports${tab}1${tab}-$nl" "" \
  -- ls hand.txt /server/
check "ls shows unprintable bytes" 0 "s${tab}a\\128b${tab}2${tab}t$nl" "" -- ls label-0x80.txt
check "ls a slot" 1 "" "road.txt: config/net/port: BLB_ERR_NOT_FRAME \(6\)" -- ls road.txt config/net/port
check "ls nothing" 1 "" "road.txt: config/disk: BLB_ERR_NOT_FOUND \(7\)" -- ls road.txt config/disk
check "get hex" 0 "00001f90$nl" "" -- get road.txt /config/net/port --hex
printf 'web\t01\0' >"$work/name.raw"
check "get raw" 0 "@$work/name.raw" "" -- get hand.txt server/name
check "get from a stream" 0 "000001bb$nl" "" -- get "$work/hand.blb" server/ports/https --hex
check "get a frame" 1 "" "road.txt: config: BLB_ERR_NOT_SLOT \(5\)" -- get road.txt config
check "get nothing" 1 "" "road.txt: config/net/host: BLB_ERR_NOT_FOUND \(7\)" -- get road.txt config/net/host
check "stat blob" 0 "frames: 2${nl}slots: 1${nl}label bytes: 13${nl}data bytes: 4$nl" "" -- stat road.txt
check "stat root frame" 0 "frames: 3${nl}slots: 1${nl}label bytes: 27${nl}data bytes: 4$nl" "" -- stat road.txt /
check "stat node" 0 "frames: 1${nl}slots: 1${nl}label bytes: 7${nl}data bytes: 4$nl" "" -- stat "$work/road.blb" config/net
check "stat nothing" 1 "" "road.txt: x: BLB_ERR_NOT_FOUND \(7\)" -- stat road.txt x

# ---- check and every way a text can fail -----------------------------------
check "check text" 0 "road.txt: text, complete: 2 frames, 1 slots, 13 label bytes, 4 data bytes$nl" "" -- check road.txt
check "comment to the end" 0 "*" "" -- check comment-at-end.txt
check "label path leaves a frame open" 0 "*" "" -- check label-path.txt
check "label path: paths start at the root" 0 "f${tab}a${tab}2${tab}-$nl" "" -- ls label-path.txt
check "frame left open" 1 "" "open-frame.txt: text ends inside frame /a/b/: BLB_PARSE_EOF \(32\)" -- check open-frame.txt
check "slot cut short" 1 "" "cut-slot.txt: text ends inside an entry: BLB_PARSE_EOF \(32\)" -- check cut-slot.txt
check "frame label cut short" 1 "" "cut-label.txt: text ends inside an entry: BLB_PARSE_EOF \(32\)" -- cat cut-label.txt
check "stray character" 1 "" "stray.txt: text stops at a character that begins no entry \(result 0\)" -- check stray.txt
check "bad escape" 1 "" "bad-escape.txt: malformed text: BLB_PARSE_BAD_ESCAPE \(35\)" -- check bad-escape.txt
check "no label colon" 1 "" "no-label-colon.txt: malformed text: BLB_PARSE_NO_LABEL_COLON \(36\)" -- check no-label-colon.txt
check "bad token" 1 "" "bad-token.txt: malformed text: BLB_PARSE_BAD_TOKEN \(40\)" -- stat bad-token.txt
check "empty label" 1 "" "empty-label.txt: an entry cannot be added: BLB_ERR_NO_LABEL \(15\)" -- check empty-label.txt
check "empty data" 1 "" "empty-data.txt: an entry cannot be added: BLB_ERR_ZERO_SIZE \(25\)" -- check empty-data.txt
check "missing file" 1 "" "missing.txt: cannot open: " -- check missing.txt
check "a directory" 1 "" "fixtures: cannot (open|read)" -- check "$fixtures"
shopt -s nullglob
for sample in "$here"/../../examples/sample*.txt; do
  check "sample $(basename "$sample")" 0 "*" "" -- check "$sample"
done

# Deep nesting: 200,000 frames, complete and cut short; the tool does not recurse.
awk 'BEGIN { for (i = 0; i < 200000; i++) printf "(\"d\"\n"; printf "\"s\":t:1:\"v\"\n";
             for (i = 0; i < 200000; i++) printf ")\n" }' >"$work/deep.txt"
head -c -2 "$work/deep.txt" >"$work/deep-open.txt"
check "deep text" 0 "$work/deep.txt: text, complete: 200000 frames, 1 slots, 200001 label bytes, 2 data bytes$nl" "" \
  -- check "$work/deep.txt"
check "deep text through a stream" 0 "" "" -- convert "$work/deep.txt" "$work/deep.blb"
check "deep stream" 0 "*" "" -- check "$work/deep.blb"
check "deep text left open" 1 "" "deep-open.txt: text ends inside frame /d/: BLB_PARSE_EOF \(32\)" \
  -- check "$work/deep-open.txt"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
