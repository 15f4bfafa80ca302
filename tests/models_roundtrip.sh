#!/bin/sh
# Round trip through the level 4-9 models of inputs that the golden files do not hold: byte pairs
# recurring more than 64 KiB apart, a first line and other lines longer than 255 bytes, data with
# a period of 216 bytes, every byte value, all in one multi-file archive. The archive must extract
# to exactly its inputs.
# Usage: models_roundtrip.sh BINARY LEVEL
set -u
binary=$1 level=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/lurvik-models.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/in" "$work/out"
export LC_ALL=C

# Pseudo-random words; 01 02 at the start and again past 68 KiB, and once more past 136 KiB.
awk 'BEGIN {
    x = 12345; printf "%c%c", 1, 2
    for (n = 0; n < 2; n++) {
        for (i = 0; i < 70000; i++) {
            x = (x * 69069 + 1) % 4294967296
            r = int(x / 16777216) % 32
            if (r < 26) printf "%c", 97 + r; else if (r < 30) printf " "; else printf "\n"
        }
        printf "%c%c", 1, 2
    }
}' >"$work/in/far-pairs"

# 300 bytes before the first newline, then lines of 600, 5 and 400 bytes, mixed case, CR LF ends.
awk 'BEGIN {
    s = "The Quick brown FOX jumps over the lazy dog; "
    for (i = 0; i < 300; i++) printf "%s", substr(s, i % length(s) + 1, 1); printf "\n"
    for (i = 0; i < 600; i++) printf "%s", substr(s, i % 7 + 1, 1); printf "\r\n"
    printf "short\r\n"
    for (i = 0; i < 400; i++) printf "%s", substr(s, i % 11 + 1, 1); printf "\n"
}' >"$work/in/long-lines"

# Every byte value, then a block of 216 pseudo-random bytes repeated 60 times.
awk 'BEGIN {
    for (i = 0; i < 256; i++) printf "%c", i
    x = 777
    for (i = 0; i < 216; i++) { x = (x * 69069 + 1) % 4294967296; b[i] = int(x / 16777216) }
    for (n = 0; n < 60; n++) for (i = 0; i < 216; i++) printf "%c", b[i]
}' >"$work/in/period-216"

(cd "$work/in" && "$binary" "-$level" arc far-pairs long-lines period-216) </dev/null >"$work/create.log" 2>&1 ||
    { echo "create failed"; cat "$work/create.log"; exit 1; }
"$binary" -d "$work/in/arc.lurvik" "$work/out" </dev/null >"$work/extract.log" 2>&1 ||
    { echo "extract failed"; cat "$work/extract.log"; exit 1; }
failed=0
for f in far-pairs long-lines period-216; do
    cmp "$work/in/$f" "$work/out/$f" || { echo "extracted $f differs"; failed=1; }
done
[ $failed -eq 0 ] || { cat "$work/create.log" "$work/extract.log"; }
exit $failed
