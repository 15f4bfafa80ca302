#!/bin/sh
# Prints, level by level, which golden archives lurvik reproduces and extracts exactly.
# Usage: scripts/golden-report.sh [BINARY] [LEVELS]   e.g. scripts/golden-report.sh build/frontend/lurvik "0 1 2"
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-$root/build/frontend/lurvik}
levels=${2:-0 1 2 3 4 5 6 7 8 9}
golden=$root/tests/golden
[ -x "$binary" ] || { echo "no binary at $binary (build first)"; exit 1; }
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
failures=0
for level in $levels; do
    ok="" bad=""
    for archive in "$golden/L$level"/*.lurvik; do
        name=$(basename "$archive" .lurvik)
        if sh "$root/tests/golden_test.sh" "$binary" "$golden" "$level" "$name" >/dev/null 2>&1; then
            ok="$ok $name"
        else
            bad="$bad $name"; failures=$((failures + 1))
        fi
    done
    echo "L$level match:$ok"
    [ -n "$bad" ] && echo "L$level FAIL: $bad"
done
[ $failures -eq 0 ]
