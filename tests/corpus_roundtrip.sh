#!/usr/bin/env bash
# Round trip of every corpus file at every level: compress, extract into a fresh folder, check the
# bytes, then compare the extracted copy against the archive, which must print "identical   ".
# Outside the default suite (it takes long at the high levels).
#
# usage: tests/corpus_roundtrip.sh [BUILD_DIR]
#   env: LURVIK_CORPUS (folder of files; default ../shared/corpus/public beside the checkout),
#        LEVELS (default "1 2 3 4 5 6 7 8 9"), FILES (names within the corpus)
# Without a corpus there is nothing to check: it says so and exits 0.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/corpus_setup.sh"
levels=${LEVELS:-1 2 3 4 5 6 7 8 9}
files=${FILES:-$(cd "$corpus" && ls)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
for L in $levels; do
    for name in $files; do
        rm -rf "$work/in" "$work/out" && mkdir "$work/in"
        ln -s "$corpus/$name" "$work/in/$name"
        start=$(date +%s.%N)
        if ! "$lurvik" "-$L" "$work/in/$name" </dev/null >"$work/c.log" 2>&1; then
            echo "FAIL L$L $name: compression failed"; cat "$work/c.log"; failures=$((failures + 1)); continue
        fi
        if ! "$lurvik" -d "$work/in/$name.lurvik" "$work/out" </dev/null >"$work/x.log" 2>&1 ||
           ! cmp -s "$corpus/$name" "$work/out/$name"; then
            echo "FAIL L$L $name: extracted bytes differ"; failures=$((failures + 1)); continue
        fi
        "$lurvik" -d "$work/in/$name.lurvik" "$work/out" </dev/null >"$work/v.log" 2>&1
        if ! grep -q "identical   " "$work/v.log"; then
            echo "FAIL L$L $name: compare did not print identical"; failures=$((failures + 1)); continue
        fi
        end=$(date +%s.%N)
        printf 'ok   L%d %-34s %10d -> %10d  (%.1f s)\n' "$L" "$name" "$(stat -c %s "$corpus/$name")" \
            "$(stat -c %s "$work/in/$name.lurvik")" "$(awk -v a="$start" -v b="$end" 'BEGIN{print b-a}')"
    done
done
echo "$failures failure(s)"
[ "$failures" = 0 ]
