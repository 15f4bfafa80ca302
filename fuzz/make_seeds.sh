#!/bin/sh
# Makes the seed corpora of the fuzz targets in fuzz/corpus/ from tiny inputs made here: text,
# x86-like call sequences, a BMP, a TIFF, small baseline JPEGs (when cjpeg, from Debian's
# libjpeg-turbo-progs, is installed), archives of them written by lurvik at levels 0 to 3, and
# hand-made damaged archives.
#   sh fuzz/make_seeds.sh BINARY
# Regression inputs (files named regress-*) are kept; every other seed is made anew.
set -eu
binary=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=$root/fuzz/corpus
work=$(mktemp -d "${TMPDIR:-/tmp}/lurvik-seeds.XXXXXX")
trap 'rm -rf "$work"' EXIT
export LC_ALL=C
for t in extract segments models roundtrip; do
    mkdir -p "$corpus/$t"
    find "$corpus/$t" -type f ! -name 'regress-*' -delete
done

# --- tiny inputs ---------------------------------------------------------------------------------
in=$work/in
mkdir -p "$in/d/new"
awk 'BEGIN { for (i = 0; i < 12; i++) printf "line %d: the quick brown fox jumps over the lazy dog\n", i * 7 % 5 }' >"$in/t.txt"
printf 'a different text in the folder\n' >"$in/d/keep"
printf 'deep\n' >"$in/d/new/deep.txt"
: >"$in/empty"

# x86-like code: calls (E8) and jumps (E9) to a few common targets from ever later places.
awk 'BEGIN {
    for (p = 0; p < 600; p += 8) {
        printf "%c%c%c", 85, 137, 229
        t = (p % 3 == 0) ? 4096 : (p % 3 == 1) ? 8192 : 640
        op = (p % 5 == 0) ? 233 : 232
        r = (t - (p + 8) + 4294967296) % 4294967296
        printf "%c", op
        for (k = 0; k < 4; k++) { printf "%c", r % 256; r = int(r / 256) }
    }
}' >"$in/code.bin"

# A 24-bit BMP of 8 x 6 pixels (54-byte header, no compression).
awk 'function le(v, n,  k) { for (k = 0; k < n; k++) { printf "%c", v % 256; v = int(v / 256) } }
BEGIN {
    w = 8; h = 6; size = 54 + w * h * 3
    printf "BM"; le(size, 4); le(0, 4); le(54, 4)
    le(40, 4); le(w, 4); le(h, 4); le(1, 2); le(24, 2); le(0, 4); le(w * h * 3, 4); le(2835, 4); le(2835, 4); le(0, 4); le(0, 4)
    for (y = 0; y < h; y++) for (x = 0; x < w; x++) printf "%c%c%c", x * 30, y * 40, (x + y) * 15
}' >"$in/pic.bmp"

# A little-endian TIFF, first directory at 8: 12 x 8 pixels, 3 samples, uncompressed.
awk 'function le(v, n,  k) { for (k = 0; k < n; k++) { printf "%c", v % 256; v = int(v / 256) } }
function entry(tag, type, count, value) { le(tag, 2); le(type, 2); le(count, 4); le(value, 4) }
BEGIN {
    w = 12; h = 8
    printf "II*%c", 0; le(8, 4)
    le(8, 2)
    entry(256, 3, 1, w); entry(257, 3, 1, h); entry(258, 3, 1, 8); entry(259, 3, 1, 1)
    entry(262, 3, 1, 2); entry(273, 4, 1, 200); entry(277, 3, 1, 3); entry(278, 3, 1, h)
    le(0, 4)
    for (i = 8 + 2 + 8 * 12 + 4; i < 200; i++) printf "%c", 0
    for (y = 0; y < h; y++) for (x = 0; x < w; x++) printf "%c%c%c", x * 20, y * 30, 128
}' >"$in/pic.tif"

# Baseline JPEGs of a 16 x 16 gradient: 4:2:0 colour, greyscale with restart markers.
if command -v cjpeg >/dev/null 2>&1; then
    awk 'BEGIN { printf "P6\n16 16\n255\n"; for (y = 0; y < 16; y++) for (x = 0; x < 16; x++) printf "%c%c%c", x * 16, y * 16, (x * y) % 256 }' >"$work/g.ppm"
    awk 'BEGIN { printf "P5\n16 16\n255\n"; for (y = 0; y < 16; y++) for (x = 0; x < 16; x++) printf "%c", (x * 13 + y * 7) % 256 }' >"$work/g.pgm"
    cjpeg -quality 75 -baseline "$work/g.ppm" >"$in/p.jpg"
    cjpeg -quality 90 -grayscale -restart 1B "$work/g.pgm" >"$in/grey.jpg"
    cjpeg -quality 60 -optimize "$work/g.ppm" >"$in/opt.jpg"
else
    echo "cjpeg not found: no JPEG seeds" >&2
fi
# Text, a JPEG, x86 code and text again in one file.
cat "$in/t.txt" "$in"/p.jpg "$in/code.bin" "$in/t.txt" >"$in/mixed.bin" 2>/dev/null || true

raw_inputs="t.txt code.bin pic.bmp pic.tif mixed.bin"
for f in p.jpg grey.jpg opt.jpg; do [ -f "$in/$f" ] && raw_inputs="$raw_inputs $f"; done

