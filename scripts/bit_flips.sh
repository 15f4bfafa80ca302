#!/usr/bin/env bash
# Measures what `lurvik -t` catches: codes FILE at LEVEL, then flips single bits at random places
# of the coded body (after the header's 0x1A) and counts how many damaged copies -t reports (exit
# status 1). Also flips each bit of the last 4 bytes. Runs the tests JOBS at a time.
#   usage: scripts/bit_flips.sh LURVIK FILE [LEVEL=5] [COUNT=200] [JOBS=nproc]
set -euo pipefail
lurvik=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
file=$2 level=${3:-5} count=${4:-200} jobs=${5:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$file" "$work/input"
(cd "$work" && "$lurvik" "-$level" input >/dev/null)
archive=$work/input.lurvik
size=$(stat -c %s "$archive")
body=$(( $(grep -abo $'\x1a' "$archive" | head -1 | cut -d: -f1) + 1 ))
echo "archive: $size bytes, coded body from offset $body"

# flip OFFSET BIT: 1 when -t reports the damaged copy, 0 when it passes it as whole.
flip() {
    local copy="$work/flip-$1-$2.lurvik"
    cp "$archive" "$copy"
    local byte
    byte=$(od -An -tu1 -j "$1" -N1 "$copy" | tr -d ' ')
    printf "$(printf '\\%03o' $(( byte ^ (1 << $2) )))" | dd of="$copy" bs=1 seek="$1" conv=notrunc status=none
    if "$lurvik" -t "$copy" >/dev/null 2>&1; then echo 0; else echo 1; fi
    rm -f "$copy"
}
export -f flip
export lurvik archive work

RANDOM=12345
for _ in $(seq "$count"); do
    echo "$(( body + (RANDOM * 32768 + RANDOM) % (size - body) )) $(( RANDOM % 8 ))"
done > "$work/places"
caught=$(xargs -P "$jobs" -L 1 bash -c 'flip $0 $1' < "$work/places" | grep -c 1 || true)
echo "random places: $caught of $count flips caught"

for off in $(seq $(( size - 4 )) $(( size - 1 ))); do for bit in $(seq 0 7); do echo "$off $bit"; done; done > "$work/tail"
caught=$(xargs -P "$jobs" -L 1 bash -c 'flip $0 $1' < "$work/tail" | grep -c 1 || true)
echo "last 4 bytes: $caught of 32 flips caught"
