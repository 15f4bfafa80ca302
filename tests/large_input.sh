#!/bin/sh
# Large inputs, round-tripped (not part of the default suite: it writes about 10 GiB and takes
# minutes):
#   level 0: a folder holding files of 2 GiB - 1 (the largest a header takes), 1.5 GiB and 1 GiB,
#            more than 4 GiB in all, and one of exactly 2 GiB, which is left out of the listing;
#   level 1: one file of 9 MiB, above the level's block size of 8 MiB.
# The big inputs are sparse, with a distinct marker every 64 MiB and at each end, so a byte put in
# the wrong place is found by the comparison.
#   sh tests/large_input.sh BINARY [WORK_FOLDER]     (default work folder: under $TMPDIR or /tmp)
set -u
binary=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
base=${2:-${TMPDIR:-/tmp}}
export LC_ALL=C
need_kib=$((11 * 1024 * 1024))
free_kib=$(df -Pk "$base" | awk 'NR == 2 { print $4 }')
if [ "$free_kib" -lt "$need_kib" ]; then
    echo "large_input: $base has $((free_kib / 1024)) MiB free, $((need_kib / 1024)) MiB are needed"
    exit 1
fi
work=$(mktemp -d "$base/lurvik-large.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }
elapsed() { echo $(($(date +%s) - start))s; }

# A sparse file of the size with markers "<name>@<offset>" every 64 MiB and at its last 32 bytes.
sparse() {
    name=$1 size=$2
    truncate -s "$size" "$name"
    off=0
    while [ "$off" -lt "$size" ]; do
        printf '%s@%d' "$(basename "$name")" "$off" | dd of="$name" bs=1 seek="$off" conv=notrunc status=none
        off=$((off + 67108864))
    done
    printf 'end of %s' "$(basename "$name")" | dd of="$name" bs=1 seek=$((size - 32)) conv=notrunc status=none
}

# --- level 0: more than 4 GiB, the largest file the header takes, and one too large ---
mkdir -p "$work/in/big" "$work/out"
sparse "$work/in/big/max" 2147483647
sparse "$work/in/big/too-large" 2147483648
sparse "$work/in/big/mid" 1610612736
sparse "$work/in/big/small" 1073741824
start=$(date +%s)
(cd "$work/in" && "$binary" -0 arc big) </dev/null >"$work/create0.log" 2>&1
rc=$?
[ $rc -eq 0 ] || fail "level 0: creating exited with $rc"
grep -q 'Creating archive arc.lurvik with 3 file(s)' "$work/create0.log" || fail "level 0: not 3 files listed"
grep -q 'too-large' "$work/create0.log" && fail "level 0: the 2 GiB file was listed"
header=$(head -c 200 "$work/in/arc.lurvik" | tr -d '\r' | sed -n '2,4p' | sort)
expected=$(printf '1073741824\tbig/small\n1610612736\tbig/mid\n2147483647\tbig/max\n' | sort)
[ "$header" = "$expected" ] || fail "level 0: header lists $header"
size=$(wc -c <"$work/in/arc.lurvik")
echo "level 0: 4831838207 bytes in 3 files -> archive of $size bytes, created in $(elapsed)"
start=$(date +%s)
"$binary" -d "$work/in/arc.lurvik" "$work/out" </dev/null >"$work/extract0.log" 2>&1
rc=$?
[ $rc -eq 0 ] || fail "level 0: extracting exited with $rc"
for f in max mid small; do
    cmp "$work/in/big/$f" "$work/out/big/$f" || fail "level 0: big/$f differs"
done
[ -e "$work/out/big/too-large" ] && fail "level 0: the 2 GiB file came back"
echo "level 0: extracted and compared in $(elapsed)"
rm -rf "$work/out" "$work/in/arc.lurvik"

# Named on the command line, the 2 GiB file is reported as not found.
(cd "$work/in" && "$binary" -0 arc2 big/small big/too-large) </dev/null >"$work/create0b.log" 2>&1
rc=$?
[ $rc -eq 1 ] || fail "level 0: naming the 2 GiB file exited with $rc"
grep -q '^big/too-large: not found, skipping...$' "$work/create0b.log" || fail "level 0: no message for the 2 GiB file"
rm -rf "$work/in"

# --- level 1: one file above the block size ---
mkdir -p "$work/in1" "$work/out1"
awk 'BEGIN {
    x = 7
    while (n < 9437184) {
        x = (x * 1103515245 + 12345) % 4294967296
        w = int(x / 65536) % 4096
        s = sprintf("word%d ", w * w % 1000); n += length(s); printf "%s", s
        if (w % 13 == 0) { printf "\n"; n++ }
    }
}' | head -c 9437184 >"$work/in1/nine-mib"
start=$(date +%s)
(cd "$work/in1" && "$binary" -1 nine-mib) </dev/null >"$work/create1.log" 2>&1
rc=$?
[ $rc -eq 0 ] || fail "level 1: creating exited with $rc"
size=$(wc -c <"$work/in1/nine-mib.lurvik")
echo "level 1: 9437184 bytes -> $size bytes, created in $(elapsed)"
start=$(date +%s)
"$binary" -d "$work/in1/nine-mib.lurvik" "$work/out1" </dev/null >"$work/extract1.log" 2>&1
rc=$?
[ $rc -eq 0 ] || fail "level 1: extracting exited with $rc"
cmp "$work/in1/nine-mib" "$work/out1/nine-mib" || fail "level 1: the file differs"
echo "level 1: extracted and compared in $(elapsed)"

if [ $failed -ne 0 ]; then
    for log in "$work"/*.log; do echo "== $log"; tail -c 2000 "$log"; echo; done
    echo "large_input: FAILED"
    exit 1
fi
echo "large_input: passed"