# The coded stream of a level-0 archive: the framed bytes, as the models and decoders see them.
stream() {
    at=$(od -An -v -tu1 -w1 "$1" | grep -n -m1 '^ *26$' | cut -d: -f1)
    tail -c +$((at + 1)) "$1"
}

archive() {  # level name inputs...
    l=$1 name=$2
    shift 2
    (cd "$in" && "$binary" "-$l" "$work/arc" "$@" </dev/null >/dev/null 2>&1)
    mv "$work/arc.lurvik" "$work/$name.lurvik"
}

# --- extract: archives of every level 0..3, and damaged ones -------------------------------------
for l in 0 1 2 3; do
    archive $l tree t.txt d empty
    cp "$work/tree.lurvik" "$corpus/extract/L$l-tree.lurvik"
    for f in code.bin pic.bmp pic.tif mixed.bin p.jpg grey.jpg; do
        [ -f "$in/$f" ] || continue
        archive $l one "$f"
        cp "$work/one.lurvik" "$corpus/extract/L$l-$f.lurvik"
    done
done
# A level-1 archive cut in half, and one with bytes after its end.
archive 1 half mixed.bin
size=$(wc -c <"$work/half.lurvik")
head -c $((size / 2)) "$work/half.lurvik" >"$corpus/extract/L1-truncated.lurvik"
cat "$corpus/extract/L0-tree.lurvik" >"$corpus/extract/L0-trailing-garbage.lurvik"
printf 'garbage after the stream' >>"$corpus/extract/L0-trailing-garbage.lurvik"
cp "$corpus/extract/L2-tree.lurvik" "$corpus/extract/L2-trailing-garbage.lurvik"
printf '\377\000\377\000' >>"$corpus/extract/L2-trailing-garbage.lurvik"

# Level-0 archives written by hand: header lines, then each file as one plain segment.
stored() {  # output, then pairs of stored name and content
    out=$1
    shift
    {
        printf 'lurvik -0\r\n'
        a="$*"
        set -- $a
        while [ $# -ge 2 ]; do printf '%d\t%s\r\n' ${#2} "$1"; shift 2; done
        printf '\032'
        set -- $a
        while [ $# -ge 2 ]; do
            n=${#2}
            printf '\000'
            printf "\\$(printf %03o $((n >> 24 & 255)))\\$(printf %03o $((n >> 16 & 255)))"
            printf "\\$(printf %03o $((n >> 8 & 255)))\\$(printf %03o $((n & 255)))"
            printf '%s' "$2"
            shift 2
        done
    } >"$out"
}
stored "$corpus/extract/L0-escapes.lurvik" ../outside/keep AAAA /tmp/lurvik-escape BBBB C:x CCCC \
    a/../../keep DDDD d/../../outside/keep EEEE keep FFFF d/keep GGGG ..x HHHH
stored "$corpus/extract/L0-compare.lurvik" keep kept d/keep kept d/x/y/z new
printf 'lurvik -0\r\n2147483647\tbig\r\n5\tnext\r\n\032\000\000\000\000\003abc' >"$corpus/extract/L0-absurd-size.lurvik"
printf 'lurvik -1\r\n2147483647\tbig\r\n\032\001\002\003\004\005\006' >"$corpus/extract/L1-absurd-size.lurvik"
printf 'lurvik -0\r\n99999999999999999999\thuge\r\n-7\tneg\r\n3\t\r\n\0323\tx\r\n' >"$corpus/extract/L0-odd-sizes.lurvik"
printf 'lurvik -0\r\n4\tno-end-of-header\r\n' >"$corpus/extract/L0-no-end.lurvik"
printf 'lurvik -2\r\n12\tnoname\r\n1\r\n\032\377\377\377\377' >"$corpus/extract/L2-no-tab.lurvik"
printf 'lurvik -0\r\n20\tx86\r\n\032\002\000\000\000\014\377\377\377\377\000\000\000\000\350\001\002\003\000\351\377\377\377\377\000\000' >"$corpus/extract/L0-x86-header.lurvik"
printf 'not an archive\r\n' >"$corpus/extract/not-lurvik"

# --- segments: raw inputs and framed streams -----------------------------------------------------
for f in $raw_inputs; do cp "$in/$f" "$corpus/segments/raw-$f"; done
for l in 0; do
    for f in mixed.bin code.bin; do
        archive 0 one "$f"
        stream "$work/one.lurvik" >"$corpus/segments/framed-$f"
    done
done
printf '\002\177\377\377\377\377\377\377\377\000\000\000\000\350\000\000\000\000' >"$corpus/segments/framed-x86-huge"
printf '\000\200\000\000\000abc\002\000\000\000\000\000\000\000\000\001\000\000\000\001\377' >"$corpus/segments/framed-signed-lengths"

# --- models: the framed streams of images, code and text -----------------------------------------
for f in $raw_inputs; do
    archive 0 one "$f"
    stream "$work/one.lurvik" >"$corpus/models/stream-$f"
done

# --- roundtrip: level byte, cut byte, data -------------------------------------------------------
l=0
for f in $raw_inputs empty; do
    { printf "\\$(printf %03o $l)\\200"; cat "$in/$f"; } >"$corpus/roundtrip/L$l-$f"
    l=$(((l + 1) % 4))
done
printf '\003\000' >"$corpus/roundtrip/L3-nothing"
printf '\001\377\000' >"$corpus/roundtrip/L1-zero-byte"

du -sh "$corpus"/*
