#!/usr/bin/env bash
# Runs blbtool on the fixtures beside this script, and on files it makes in a
# scratch folder of its own, and checks, for each case, the exit status,
# standard output byte for byte, and standard error: empty on success, exactly
# one line naming the file and the code or error on failure, and never a
# sanitizer report. Outputs go only into the scratch folder, to a FIFO there,
# or to /dev/full, which must still be the device afterwards.
# Usage: blbtool_test.sh PATH_TO_BLBTOOL
set -uo pipefail
tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
[ -x "$tool" ] || { echo "no blbtool at $1" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$here/fixtures
work=$(mktemp -d)
trap 'umount "$work/full-tmp" 2>/dev/null; rm -rf "$work"' EXIT
cd "$fixtures"

passed=0 failed=0

# check NAME STATUS STDOUT STDERR -- ARGS...
#   STDOUT: the exact expected output, "@FILE" for the bytes of FILE, or "*" for any.
#   STDERR: "" for none, else an extended regular expression the one line matches.
# The tool runs under the command in the array wrap, if any, with standard
# output going to out_file (default: a scratch file).
wrap=()
out_file=""
check() {
  local name=$1 want_status=$2 want_out=$3 want_err=$4
  shift 5
  ${wrap[@]+"${wrap[@]}"} "$tool" "$@" >"${out_file:-$work/out}" 2>"$work/err"
  local status=$? problem=""
  if [ "$status" -ne "$want_status" ]; then
    problem="exit status $status, expected $want_status"
  elif [ "$want_out" != "*" ]; then
    if [ -n "$out_file" ]; then
      :
    elif [ "${want_out:0:1}" = "@" ]; then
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

# expect NAME CONDITION...: counts a test that is the shell condition given.
expect() {
  local name=$1
  shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL $name"; fi
}

nl=$'\n'
tab=$'\t'

# ---- the command line ----------------------------------------------------
check "version" 0 "blbtool 1.3.0$nl" "" -- --version
check "help" 0 "*" "" -- --help
check "no command" 2 "" "no command given" --
check "unknown command" 2 "" "unknown command frob" -- frob road.txt
check "unknown option" 2 "" "^blbtool: unknown option for ls: --hex \(see blbtool ls --help\)$" -- ls road.txt --hex
# A width is decimal digits and nothing else, from 0 to INT_MAX.
for width in -5 abc 12x "" 2147483648 99999999999999999999 +3 " 3" 0x10; do
  pattern=$(printf '%s' "$width" | sed 's/[][\.*^$+?(){}|]/\\&/g')
  check "width '$width'" 2 "" "^blbtool: --width needs a decimal number from 0 to 2147483647, not '$pattern'" \
    -- cat road.txt --width "$width"
done
check "width '' after =" 2 "" "not ''" -- convert road.txt x --width=
check "width without value" 2 "" "--width needs a value" -- cat road.txt --width
check "width INT_MAX" 0 "@road.txt" "" -- cat road.txt --width 2147483647
check "width with leading zeros" 0 "@hand.width10.txt" "" -- cat hand.txt --width 010
check "--force is for text output only" 2 "" "unknown option for ls: --force" -- ls road.txt --force
check "bad --to" 2 "" "--to needs text or stream, not json" -- convert road.txt x --to json
check "missing arguments" 2 "" "missing arguments for get" -- get road.txt
check "too many arguments" 2 "" "too many arguments: extra" -- get road.txt config extra
# Every command has its own help, as --help or -h, wherever it stands among
# the arguments; it starts with the command's usage line and exits 0.
for command in cat convert ls get stat check set rm; do
  for flag in --help -h; do
    check "$command $flag" 0 "*" "" -- "$command" road.txt "$flag"
    expect "$command $flag: its usage line" test "$(head -n 1 "$work/out" | cut -d ' ' -f 1-3)" = "usage: blbtool $command"
  done
done
check "check takes no --width" 2 "" "unknown option for check: --width \(see blbtool check --help\)" \
  -- check road.txt --width 3
check "--type is one byte" 2 "" "^blbtool: --type needs one byte, not 'ab' \(see blbtool set --help\)$" \
  -- set road.txt config/x v --type ab
check "--raw and --hex" 2 "" "--hex and --raw cannot be combined" -- get road.txt config/net/port --raw --hex

# ---- cat and the text form -----------------------------------------------
check "cat canonical text" 0 "@road.txt" "" -- cat road.txt
check "cat hand-written text" 0 "@hand.expected.txt" "" -- cat hand.txt
check "cat at width 10" 0 "@hand.width10.txt" "" -- cat hand.txt --width=10
check "cat broken lines back" 0 "@hand.expected.txt" "" -- cat hand.width10.txt
check "cat empty file" 0 "" "" -- cat empty.txt
# What the help says --width means, measured: a slot's first line breaks
# after its value's first byte once what stands before it passed the width;
# a continuation line holds width + 1 plain bytes or ends at an escape; a
# frame's opening line counts no "(" and no quote; the closing line is never
# broken.
check "width 1, as the help says" 0 "@widths.width1.txt" "" -- cat widths.txt --width 1
check "width 5, as the help says" 0 "@widths.width5.txt" "" -- cat widths.txt --width 5
check "width 1 reads back" 0 "@widths.expected.txt" "" -- cat widths.width1.txt
# Only blank bytes (a leading zero byte aside, which marks a stream) make an empty text.
printf ' \n\t\r\n\177\200\377\0 ' >"$work/blank.txt"
check "check empty file" 0 "empty.txt: an empty text: no entries, only blank bytes or none (an empty blob)$nl" "" -- check empty.txt
check "check blank bytes" 0 "$work/blank.txt: an empty text: no entries, only blank bytes or none (an empty blob)$nl" "" \
  -- check "$work/blank.txt"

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
check "label 0x80 refused by the stream" 4 "" "label-0x80.txt: cannot be written as a stream: the work itself failed: a path could not be resolved, a node could not be made, memory ran out or a system call failed \(BLB_ERR_FAILED\)" \
  -- convert label-0x80.txt "$work/x80.blb"
[ -e "$work/x80.blb" ] && { failed=$((failed + 1)); echo "FAIL a refused stream left its file"; } || passed=$((passed + 1))
long_name=$(printf 'n%.0s' $(seq 1 256))
check "a name too long" 4 "" "^blbtool: $work/$long_name: cannot save: a name on its path is too long: File name too long$" \
  -- convert road.txt "$work/$long_name"
check "output cannot be created" 4 "" "no/such/dir/out.blb: cannot open its folder: No such file or directory" \
  -- convert road.txt "$work/no/such/dir/out.blb"

# Malformed streams: a file that begins with the stream's first word (0, 0,
# 0, 1) is a stream, whatever its length or later version words, and gets the
# stream reader's code; one that does not is a text, and zero bytes are blank
# in a text.
head -c 60 "$work/road.blb" >"$work/cut.blb"
head -c 16 "$work/road.blb" >"$work/short.blb"
head -c 11 "$work/road.blb" >"$work/cut11.blb"
{ cat "$work/road.blb"; printf '\0'; } >"$work/long.blb"
printf '\0\0\0\2\0\0\0\0\0\0\0\1' >"$work/version2.blb"
printf '\0\0\0\1\0\0\0\0\0\0\0\2' >"$work/version-1-0-2.blb"
printf '\0' >"$work/zero.blb"
check "stream cut short" 3 "" "cut.blb: not a valid stream: the stream is missing, empty or inconsistent with itself \(BLB_ERR_BAD_STREAM\)" -- check "$work/cut.blb"
check "stream ends in its header" 3 "" "short.blb: not a valid stream: the stream ends inside its header \(BLB_ERR_SHORT_STREAM\)" -- ls "$work/short.blb"
check "stream cut to 11 bytes" 3 "" "cut11.blb: not a valid stream: the stream ends inside its header \(BLB_ERR_SHORT_STREAM\)" -- check "$work/cut11.blb"
check "one zero byte is an empty text" 0 "$work/zero.blb: an empty text: no entries, only blank bytes or none (an empty blob)$nl" "" \
  -- check "$work/zero.blb"
check "stream one byte too long" 3 "" "long.blb: not a valid stream: the stream is missing, empty or inconsistent with itself \(BLB_ERR_BAD_STREAM\)" -- cat "$work/long.blb"
check "a first word of 2 is no stream" 0 "$work/version2.blb: an empty text: no entries, only blank bytes or none (an empty blob)$nl" "" \
  -- check "$work/version2.blb"
check "version words 1, 0, 2" 3 "" "version-1-0-2.blb: not a valid stream: the stream's version words are not 1, 0, 1 \(BLB_ERR_STREAM_VERSION\)" \
  -- check "$work/version-1-0-2.blb"

# ---- writing never destroys what the target named ---------------------------
# no_litter NAME FOLDER: no temporary file is left behind in FOLDER.
no_litter() { expect "$1: no temporary file left" test -z "$(find "$2" -name '.blbtool-*' -print -quit)"; }

# A target that already exists keeps its mode; a new one gets what the umask allows.
mkdir "$work/modes"
cp road.txt "$work/modes/kept.txt"
chmod 604 "$work/modes/kept.txt"
check "replace a file" 0 "" "" -- convert hand.txt "$work/modes/kept.txt" --to text
expect "replaced file has the new text" cmp -s "$work/modes/kept.txt" hand.expected.txt
expect "replaced file keeps its mode" test "$(stat -c %a "$work/modes/kept.txt")" = 604
wrap=(bash -c 'umask 027; exec "$@"' with-umask)
check "new file under umask 027" 0 "" "" -- convert road.txt "$work/modes/new.blb"
wrap=()
expect "new file has mode 640" test "$(stat -c %a "$work/modes/new.blb")" = 640
expect "new file is the stream" cmp -s "$work/modes/new.blb" "$work/road.blb"
cp "$work/modes/new.blb" "$work/modes/self"
check "a file replaces itself" 0 "" "" -- convert "$work/modes/self" "$work/modes/self" --to text
expect "replaced by its own text" cmp -s "$work/modes/self" road.txt
no_litter "modes" "$work/modes"

# A symbolic link is followed: the file it leads to is replaced and the link
# stays as it was; a dangling link makes the file that it names.
mkdir -p "$work/links/real"
cp road.txt "$work/links/real/file.txt"
ln -s real/file.txt "$work/links/link.txt"
ln -s link.txt "$work/links/link-to-link.txt"
ln -s real/new.blb "$work/links/dangling.blb"
check "through a link to a link" 0 "" "" -- convert hand.txt "$work/links/link-to-link.txt" --to text
expect "the links stay links" test -L "$work/links/link.txt" -a -L "$work/links/link-to-link.txt"
expect "the link's file is replaced" cmp -s "$work/links/real/file.txt" hand.expected.txt
check "through a dangling link" 0 "" "" -- convert road.txt "$work/links/dangling.blb"
expect "the dangling link stays" test "$(readlink "$work/links/dangling.blb")" = real/new.blb
expect "the named file is made" cmp -s "$work/links/real/new.blb" "$work/road.blb"
ln -s loop.txt "$work/links/loop.txt"
check "a link loop" 4 "" "loop.txt: cannot follow the symbolic link: Too many levels of symbolic links" \
  -- convert road.txt "$work/links/loop.txt"
no_litter "links" "$work/links"
# A socket is refused as the shell's ">" refuses it, naming what it is.
if command -v python3 >/dev/null 2>&1 &&
   python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$work/links/socket" 2>/dev/null; then
  check "a socket as OUT" 4 "" "socket: cannot write it \(a folder, a socket or a running program\): No such device or address" \
    -- convert road.txt "$work/links/socket"
  expect "the socket stays" test -S "$work/links/socket"
  rm -f "$work/links/socket"
fi

# A full disk, a file-size limit, a folder or a file that may not be written:
# one line naming the target and the error, exit 1, and the old file whole.
awk 'BEGIN { for (i = 0; i < 4000; i++) printf "\"slot%d\":t:20:\"a value of some length\"\n", i }' >"$work/big.txt"
"$tool" convert "$work/big.txt" "$work/big.blb"
mkdir "$work/limit"
cp road.txt "$work/limit/out.txt"
for how in "the shell ignores SIGXFSZ" "the tool ignores SIGXFSZ"; do
  if [ "$how" = "the shell ignores SIGXFSZ" ]; then
    wrap=(bash -c 'ulimit -f 16; trap "" XFSZ; exec "$@"' limited)
  else
    wrap=(bash -c 'ulimit -f 16; exec "$@"' limited)
  fi
  check "file-size limit, $how" 4 "" "^blbtool: $work/limit/out.txt: cannot write: File too large$" \
    -- convert "$work/big.blb" "$work/limit/out.txt"
  expect "file-size limit, $how: the old file is whole" cmp -s "$work/limit/out.txt" road.txt
  cp "$work/big.blb" "$work/limit/edited.blb"
  check "set under a file-size limit, $how" 4 "" "^blbtool: $work/limit/edited.blb: cannot write: File too large$" \
    -- set "$work/limit/edited.blb" slot1 x
  expect "set under a file-size limit, $how: the old file is whole" cmp -s "$work/limit/edited.blb" "$work/big.blb"
done
wrap=()
no_litter "file-size limit" "$work/limit"

# Root writes anywhere; the checks of permissions run without its override.
mkdir "$work/ro" "$work/rw"
cp road.txt "$work/ro/out.txt"
cp road.txt "$work/rw/read-only.txt"
chmod 555 "$work/ro"
chmod 444 "$work/rw/read-only.txt"
unprivileged=(env)
[ "$(id -u)" -eq 0 ] && unprivileged=(setpriv --bounding-set=-dac_override,-dac_read_search)
if ! "${unprivileged[@]}" true 2>/dev/null || "${unprivileged[@]}" touch "$work/ro/probe" 2>/dev/null; then
  echo "SKIP permissions: cannot give up root's override of permissions here"
  rm -f "$work/ro/probe"
else
  wrap=("${unprivileged[@]}")
  check "read-only folder" 4 "" "ro/out.txt: cannot create a temporary file in its folder: Permission denied" \
    -- convert hand.txt "$work/ro/out.txt" --to text
  check "read-only file" 4 "" "rw/read-only.txt: cannot write: Permission denied" \
    -- convert hand.txt "$work/rw/read-only.txt" --to text
  check "set in a read-only folder" 4 "" "ro/out.txt: cannot create a temporary file in its folder: Permission denied" \
    -- set "$work/ro/out.txt" config/net/port 1
  check "rm in a read-only file" 4 "" "rw/read-only.txt: cannot write: Permission denied" \
    -- rm "$work/rw/read-only.txt" config/net/port
  # A sticky folder lets anyone make the temporary file but refuses the
  # rename over another user's file: the line names that step.
  mkdir "$work/sticky" && chmod 1777 "$work/sticky"
  cp road.txt "$work/sticky/theirs.txt" && chown daemon "$work/sticky/theirs.txt" && chmod 666 "$work/sticky/theirs.txt"
  wrap=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  chmod 711 "$work"  # for the while: another user may pass through the scratch folder
  if "${wrap[@]}" true 2>/dev/null; then
    check "set in a sticky folder" 4 "" \
      "sticky/theirs.txt: cannot replace it: its folder is sticky and refuses the rename of another user's file: Operation not permitted$" \
      -- set "$work/sticky/theirs.txt" config/net/port 1
    expect "set in a sticky folder: the old file is whole" cmp -s "$work/sticky/theirs.txt" road.txt
  fi
  chmod 700 "$work"
  wrap=("${unprivileged[@]}")
  # A file handed over already open that the tool itself may not open.
  cp road.txt "$work/rw/not-ours.txt"
  chown nobody "$work/rw/not-ours.txt" && chmod 600 "$work/rw/not-ours.txt"
  check "standard input the tool may not open by name" 0 "@road.txt" "" -- cat - <"$work/rw/not-ours.txt"
  wrap=()
  expect "read-only folder: the old file is whole" cmp -s "$work/ro/out.txt" road.txt
  expect "read-only file: the old file is whole" cmp -s "$work/rw/read-only.txt" road.txt
fi
chmod 755 "$work/ro"
no_litter "permissions" "$work"

# What is not a regular file is written in place and never removed: /dev/full
# (only ever a target here) must still be the device afterwards.
if [ -c /dev/full ]; then
  check "/dev/full as a stream target" 4 "" "^blbtool: /dev/full: cannot write: No space left on device$" \
    -- convert road.txt /dev/full
  check "/dev/full as a text target" 4 "" "^blbtool: /dev/full: cannot write: No space left on device$" \
    -- convert "$work/road.blb" /dev/full
  out_file=/dev/full
  check "cat to a full standard output" 4 "*" "^blbtool: standard output: cannot write: No space left on device$" \
    -- cat road.txt
  check "get to a full standard output" 4 "*" "^blbtool: standard output: cannot write: No space left on device$" \
    -- get "$work/big.blb" slot1
  check "ls to a full standard output" 4 "*" "^blbtool: standard output: cannot write: No space left on device$" \
    -- ls "$work/big.blb"
  out_file=""
  expect "/dev/full is still a character device" test -c /dev/full
else
  echo "SKIP /dev/full: not a character device here"
fi
mkfifo "$work/fifo"
timeout 20 cat "$work/fifo" >"$work/fifo.out" &
reader=$!
wrap=(timeout 20)
check "a FIFO as target" 0 "" "" -- convert road.txt "$work/fifo"
wrap=()
wait "$reader"
expect "the FIFO stays a FIFO" test -p "$work/fifo"
expect "the FIFO carried the stream" cmp -s "$work/fifo.out" "$work/road.blb"

# ---- text that would not read back as the same tree -------------------------
# Streams made byte by byte: frame LABEL CHILDREN and slot LABEL TYPE DATA_HEX
# add records (pre-order) and count them; stream FILE ROOT_CHILDREN writes them.
hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }
word() { printf '%08x' "$1"; }
records="" frames=0 slots=0 labels=0 bytes=0
frame() { records+=$(hex "$1")8066$(word "$2"); frames=$((frames + 1)); labels=$((labels + ${#1})); }
slot() {
  records+=$(hex "$1")8073$(word $((${#3} / 2)))$(hex "$2")$3
  slots=$((slots + 1)) labels=$((labels + ${#1})) bytes=$((bytes + ${#3} / 2))
}
stream() {
  local all="000000010000000000000001$(word $((frames + 1)))$(word $slots)$(word $((labels + 14)))$(word $bytes)"
  all+="$(hex ___BLOBROOT___)8066$(word "$2")$records"
  printf "$(printf '%s' "$all" | sed 's/../\\x&/g')" >"$1"
  records="" frames=0 slots=0 labels=0 bytes=0
}

frame a 1; slot k s ""; stream "$work/zero-size.blb" 1
frame a 1; slot x/y s 6869; stream "$work/slash.blb" 1
slot / s 6869; stream "$work/slash-alone.blb" 1
frame a 3; slot k s ""; frame b/c 0; slot k2 s ""; stream "$work/three.blb" 1

# table: NAME|FILE|REASON (an extended regular expression, after the node's path)
while IFS='|' read -r name file reason; do
  check "refused: $name" 4 "" "^blbtool: $work/$file: $reason; not written \(--force writes it anyway\)$" \
    -- convert "$work/$file" "$work/refused.txt"
  expect "refused: $name: nothing written" test ! -e "$work/refused.txt"
  check "refused by cat: $name" 4 "" "^blbtool: $work/$file: $reason; not written" -- cat "$work/$file"
  check "forced: $name" 0 "*" "^blbtool: warning: $work/$file: $reason; written anyway$" -- cat "$work/$file" --force
done <<'TABLE'
size 0|zero-size.blb|/a/k: a slot of size 0 does not read back \(BLB_ERR_ZERO_SIZE\)
label with a slash|slash.blb|/a/x/y: its label holds "/", which reads back as a label path
label "/"|slash-alone.blb|//: its label holds "/", which reads back as a label path
three nodes|three.blb|/a/k: a slot of size 0 does not read back \(BLB_ERR_ZERO_SIZE\) \(and 2 more nodes\)
TABLE
check "forced size 0 as written" 0 "(\"a\"$nl \"k\":s:0:\"\"$nl) //a$nl" "warning" -- cat "$work/zero-size.blb" --force
check "forced convert" 0 "" "warning: .*zero-size.blb: /a/k:" -- convert "$work/zero-size.blb" "$work/forced.txt" --force
check "what was forced does not read back" 3 "" "forced.txt:2:11: .+ \(BLB_ERR_ZERO_SIZE\)" \
  -- check "$work/forced.txt"
check "a stream keeps them all" 0 "" "" -- convert "$work/three.blb" "$work/three-again.blb" --to stream
expect "the stream is the same" cmp -s "$work/three.blb" "$work/three-again.blb"

# What the writer escapes does read back, and is not refused: data types that
# are no visible character, and a space that a line break would put first.
slot tab "$tab" 686900; slot space " " 686900; slot nl $'\n' 00; stream "$work/types.blb" 3
check "invisible data types as text" 0 "" "" -- convert "$work/types.blb" "$work/types.txt"
check "invisible data types back" 0 "" "" -- convert "$work/types.txt" "$work/types-again.blb"
expect "invisible data types: the same stream" cmp -s "$work/types.blb" "$work/types-again.blb"
printf '"k":x:6:"ab cd"\n' >"$work/space.txt"
for file in hand.txt "$work/space.txt" "$here/../../examples/sample.txt"; do
  [ -f "$file" ] || continue
  "$tool" cat "$file" >"$work/unbroken.txt"
  agree=1
  for width in $(seq 1 40); do
    if ! "$tool" cat "$file" --width "$width" >"$work/broken.txt" ||
       ! "$tool" cat "$work/broken.txt" | cmp -s - "$work/unbroken.txt"; then
      agree=0
      echo "  $(basename "$file") at width $width does not come back"
    fi
  done
  expect "written at every width and read back the same: $(basename "$file")" test "$agree" -eq 1
done

# ---- inputs from anywhere, each read once -----------------------------------
# A pipe (as "-", /dev/stdin or process substitution), a FIFO and standard
# input that stands past its file's start are read into memory once; nothing
# of the input reaches a temporary folder, so $TMPDIR plays no part.
piped() { wrap=(bash -c 'cat "$0" | "$@"' "$1"); }
road_check="text, complete: 2 frames, 1 slots, 13 label bytes, 4 data bytes$nl"
piped road.txt
check "pipe as /dev/stdin: check" 0 "/dev/stdin: $road_check" "" -- check /dev/stdin
check "pipe as /dev/stdin: cat" 0 "@road.txt" "" -- cat /dev/stdin
check "pipe as -: cat" 0 "@road.txt" "" -- cat -
check "- both ways" 0 "@$work/road.blb" "" -- convert - -
piped "$work/road.blb"
check "a stream from a pipe" 0 "standard input: stream, complete: 2 frames, 1 slots, 13 label bytes, 4 data bytes$nl" "" \
  -- check -
check "a stream from a pipe to text" 0 "@road.txt" "" -- convert - -
piped "$work/big.txt"
check "a text longer than a pipe holds" 0 "*" "" -- check -
piped empty.txt
check "an empty pipe" 0 "standard input: an empty text: no entries, only blank bytes or none (an empty blob)$nl" "" \
  -- check -
piped cut-slot.txt
check "a cut text from a pipe" 3 "" "^blbtool: standard input:2:13: .+ \(BLB_PARSE_EOF\)$" -- check -
wrap=(bash -c '"$@" <(cat "$0")' road.txt)
check "process substitution" 0 "*" "" -- check
expect "process substitution: the text is read" grep -q "^/dev/fd/[0-9]*: $road_check" "$work/out"
wrap=(bash -c 'read -r _; exec "$@"')
printf 'a first line that is no text\n' | cat - road.txt >"$work/after-a-line.txt"
check "standard input past its file's start" 0 "@road.txt" "" -- cat - <"$work/after-a-line.txt"
wrap=()
mkfifo "$work/in.fifo"
timeout 20 cp road.txt "$work/in.fifo" &
writer=$!
wrap=(timeout 20)
check "a FIFO as input" 0 "@road.txt" "" -- cat "$work/in.fifo"
wrap=()
wait "$writer"

# A file only its owner may read, with no temporary folder, one that does not
# exist, and (where a tmpfs can be mounted here) one that is full: nothing is
# copied anywhere, and nothing is left behind.
cp "$work/big.txt" "$work/secret.txt"
"$tool" cat "$work/big.txt" >"$work/big.expected.txt"
chmod 600 "$work/secret.txt"
mkdir "$work/watched-tmp" "$work/full-tmp"
full_tmp=""
if mount -t tmpfs -o size=16k tmpfs "$work/full-tmp" 2>/dev/null; then
  full_tmp=$work/full-tmp
  head -c 1M /dev/zero >"$full_tmp/filler" 2>/dev/null
else
  echo "NOTE a tmpfs cannot be mounted here: a full temporary folder is stood in for by /dev/full"
  full_tmp=/dev/full
fi
for tmp in unset "$work/no/such/folder" "$full_tmp" "$work/watched-tmp"; do
  if [ "$tmp" = unset ]; then wrap=(env -u TMPDIR); else wrap=(env TMPDIR="$tmp"); fi
  check "0600 input, TMPDIR $tmp" 0 "*" "" -- check "$work/secret.txt"
  wrap=(bash -c 'cat "$0" | "$@"' "$work/secret.txt")
  [ "$tmp" = unset ] && wrap=(env -u TMPDIR "${wrap[@]}") || wrap=(env TMPDIR="$tmp" "${wrap[@]}")
  check "0600 input through a pipe, TMPDIR $tmp" 0 "@$work/big.expected.txt" "" -- cat -
done
wrap=()
expect "nothing reached the temporary folder" test -z "$(find "$work/watched-tmp" -mindepth 1 -print -quit)"
[ "$full_tmp" = "$work/full-tmp" ] && umount "$work/full-tmp"

# /dev/stdout is standard output, whether a pipe or a file.
wrap=(bash -c '"$@" | cat' with-a-pipe)
check "/dev/stdout into a pipe" 0 "@$work/road.blb" "" -- convert road.txt /dev/stdout
check "/dev/stdout into a pipe, text" 0 "@road.txt" "" -- convert "$work/road.blb" /dev/stdout
wrap=()
check "/dev/stdout into a file" 0 "@$work/road.blb" "" -- convert road.txt /dev/stdout
check "- for the output of convert" 0 "@road.txt" "" -- convert "$work/road.blb" -
check "- and a refused stream" 4 "" "label-0x80.txt: cannot be written as a stream: the work itself failed: a path could not be resolved, a node could not be made, memory ran out or a system call failed \(BLB_ERR_FAILED\)" \
  -- convert label-0x80.txt -

# ---- a file read whole, or refused --------------------------------------------
# The tool reads each input with plain reads, to the size the system gave for
# it; a regular file that gives other than that changed meanwhile, and is
# refused with one line, never a signal. A file truncated between two reads
# cannot be staged on demand; the system's own files stand in: under /sys a
# file says 4096 bytes and gives fewer, and under /proc one says 0 (no size
# at all) and is read to its end.
sys_file=""
for candidate in /sys/kernel/mm/transparent_hugepage/enabled /sys/power/state /sys/devices/system/cpu/online; do
  if [ -r "$candidate" ] && [ "$(stat -Lc %s "$candidate" 2>/dev/null)" -gt "$(wc -c <"$candidate" 2>/dev/null || echo 0)" ]; then
    sys_file=$candidate
    break
  fi
done
if [ -n "$sys_file" ]; then
  check "a file that gives fewer bytes than its size" 3 "" \
    "^blbtool: $sys_file:" -- check "$sys_file"
  wrap=(bash -c 'exec <"$0"; "$@"' "$sys_file")
  check "standard input that gives fewer bytes than its size" 3 "" \
    "^blbtool: standard input: the file changed while it was read \(its size was $(stat -Lc %s "$sys_file") bytes, reading gave $(wc -c <"$sys_file")\)$" \
    -- check -
  wrap=()
else
  echo "SKIP a file that gives fewer bytes than its size: no such file under /sys here"
fi
if [ -r /proc/self/cmdline ]; then
  # The tool's own command line, named so that it opens a value that never
  # closes: all of it is read (35 bytes), though its size reads as 0.
  wrap=(bash -c 'exec -a "\"k\":s:1:\"" "$0" "$@"')
  check "a file whose size reads as 0 is read to its end" 3 "" \
    "^blbtool: /proc/self/cmdline:1:36: the text ends inside an entry \(BLB_PARSE_EOF\)$" -- check /proc/self/cmdline
  wrap=()
fi
# Another process truncates and regrows a file over and over while the tool
# reads it: every run ends with exit 0 or 1 and one line at most, never a
# signal (a mapped file would end in SIGBUS).
{ printf '("a"\n "k":s:1:"v"\n) //a\n'; head -c 65536 /dev/zero | tr '\0' ' '; } >"$work/shrinking.txt"
truncate -s 8M "$work/shrinking.txt"
(while :; do truncate -s 64K "$work/shrinking.txt"; truncate -s 8M "$work/shrinking.txt"; done) 2>/dev/null &
shrinker=$!
signals=0
for run in $(seq 1 40); do
  "$tool" check "$work/shrinking.txt" >/dev/null 2>"$work/err"
  status=$?
  if { [ "$status" -ne 0 ] && [ "$status" -ne 3 ]; } || [ "$(wc -l <"$work/err")" -gt 1 ] || grep -q Sanitizer "$work/err"; then
    signals=$((signals + 1))
    echo "  run $run: exit status $status: $(head -c 200 "$work/err")"
  fi
done
kill "$shrinker"
wait "$shrinker" 2>/dev/null
expect "a file truncated while it is read: exit 0 or 3, never a signal" test "$signals" -eq 0

# A text too large for the memory at hand: one value of 40 MiB, read into the
# tool's memory in one piece, whose decoding needs 64 MiB more than a limit
# allows; the reader says so (34). The value begins with an escape, so the
# reader decodes it through its growing buffer rather than copying it as it
# stands into one allocation of its size. Under AddressSanitizer the limit
# is one of the allocator's, on one allocation, since a limit on the address
# space leaves the sanitizer none.
# ThreadSanitizer maps its shadow memory at fixed places and can live under
# no limit of the address space: these two run in the other builds.
if ! grep -qa __tsan_init "$tool"; then
  { printf '"k":s:0:"\\t'; head -c $((40 << 20)) /dev/zero | tr '\0' a; printf '"\n'; } >"$work/huge.txt"
  if grep -qa __asan_init "$tool"; then
    # The sanitizer warns of the allocation it refuses; that warning is its own.
    wrap=(env ASAN_OPTIONS="${ASAN_OPTIONS:-}:allocator_may_return_null=1:max_allocation_size_mb=50"
          bash -c '{ "$@" 2>&1 1>&3 3>&- | grep -v "AddressSanitizer failed to allocate" >&2; exit "${PIPESTATUS[0]}"; } 3>&1'
          without-the-warning)
  else
    wrap=(bash -c 'ulimit -v 81920; exec "$@"' limited)
  fi
  check "a text too large for memory" 3 "" \
    "^blbtool: $work/huge.txt:1:[0-9]+: memory ran out while the text was read \(BLB_PARSE_NO_MEMORY\)$" \
    -- check "$work/huge.txt"
  if ! grep -qa __asan_init "$tool"; then
    wrap=(bash -c 'ulimit -v 30720; exec "$@"' limited)
    check "a file too large to hold" 3 "" "^blbtool: $work/huge.txt:1:[0-9]+: memory ran out while the text was read \(BLB_PARSE_NO_MEMORY\)$" \
      -- check "$work/huge.txt"
    wrap=(bash -c 'ulimit -v 30720; exec "$@" <"$0"' "$work/huge.txt")
    check "standard input too large to hold" 3 "" "^blbtool: standard input: cannot read: the file is too large for the memory at hand$" \
      -- check -
  fi
  wrap=()
  rm -f "$work/huge.txt"
fi

# A text cut short after a frame whose label is a label path: the line gives
# where the text ends, not the frame the path left the reader in (/a/). The
# same text whole reads completely, although the path left a frame open.
printf '("a/b"\n "k":s:1:"v"\n) //a/b\n' >"$work/label-path-whole.txt"
cp "$work/label-path-whole.txt" "$work/label-path-cut.txt"
printf '"x":s:2:"h' >>"$work/label-path-cut.txt"
check "cut after a frame of a label path" 3 "" \
  "^blbtool: $work/label-path-cut.txt:4:11: the text ends inside an entry \(BLB_PARSE_EOF\)$" \
  -- check "$work/label-path-cut.txt"
check "whole after a frame of a label path" 0 \
  "$work/label-path-whole.txt: text, complete: 2 frames, 1 slots, 3 label bytes, 2 data bytes$nl" "" \
  -- check "$work/label-path-whole.txt"

# ---- ls, get, stat ---------------------------------------------------------
check "ls root" 0 "f${tab}config${tab}1${tab}-$nl" "" -- ls road.txt
check "ls a frame" 0 "s${tab}port${tab}4${tab}i$nl" "" -- ls road.txt config/net
check "ls mixed frame" 0 "s${tab}name${tab}7${tab}s${nl}s${tab}motd${tab}14${tab}t${nl}f${tab}ports${tab}1${tab}-$nl" "" \
  -- ls hand.txt /server/
check "ls shows unprintable bytes" 0 "s${tab}a\\128b${tab}2${tab}t$nl" "" -- ls label-0x80.txt
check "ls a slot" 5 "" "road.txt: config/net/port: the node is a slot where a frame is required \(BLB_ERR_NOT_FRAME\)" -- ls road.txt config/net/port
check "ls nothing" 1 "" "road.txt: config/disk: the label path names no node \(BLB_ERR_NOT_FOUND\)" -- ls road.txt config/disk
check "get hex" 0 "00001f90$nl" "" -- get road.txt /config/net/port --hex
printf 'web\t01\0' >"$work/name.raw"
check "get raw" 0 "@$work/name.raw" "" -- get hand.txt server/name --raw
check "get from a stream" 0 "000001bb$nl" "" -- get "$work/hand.blb" server/ports/https --hex
check "get a frame" 5 "" "road.txt: config: the node is a frame where a slot is required \(BLB_ERR_NOT_SLOT\)" -- get road.txt config
check "get nothing" 1 "" "road.txt: config/net/host: the label path names no node \(BLB_ERR_NOT_FOUND\)" -- get road.txt config/net/host
check "stat blob" 0 "frames: 2${nl}slots: 1${nl}label bytes: 13${nl}data bytes: 4$nl" "" -- stat road.txt
check "stat root frame" 0 "frames: 3${nl}slots: 1${nl}label bytes: 27${nl}data bytes: 4$nl" "" -- stat road.txt /
check "stat node" 0 "frames: 1${nl}slots: 1${nl}label bytes: 7${nl}data bytes: 4$nl" "" -- stat "$work/road.blb" config/net
check "stat nothing" 1 "" "road.txt: x: the label path names no node \(BLB_ERR_NOT_FOUND\)" -- stat road.txt x

# ---- convert: the form follows the target's name ----------------------------
# NAME|SOURCE|TARGET|OPTION|STATUS|FORM (text, stream, or - for nothing written)
mkdir "$work/named"
while IFS='|' read -r name source target option status form; do
  rm -f "$work/named/$target"
  check "form by name: $name" "$status" "" "$([ "$status" -eq 2 ] && echo "is named for .*, but --to asks for")" \
    -- convert "$source" "$work/named/$target" $option
  case $form in
    text) expect "form by name: $name: text" cmp -s "$work/named/$target" road.txt ;;
    stream) expect "form by name: $name: a stream" cmp -s "$work/named/$target" "$work/road.blb" ;;
    -) expect "form by name: $name: nothing written" test ! -e "$work/named/$target" ;;
  esac
done <<TABLE
text to .txt|road.txt|n.txt||0|text
text to .blb|road.txt|n.blb||0|stream
text to .TXT|road.txt|n.TXT||0|text
stream to .Blb|$work/road.blb|n.Blb||0|stream
text to a name of no form|road.txt|n.out||0|stream
stream to a name of no form|$work/road.blb|n||0|text
--to for a name of no form|road.txt|n.dat|--to text|0|text
--to that agrees|road.txt|n.blb|--to stream|0|stream
.txt with --to stream|road.txt|n.txt|--to stream|2|-
.blb with --to text|$work/road.blb|m.blb|--to text|2|-
TABLE
no_litter "form by name" "$work/named"

# A binary stream is not written to a terminal unless forced (script gives
# the tool a terminal as its standard output); text is.
if command -v script >/dev/null && script -qec true /dev/null >/dev/null 2>&1; then
  on_terminal() { script -qec "$(printf '%q ' "$tool" "$@")" /dev/null >"$work/tty.out" 2>&1; }
  on_terminal convert road.txt -
  expect "a stream to a terminal is refused" test $? -eq 4
  expect "a stream to a terminal: the one line" grep -q \
    "^blbtool: standard output is a terminal: a binary stream is not written there (--force writes it anyway)" \
    "$work/tty.out"
  on_terminal convert road.txt - --force
  expect "a stream to a terminal, forced" test $? -eq 0
  expect "a stream to a terminal, forced: its bytes" grep -aq ___BLOBROOT___ "$work/tty.out"
  # The output the stream goes to, not standard output alone: a terminal
  # named as OUT, by its own name and as /dev/tty, with standard output a file.
  for name in '"$(tty)"' /dev/tty; do
    script -qec "bash -c '$(printf '%q ' "$tool") convert road.txt $name --to stream >$work/tty.stdout 2>$work/tty.err'" \
      /dev/null >/dev/null 2>&1
    expect "a stream to a terminal named $name is refused" test $? -eq 4
    expect "a stream to a terminal named $name: the one line" \
      grep -Eq "^blbtool: /dev/(pts/[0-9]+|tty) is a terminal: a binary stream is not written there" "$work/tty.err"
  done
  on_terminal convert "$work/road.blb" -
  expect "text to a terminal" test $? -eq 0
  expect "text to a terminal: its lines" grep -q '^ ("net"' "$work/tty.out"
else
  echo "SKIP terminal: script cannot give the tool a terminal here"
fi

# ---- get: a text value without the zero byte its form appends --------------
printf '"t":s:3:"hi"\n"z":x:3:"a\\000b"\n"two":x:3:"a\\000\\000"\n"nz":x:2:"\\200\\201"\n"e":s:1:"\\000"\n' \
  >"$work/values.txt"
# NAME|PATH|OPTION|FILE OF THE EXPECTED BYTES (printf) or HEX
while IFS='|' read -r name path option want; do
  printf "$want" >"$work/want.raw"
  check "get: $name" 0 "@$work/want.raw" "" -- get "$work/values.txt" "$path" $option
done <<'TABLE'
a text value|t||hi
a text value, raw|t|--raw|hi\0
a text value as hex|t|--hex|686900\n
a zero inside, and the one appended|z||a\0b\0
two zeros at the end|two||a\0\0
bytes of 0x80 and above|nz||\310\311
an empty text value|e||
TABLE
expect "get a text value into a variable" test "$("$tool" get "$work/values.txt" t 2>&1)" = hi

# ---- check takes several files ---------------------------------------------
check "check three good files" 0 "road.txt: text, complete: 2 frames, 1 slots, 13 label bytes, 4 data bytes${nl}hand.txt: text, complete: 2 frames, 4 slots, 28 label bytes, 27 data bytes${nl}$work/road.blb: stream, complete: 2 frames, 1 slots, 13 label bytes, 4 data bytes$nl" "" \
  -- check road.txt hand.txt "$work/road.blb"
check "check a bad file among good ones" 3 "road.txt: text, complete: 2 frames, 1 slots, 13 label bytes, 4 data bytes${nl}hand.txt: text, complete: 2 frames, 4 slots, 28 label bytes, 27 data bytes$nl" \
  "^blbtool: cut-slot.txt:2:13: the text ends inside an entry \(BLB_PARSE_EOF\)$" -- check road.txt cut-slot.txt hand.txt
"$tool" check missing.txt road.txt cut-slot.txt >"$work/out" 2>"$work/err"
expect "check: the worst exit status" test $? -eq 3
expect "check: each bad file its line" test "$(wc -l <"$work/err")" -eq 2 -a "$(wc -l <"$work/out")" -eq 1

# ---- set and rm: editing a file in place, in its own form -------------------
# Each edit runs on a copy of hand.txt (text) and on its stream, which stays
# a stream; a command then shows what changed.
mkdir "$work/edit"
"$tool" convert hand.txt "$work/edit/hand.blb"
edit_copy() { if [ "$1" = txt ]; then cp hand.txt "$work/edit/f.txt"; else cp "$work/edit/hand.blb" "$work/edit/f.blb"; fi; }
# NAME|EDIT|PROBE|WHAT THE PROBE PRINTS (printf)
while IFS='|' read -r name edit probe want; do
  for form in txt blb; do
    edit_copy "$form"
    # shellcheck disable=SC2086
    check "$name ($form)" 0 "" "" -- ${edit%% *} "$work/edit/f.$form" ${edit#* }
    [ "$form" = blb ] && expect "$name ($form): still a stream" test "$(head -c 1 "$work/edit/f.blb" | od -An -tx1)" = " 00"
    # shellcheck disable=SC2086
    printf "$want" >"$work/edit/want"
    check "$name ($form): afterwards" 0 "@$work/edit/want" "" -- ${probe%% *} "$work/edit/f.$form" ${probe#* }
  done
done <<'TABLE'
set a slot: its place and data type stay|set server/name db|ls server|s\tname\t3\ts\ns\tmotd\t14\tt\nf\tports\t1\t-\n
set a slot: the value|set server/name db|get server/name --raw|db\0
set with --type|set flag yes --type t|ls /|f\tserver\t3\t-\ns\tflag\t4\tt\n
set a new slot, last in its frame|set server/ports/http 8080 --type i --size 4|ls server/ports|s\thttps\t4\ti\ns\thttp\t4\ti\n
set a new slot: s by default|set /server/x y|ls /server|s\tname\t7\ts\ns\tmotd\t14\tt\nf\tports\t1\t-\ns\tx\t2\ts\n
set bytes of 0x80 and above: no zero added|set server/motd é|get server/motd --hex|c3a9\n
rm a slot|rm server/motd|ls server|s\tname\t7\ts\nf\tports\t1\t-\n
rm a frame and all below it|rm /server/ports|stat /server|frames: 1\nslots: 2\nlabel bytes: 14\ndata bytes: 21\n
rm the last node of the root|rm flag|ls /|f\tserver\t3\t-\n
TABLE
cp hand.txt "$work/edit/f.txt"
check "set an empty value" 0 "" "" -- set "$work/edit/f.txt" empty ""
check "an empty value is its zero byte" 0 "00$nl" "" -- get "$work/edit/f.txt" empty --hex
chmod 640 "$work/edit/f.txt"
check "set keeps the file's mode" 0 "" "" -- set "$work/edit/f.txt" flag false
expect "set keeps the file's mode: 640" test "$(stat -c %a "$work/edit/f.txt")" = 640
check "set writes text at --width" 0 "" "" -- set "$work/edit/f.txt" server/motd abcdefghij --width 12
expect "set writes text at --width: broken" grep -q '^ "motd":t:11:"a\\$' "$work/edit/f.txt"

# What does not resolve, or cannot be saved, leaves the file as it was.
# NAME|EDIT|STATUS|THE ONE LINE (an extended regular expression)
while IFS='|' read -r name edit status line; do
  for form in txt blb; do
    edit_copy "$form"
    cp "$work/edit/f.$form" "$work/edit/before"
    # shellcheck disable=SC2086
    check "refused: $name ($form)" "$status" "" "$line" -- ${edit%% *} "$work/edit/f.$form" ${edit#* }
    expect "refused: $name ($form): the file as it was" cmp -s "$work/edit/f.$form" "$work/edit/before"
  done
done <<'TABLE'
a frame on the way is missing|set nope/k v|1|^blbtool: .*/f\.(txt|blb): nope: the label path names no node \(BLB_ERR_NOT_FOUND\)$
a frame|set server v|5|f\.(txt|blb): server: the node is a frame where a slot is required \(BLB_ERR_NOT_SLOT\)$
a slot on the way|set flag/k v|5|f\.(txt|blb): flag: the node is a slot where a frame is required \(BLB_ERR_NOT_FRAME\)$
no label after the last slash|set server/ v|5|f\.(txt|blb): server/: the label path is null or empty \(BLB_ERR_NO_LABEL\)$
rm of nothing|rm server/zzz|1|f\.(txt|blb): server/zzz: the label path names no node \(BLB_ERR_NOT_FOUND\)$
rm of the root frame|rm /|5|f\.(txt|blb): /: the root frame is not removed
rm of the root frame by its label|rm ___BLOBROOT___|5|the root frame is not removed
too many arguments|set a b c|2|too many arguments: c \(see blbtool set --help\)$
TABLE
check "set on standard input" 2 "" "set edits a file in place: FILE cannot be standard input" -- set - a b
check "rm on a device" 3 "" "^blbtool: /dev/null: not a regular file: rm replaces a file with its edited copy$" \
  -- rm /dev/null a
cp cut-slot.txt "$work/edit/cut.txt"
check "set on a text that does not read" 3 "" "cut.txt:2:13: the text ends inside an entry \(BLB_PARSE_EOF\)" \
  -- set "$work/edit/cut.txt" a b
expect "set on a text that does not read: the file as it was" cmp -s "$work/edit/cut.txt" cut-slot.txt
ln -s f.txt "$work/edit/link.txt"
check "set through a link" 0 "" "" -- set "$work/edit/link.txt" server/name z
expect "set through a link: the link stays" test -L "$work/edit/link.txt"
check "set through a link: the file it leads to" 0 "z" "" -- get "$work/edit/f.txt" server/name
no_litter "set and rm" "$work/edit"

# ---- typed values: get shows them as people read them, set parses VALUE -----
# A new slot made with --type T (and --size N), in both forms, then read back:
# TYPE|SIZE|VALUE|EXIT|WHAT GET PRINTS (printf), or for a refusal the one line
while IFS='|' read -r type size value status want; do
  for form in txt blb; do
    edit_copy "$form"
    cp "$work/edit/f.$form" "$work/edit/before"
    sized=()
    [ -n "$size" ] && sized=(--size "$size")
    if [ "$status" -eq 0 ]; then
      check "typed: $type${size:+ of $size} '$value' ($form)" 0 "" "" -- set "$work/edit/f.$form" v "$value" --type "$type" "${sized[@]}"
      printf -- "$want" >"$work/edit/want"
      check "typed: $type${size:+ of $size} '$value' ($form): get" 0 "@$work/edit/want" "" -- get "$work/edit/f.$form" v
    else
      check "typed: $type${size:+ of $size} '$value' ($form): refused" "$status" "" "$want" \
        -- set "$work/edit/f.$form" v "$value" --type "$type" "${sized[@]}"
      expect "typed: $type${size:+ of $size} '$value' ($form): the file as it was" cmp -s "$work/edit/f.$form" "$work/edit/before"
    fi
  done
done <<'TABLE'
i|1|-128|0|-128\n
i|1|255|0|-1\n
i|1|256|5|f\.[a-z]+: --type i --size 1 asks for a 1-byte integer; '256' is not one$
i|1|-129|5|'-129' is not one$
i|2|-32768|0|-32768\n
i|2|65535|0|-1\n
i|2|65536|5|asks for a 2-byte integer; '65536' is not one$
i|4|1920|0|1920\n
i|4|16909060|0|16909060\n
i|4|-2147483648|0|-2147483648\n
i|4|4294967295|0|-1\n
i|4|4294967296|5|asks for a 4-byte integer
i|4|abc|5|^blbtool: .*f\.[a-z]+: --type i --size 4 asks for a 4-byte integer; 'abc' is not one$
i|4|12x|5|'12x' is not one$
i|4| 12|5|' 12' is not one$
i|4|+12|5|'\+12' is not one$
i|4|0x10|5|'0x10' is not one$
i|4||5|'' is not one$
i|8|-9223372036854775808|0|-9223372036854775808\n
i|8|18446744073709551615|0|-1\n
i|8|18446744073709551616|5|asks for an 8-byte integer
i|3|1|2|--type i takes --size 1, 2, 4 or 8, not 3 \(see blbtool set --help\)$
i||1|2|--type i needs --size 1, 2, 4 or 8 \(see blbtool set --help\)$
f||1.5|0|1.5\n
f||0.1|0|0.1\n
f||-0|0|-0\n
f||1e39|5|asks for a 4-byte floating-point number; '1e39' is not one$
f|4|2|0|2\n
d||-2.5e-300|0|-2.5e-300\n
d||1e308|0|1e+308\n
d||one|5|asks for an 8-byte floating-point number; 'one' is not one$
d|4|1|2|--type d is 8 bytes, not 4
b||true|0|true\n
b||0|0|false\n
b||yes|5|asks for a boolean \(true or false\); 'yes' is not one$
s||hello|0|hello
s|4|hello|2|--size is for the numbers of --type i, f, d and b
x||abc|0|abc
TABLE
# An existing slot is parsed as its own type and size say; the text form's
# appended zero byte does not change the number (flag is b of 2 bytes).
# NAME|EDIT|STATUS|WHAT THE PROBE PRINTS (printf) or the one line|PROBE
while IFS='|' read -r name edit status want probe; do
  for form in txt blb; do
    edit_copy "$form"
    cp "$work/edit/f.$form" "$work/edit/before"
    if [ "$status" -eq 0 ]; then
      # shellcheck disable=SC2086
      check "$name ($form)" 0 "" "" -- ${edit%% *} "$work/edit/f.$form" ${edit#* }
      printf -- "$want" >"$work/edit/want"
      # shellcheck disable=SC2086
      check "$name ($form): afterwards" 0 "@$work/edit/want" "" -- ${probe%% *} "$work/edit/f.$form" ${probe#* }
    else
      # shellcheck disable=SC2086
      check "$name ($form)" "$status" "" "$want" -- ${edit%% *} "$work/edit/f.$form" ${edit#* }
      expect "$name ($form): the file as it was" cmp -s "$work/edit/f.$form" "$work/edit/before"
    fi
  done
done <<'TABLE'
an integer slot takes a number|set server/ports/https 8443|0|8443\n|get server/ports/https
an integer slot in network order|set server/ports/https 8443|0|000020fb\n|get server/ports/https --hex
an integer slot refuses text|set server/ports/https abc|5|f\.[a-z]+: server/ports/https holds a 4-byte integer; 'abc' is not one$|
a boolean of 2 bytes is a boolean|set flag false|0|false\n|get flag
a boolean refuses 2|set flag 2|5|flag holds a boolean \(true or false\); '2' is not one$|
--type changes what VALUE is|set server/ports/https 1.5 --type f|0|1.5\n|get server/ports/https
--hex sets the exact bytes|set server/ports/https 00ff --hex|0|00ff\n|get server/ports/https --hex
--hex keeps the data type|set server/ports/https 00ff --hex|0|s\thttps\t2\ti\n|ls server/ports
--hex on a new slot: x|set raw 0aFF --hex|0|0aff\n|get raw --hex
--hex that is no hex|set raw 0g --hex|2|--hex needs hex digits, two for each byte and at least one byte, not '0g'|
--hex of an odd length|set raw abc --hex|2|not 'abc'|
--size without --type|set raw 1 --size 4|2|--size goes with --type \(see blbtool set --help\)$|
-p makes the frames|set a/b/c 7 -p|0|f\tb\t1\t-\n|ls a
-p leaves the frames that are there|set server/ports/new 7 -p|0|s\thttps\t4\ti\ns\tnew\t2\ts\n|ls server/ports
-p through a slot|set flag/x 1 -p|5|f\.[a-z]+: flag: the node is a slot where a frame is required \(BLB_ERR_NOT_FRAME\)$|
TABLE
# A text value goes to a terminal; bytes that are no text do not, unless --raw.
printf '"t":s:3:"hi"\n"b":x:3:"\\001\\002\\003"\n"i":i:4:"\\000\\000\\005\\000"\n' >"$work/tty-values.txt"
if command -v script >/dev/null && script -qec true /dev/null >/dev/null 2>&1; then
  on_terminal() { script -qec "$(printf '%q ' "$tool" "$@")" /dev/null >"$work/tty.out" 2>&1; }
  on_terminal get "$work/tty-values.txt" i
  expect "get: an integer to a terminal" test $? -eq 0 -a "$(tr -d '\r' <"$work/tty.out")" = 1280
  on_terminal get "$work/tty-values.txt" b
  expect "get: bytes to a terminal are refused" test $? -eq 4
  expect "get: bytes to a terminal: the one line" grep -q "b holds bytes that are no text, not written there" "$work/tty.out"
  on_terminal get "$work/tty-values.txt" b --raw
  expect "get: bytes to a terminal with --raw" test $? -eq 0
fi
check "cat --typed" 0 "/server/name${tab}s${tab}web\\00901$nl/server/motd${tab}t${tab}say \"hi\"there$nl/server/ports/https${tab}i${tab}443$nl/flag${tab}b${tab}true$nl" "" \
  -- cat hand.txt --typed
cp "$work/out" "$work/typed.out"
check "cat --typed of a stream" 0 "@$work/typed.out" "" -- cat "$work/edit/hand.blb" --typed
check "set --hex of nothing" 2 "" "--hex needs hex digits, two for each byte and at least one byte, not ''" \
  -- set "$work/edit/f.txt" raw "" --hex

# ---- what set and rm refuse before they read ---------------------------------
check "set on a missing file says how to make one" 3 "" \
  "^blbtool: $work/edit/none.txt: cannot open: No such file or directory \(set edits a file that exists; an empty file is an empty blob: touch $work/edit/none.txt, then set -p\)$" \
  -- set "$work/edit/none.txt" a 1
: >"$work/edit/new.txt"
check "set -p on an empty file" 0 "" "" -- set "$work/edit/new.txt" a/b 1 -p
check "set -p on an empty file: the text" 0 "(\"a\"$nl \"b\":s:2:\"1\\000\"$nl) //a$nl" "" -- cat "$work/edit/new.txt"
# A FIFO is refused before anything waits for a writer; timeout ends a hang.
mkfifo "$work/edit/fifo"
wrap=(timeout 10)
for command in set rm; do
  args=(a); [ "$command" = set ] && args=(a b)
  check "$command on a FIFO" 3 "" "^blbtool: $work/edit/fifo: not a regular file: $command replaces a file with its edited copy$" \
    -- "$command" "$work/edit/fifo" "${args[@]}"
done
wrap=()
rm -f "$work/edit/fifo"
check "check - -: standard input is one input" 2 "" "^blbtool: - stands for standard input, which is one input: give it once \(see blbtool check --help\)$" \
  -- check - - </dev/null
# A stream longer than its 32-bit sizes can say is refused from the file's
# size, before a byte is read into memory (a sparse file of 5 GiB).
printf '\0\0\0\1' >"$work/huge.blb"
if truncate -s 5G "$work/huge.blb" 2>/dev/null; then
  # Under a limit of 1 GiB on memory, where the sanitizer allows one.
  wrap=(timeout 10)
  grep -qa '__[at]san_init' "$tool" || wrap=(bash -c 'ulimit -v 1048576; exec timeout 10 "$@"' limited)
  check "a stream over 4 GiB is refused from its size" 3 "" \
    "^blbtool: $work/huge.blb: not a valid stream: the stream is missing, empty or inconsistent with itself \(BLB_ERR_BAD_STREAM\)$" \
    -- check "$work/huge.blb"
  check "set on a stream over 4 GiB" 3 "" "huge.blb: not a valid stream: .* \(BLB_ERR_BAD_STREAM\)$" -- set "$work/huge.blb" a b
  check "a stream over 4 GiB from standard input" 3 "" \
    "^blbtool: standard input: longer than any stream can be \(4294967295 bytes at most\)$" -- check - <"$work/huge.blb"
  wrap=()
else
  echo "SKIP a stream over 4 GiB: this file system refuses a sparse file of 5 GiB"
fi
rm -f "$work/huge.blb"

# ---- two edits of one file never lose each other -------------------------------
# Two loops of set on one file at once, each setting slots of its own: the
# edits wait for each other's lock, and every slot is there afterwards.
printf '("a"\n) //a\n("b"\n) //b\n' >"$work/edit/shared.txt"
edits=40
for side in a b; do
  (for i in $(seq 1 "$edits"); do "$tool" set "$work/edit/shared.txt" "$side/k$i" "$i" || echo "set $side/k$i failed"; done) \
    >"$work/edit/loop-$side.out" 2>&1 &
done
wait
expect "two loops of set: every edit succeeded" test ! -s "$work/edit/loop-a.out" -a ! -s "$work/edit/loop-b.out"
for side in a b; do
  expect "two loops of set: every slot of $side is there" \
    test "$("$tool" ls "$work/edit/shared.txt" "$side" | wc -l)" -eq "$edits"
done
# Another program that takes the same lock (flock) and rewrites the file in
# place while it holds it: a set begun meanwhile waits, then reads what that
# program wrote, and keeps it.
if command -v flock >/dev/null; then
  printf '("a"\n) //a\n' >"$work/edit/held.txt"
  printf '("a"\n "held":s:2:"1\\000"\n) //a\n' >"$work/edit/held-new.txt"
  rm -f "$work/edit/locked"
  flock "$work/edit/held.txt" bash -c ': >"$0/locked"; sleep 1; cat "$0/held-new.txt" >"$0/held.txt"' "$work/edit" &
  holder=$!
  while [ ! -e "$work/edit/locked" ]; do sleep 0.05; done
  check "set waits for the lock" 0 "" "" -- set "$work/edit/held.txt" a/mine 2
  wait "$holder"
  check "set waits for the lock: both edits are there" 0 "s${tab}held${tab}2${tab}s${nl}s${tab}mine${tab}2${tab}s$nl" "" \
    -- ls "$work/edit/held.txt" a
fi

# ---- check and every way a text can fail -----------------------------------
check "check text" 0 "road.txt: text, complete: 2 frames, 1 slots, 13 label bytes, 4 data bytes$nl" "" -- check road.txt
check "comment to the end" 0 "*" "" -- check comment-at-end.txt
check "label path leaves a frame open" 0 "*" "" -- check label-path.txt
check "label path: paths start at the root" 0 "f${tab}a${tab}2${tab}-$nl" "" -- ls label-path.txt
# A text that does not read: one line with the file, the line and column of
# the first byte that fails (just past the end for a text cut short), why,
# and the reader's result or the status of the entry that cannot be added.
check "frame left open" 3 "" "^blbtool: open-frame.txt:4:1: the text ends inside an entry \(BLB_PARSE_EOF\)$" \
  -- check open-frame.txt
check "slot cut short" 3 "" "^blbtool: cut-slot.txt:2:13: .+ \(BLB_PARSE_EOF\)$" -- check cut-slot.txt
check "frame label cut short" 3 "" "^blbtool: cut-label.txt:2:6: .+ \(BLB_PARSE_EOF\)$" -- cat cut-label.txt
check "stray character" 3 "" "^blbtool: stray.txt:2:1: .+ \(result 0\)$" -- check stray.txt
check "bad escape" 3 "" "^blbtool: bad-escape.txt:1:12: .+ \(BLB_PARSE_BAD_ESCAPE\)$" -- check bad-escape.txt
check "no label colon" 3 "" "^blbtool: no-label-colon.txt:1:5: no colon follows a slot's label \(BLB_PARSE_NO_LABEL_COLON\)$" \
  -- check no-label-colon.txt
check "bad token" 3 "" "^blbtool: bad-token.txt:2:2: .+ \(BLB_PARSE_BAD_TOKEN\)$" -- stat bad-token.txt
check "empty label" 3 "" "^blbtool: empty-label.txt:1:11: .+ \(BLB_ERR_NO_LABEL\)$" -- check empty-label.txt
check "empty data" 3 "" "^blbtool: empty-data.txt:1:10: .+ \(BLB_ERR_ZERO_SIZE\)$" -- check empty-data.txt
# The other results, from texts made here: NAME|TEXT (printf)|LINE:COLUMN|NAME OF THE RESULT
while IFS='|' read -r name text where result; do
  printf "$text" >"$work/result.txt"
  check "position: $name" 3 "" "^blbtool: $work/result.txt:$where: .+ \($result\)$" -- check "$work/result.txt"
  check "position from standard input: $name" 3 "" "^blbtool: standard input:$where: .+ \($result\)$" \
    -- check - <"$work/result.txt"
done <<'TABLE'
no type colon|"a":t:2:"hi"\n"b":t 2:"hi"\n|2:7|BLB_PARSE_NO_TYPE_COLON
no size colon|\n\n  "a":t:2 3:"hi"|3:11|BLB_PARSE_NO_SIZE_COLON
no frame label|("a"\n (x\n)\n|2:3|BLB_PARSE_NO_FRAME_LABEL
closes the root frame|("a"\n ("/b"\n )\n)\n|4:1|BLB_ERR_AT_ROOT
cut in an escape|"a":t:2:"h\\1|1:13|BLB_PARSE_EOF
a second comment line|("a"\n) //a\n//b\n|3:1|result 0
TABLE
check "missing file" 3 "" "missing.txt: cannot open: " -- check missing.txt
check "a directory" 3 "" "fixtures: cannot (open|read)" -- check "$fixtures"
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
check "deep stream, typed" 0 "*" "" -- cat "$work/deep.blb" --typed
expect "deep stream, typed: one line, the slot's" test "$(wc -l <"$work/out")" -eq 1 -a "$(cut -f 2- "$work/out")" = "t${tab}v"
check "deep text left open" 3 "" "deep-open.txt:400001:1: the text ends inside an entry \(BLB_PARSE_EOF\)" \
  -- check "$work/deep-open.txt"

# ---- the manual page lists what the help lists ------------------------------
# The commands of blbtool --help and of the page's COMMANDS; for each command
# the options of blbtool COMMAND --help and of its entry there; for each
# option the commands its entry in OPTIONS names.
page=$here/../blbtool/blbtool.1
help_commands=$("$tool" --help | awk '/^Commands:/ { c = 1; next } /^$/ { c = 0 } c && /^  [a-z]/ { print $1 }')
page_commands=$(awk '/^\.SH COMMANDS/ { s = 1; next } /^\.SH/ { s = 0 }
  s && prev == ".TP" { sub(/^\.BI? "?/, ""); sub(/[ "].*/, ""); print } { prev = $0 }' "$page")
expect "the page lists the commands of --help" test "$help_commands" = "$page_commands" -a -n "$help_commands"
help_options_of() {
  "$tool" "$1" --help | awk '/^Options:/ { o = 1; next } /^$/ { o = 0 } o' | grep -o -- '--[a-z]*' | grep -v -- '--help' |
    sort | tr '\n' ' '
}
page_options_of() {
  awk -v c="$1" '/^\.SH COMMANDS/ { s = 1; next } /^\.SH/ { s = 0 }
    s && prev == ".TP" && ($0 ~ "^\\.BI? \"?" c " ") { print } { prev = $0 }' "$page" |
    grep -o -- '\\-\\-[a-z]*' | sed 's/\\//g' | sort | tr '\n' ' '
}
for command in $help_commands; do
  expect "the page's $command takes the options of $command --help" \
    test "$(help_options_of "$command")" = "$(page_options_of "$command")"
done
page_options=$(awk '/^\.SH OPTIONS/ { s = 1; next } /^\.SH/ { s = 0 } s && prev == ".TP" { print } { prev = $0 }' "$page" |
  grep -o -- '\\-\\-[a-z]*' | sed 's/\\//g' | sort -u | tr '\n' ' ')
all_options=$(for command in $help_commands; do help_options_of "$command"; done | tr ' ' '\n' | grep . |
  { cat; echo --help; echo --version; } | sort -u | tr '\n' ' ')
expect "the page's OPTIONS are those of the commands' help" test "$page_options" = "$all_options"
for option in $(for command in $help_commands; do help_options_of "$command"; done | tr ' ' '\n' | sort -u); do
  takers=$(for command in $help_commands; do help_options_of "$command" | grep -q -- "$option " && echo "$command"; done |
    tr '\n' ' ')
  named=$(awk -v o="$option" '/^\.SH OPTIONS/ { s = 1; next } /^\.SH/ { s = 0 }
    s && took { gsub(/[^a-z ]|RB/, " "); n = split($0, w, " "); for (i = 1; i <= n; i++) print w[i]; took = 0 }
    s && prev == ".TP" { line = $0; gsub(/\\/, "", line); took = (line ~ ("^\\.B[IR]? " o "( |$)")) } { prev = $0 }' "$page" |
    tr '\n' ' ')
  expect "the page's $option names the commands that take it" test "$takers" = "$named"
done
expect "the page is of this version" grep -q "^\.TH BLBTOOL 1 .* \"vodov32 $("$tool" --version | cut -d ' ' -f 2)\"" "$page"
# The commands of docs/blbtool.md's table, usage by usage.
doc=$here/../../docs/blbtool.md
if [ -f "$doc" ]; then
  help_usages=$("$tool" --help | awk '/^Commands:/ { c = 1; next } /^$/ { c = 0 } c && /^  [a-z]/ { sub(/^  /, ""); print }')
  doc_usages=$(awk '/^## Commands/ { s = 1; next } /^## / { s = 0 }
    s && /^\| `/ { line = $0; sub(/^\| `/, "", line); sub(/` \|.*/, "", line); gsub(/\\\|/, "|", line); print line }' "$doc")
  expect "docs/blbtool.md lists the usages of --help" test "$help_usages" = "$doc_usages"
fi
if command -v man >/dev/null && man -l "$page" >/dev/null 2>&1; then
  expect "man shows the page" test "$(MANWIDTH=80 man -l "$page" 2>/dev/null | grep -c 'blbtool')" -gt 5
  expect "the page has no roff warnings" test -z "$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
