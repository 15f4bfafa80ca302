#!/bin/sh
# Builds the lurvik program and shows its main job on one real file: compress it, extract the
# archive into a fresh folder, compare the result with the original and print the sizes.
#   sh scripts/demo.sh [FILE]      environment: LEVEL (default 5), LURVIK_BUILD_DIR,
#                                  LURVIK_CORPUS (folder of files; default ../shared/corpus/public)
# Without FILE it takes coreutils-NEWS from the corpus, or, without a corpus, a text of the system.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LURVIK_BUILD_DIR:-$root/build}
level=${LEVEL:-5}

file=${1:-}
if [ -z "$file" ]; then
    corpus=${LURVIK_CORPUS:-$root/../shared/corpus/public}
    [ -r "$corpus/coreutils-NEWS" ] || echo "no corpus at $corpus (set LURVIK_CORPUS): using a text of the system"
    for candidate in "$corpus/coreutils-NEWS" /usr/share/common-licenses/GPL-3 /usr/share/dict/words /etc/services; do
        if [ -r "$candidate" ]; then file=$candidate; break; fi
    done
fi
[ -n "$file" ] && [ -r "$file" ] || { echo "no readable file to compress; name one: sh scripts/demo.sh FILE" >&2; exit 1; }

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLURVIK_TESTS=OFF >/dev/null
cmake --build "$build" --target lurvik -j "$(nproc 2>/dev/null || echo 2)"
lurvik=$(cd "$build" && pwd)/frontend/lurvik

work=$(mktemp -d "${TMPDIR:-/tmp}/lurvik-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT
name=$(basename "$file")
cp "$file" "$work/$name"
chmod u+w "$work/$name"
cd "$work"

echo "== lurvik -$level $name"
"$lurvik" "-$level" "$name" </dev/null
echo "== lurvik -d $name.lurvik out"
"$lurvik" -d "$name.lurvik" out </dev/null
echo "== compare"
cmp "$name" "out/$name"
original=$(wc -c <"$name")
archive=$(wc -c <"$name.lurvik")
echo "identical: $name"
if [ "$original" -gt 0 ]; then
    echo "original $original bytes, archive $archive bytes ($((archive * 1000 / original)) per mille)"
else
    echo "original $original bytes, archive $archive bytes"
fi
