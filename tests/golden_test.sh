#!/bin/sh
# Checks one golden archive: lurvik -<level> NAME, run in a copy of the golden inputs, must write
# the golden archive byte for byte, and the golden archive must extract to exactly its inputs.
# Usage: golden_test.sh BINARY GOLDEN_DIR LEVEL NAME   (NAME "set" is the six-argument archive)
# LURVIK_GOLDEN_OPTIONS adds options before the level when creating (e.g. "-f -T 2": -f takes the
# threads also where the processors are busy, as they are under a parallel ctest), and before -d
# when extracting: the archive and the files must come out the same.
set -u
binary=$1 golden=$2 level=$3 name=$4
expected=$golden/L$level/$name.lurvik
[ -f "$expected" ] || { echo "missing $expected"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/lurvik-golden.XXXXXX") || exit 1
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
cp -R "$golden/inputs" "$work/in" && chmod -R u+w "$work/in" || exit 1

if [ "$name" = set ]; then
    files="text.txt photo-420.jpg program.exe picture.bmp empty docs/sub/notes.txt"
    (cd "$work/in" && "$binary" ${LURVIK_GOLDEN_OPTIONS:-} "-$level" set text.txt photo-420.jpg program.exe picture.bmp empty docs) \
        </dev/null >"$work/create.log" 2>&1
else
    files=$name
    (cd "$work/in" && "$binary" ${LURVIK_GOLDEN_OPTIONS:-} "-$level" "$name") </dev/null >"$work/create.log" 2>&1
fi
status=$?
failed=0
if [ $status -ne 0 ]; then
    echo "create: exit status $status"; cat "$work/create.log"; failed=1
fi
if ! cmp "$work/in/$name.lurvik" "$expected"; then
    echo "L$level/$name.lurvik: the archive written differs from the golden one"; failed=1
fi

mkdir "$work/out"
"$binary" ${LURVIK_GOLDEN_OPTIONS:-} -d "$expected" "$work/out" </dev/null >"$work/extract.log" 2>&1
status=$?
if [ $status -ne 0 ]; then
    echo "extract: exit status $status"; cat "$work/extract.log"; failed=1
fi
count=0
for f in $files; do
    count=$((count + 1))
    cmp "$work/out/$f" "$golden/inputs/$f" || { echo "extracted $f differs"; failed=1; }
done
found=$(find "$work/out" -type f | wc -l)
[ "$found" -eq "$count" ] || { echo "extracted $found files, expected $count"; failed=1; }
exit $failed
