#!/usr/bin/env bash
# Instructions and first-level data-cache misses per coded bit, counted by valgrind's cachegrind
# (a simulated cache, the same count on every run): a measure of a change to the coding loop that
# a busy machine cannot blur, beside the timed benchmarks. Compares builds when given several.
#
# usage: bench/cache_counts.sh [BUILD_DIR...]        (default: build)
#   env: LEVEL (default 5), THREADS (default 1), BYTES (default 30000: the first BYTES bytes of
#        FILE), FILE (default coreutils-NEWS of the corpus, LURVIK_CORPUS; else made-up text)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
command -v valgrind >/dev/null || { echo "valgrind is not installed (Debian package valgrind): skipped"; exit 0; }
level=${LEVEL:-5} threads=${THREADS:-1} bytes=${BYTES:-30000}
corpus=${LURVIK_CORPUS:-$here/../../shared/corpus/public}
file=${FILE:-$corpus/coreutils-NEWS}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -f "$file" ]; then
    head -c "$bytes" "$file" >"$work/input"
else
    # No corpus: words of a made-up text, the same on every run.
    awk -v n="$bytes" 'BEGIN { srand(1); s = "";
        while (length(s) < n) { w = ""; k = 2 + int(rand() * 7);
            for (i = 0; i < k; i++) w = w sprintf("%c", 97 + int(rand() * 26));
            s = s w (rand() < 0.1 ? "\n" : " ") }
        printf "%s", substr(s, 1, n) }' >"$work/input"
fi
bits=$(($(wc -c <"$work/input") * 8))
[ "$bits" -gt 0 ] || { echo "empty input" >&2; exit 2; }

printf 'level %s, -T %s, %s bytes; per coded bit:\n' "$level" "$threads" "$((bits / 8))"
printf '%-40s %14s %14s\n' build instructions 'L1d misses'
for build in "${@:-$here/../build}"; do
    lurvik=$(cd "$build" && pwd)/frontend/lurvik
    [ -x "$lurvik" ] || { echo "no lurvik binary at $lurvik (build first)" >&2; exit 2; }
    rm -f "$work/a.lurvik" "$work/out"
    (cd "$work" && valgrind --tool=cachegrind --cache-sim=yes --cachegrind-out-file="$work/out" \
        "$lurvik" -f -T "$threads" "-$level" a input >/dev/null 2>&1 </dev/null)
    # The totals line of the output file: Ir, I1mr, ILmr, Dr, D1mr, DLmr, Dw, D1mw, DLmw.
    read -r ir d1 < <(awk '/^summary:/ { print $2, $6 + $9 }' "$work/out")
    awk -v b="$build" -v ir="$ir" -v d1="$d1" -v bits="$bits" \
        'BEGIN { printf "%-40s %14.0f %14.1f\n", b, ir / bits, d1 / bits }'
done
