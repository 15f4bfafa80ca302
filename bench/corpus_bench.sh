#!/usr/bin/env bash
# Corpus benchmark: for each file of the corpus and each level, the compressed size, bits per byte,
# compression and extraction speed (KiB/s of input, median of RUNS whole-process runs), peak
# resident memory and the memory figure lurvik prints; then the same for the peer compressors found
# on this machine (xz -9e, zstd -19, bzip2 -9, 7-Zip PPMd, zpaq -m5), measured in the same run.
#
# usage: bench/corpus_bench.sh [BUILD_DIR]
#   env: LURVIK_CORPUS (folder of files; default ../shared/corpus/public beside the checkout),
#        FILES (names within it), LEVELS (default "1 5 8"), RUNS (default 3),
#        PEERS (default "xz zstd bzip2 7z zpaq"; empty for none)
# Without a corpus there is nothing to measure: it says so and exits 0.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tests/corpus_setup.sh"
levels=${LEVELS:-1 5 8}
runs=${RUNS:-3}
peers=${PEERS-xz zstd bzip2 7z zpaq}
# Debian's 7zip package installs the program as 7zz.
sevenzip=$(command -v 7z || command -v 7zz || true)
if [ -z "${FILES:-}" ]; then FILES=$(cd "$corpus" && ls); fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
measure=$work/measure
c++ -O2 -o "$measure" "$here/measure.cpp"

# run_timed OUTVAR CMD...: runs CMD RUNS times (after cleaning with $cleanup), sets OUTVAR to
# "median_seconds max_peak_kib".
run_timed() {
    local var=$1; shift
    local times=() peak=0 t p rc
    for ((r = 0; r < runs; r++)); do
        eval "${cleanup:-true}"
        read -r t p rc < <({ "$measure" "$@" >/dev/null 2>"$work/cmd.err" </dev/null; } 2>&1; tail -n 1 "$work/cmd.err")
        if [ "$rc" != 0 ]; then echo "command failed ($rc): $*" >&2; cat "$work/cmd.err" >&2; return 1; fi
        times+=("$t")
        (( p > peak )) && peak=$p
    done
    local med
    med=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
    printf -v "$var" '%s %s' "$med" "$peak"
}

kibs() { awk -v b="$1" -v s="$2" 'BEGIN { if (s <= 0) s = 0.001; printf "%.0f", b / 1024 / s }'; }
bpb() { awk -v c="$1" -v b="$2" 'BEGIN { if (b == 0) print "-"; else printf "%.3f", c * 8 / b }'; }

printf '%-34s %-9s %10s %7s %9s %9s %9s %11s\n' file method bytes bpb 'comp KB/s' 'extr KB/s' 'peak MiB' 'printed MiB'
for name in $FILES; do
    src=$corpus/$name
    size=$(stat -c %s "$src")
    cd "$work"
    rm -rf in && mkdir in && ln -s "$src" "in/$name"
    for L in $levels; do
        cleanup="rm -f '$work/in/$name.lurvik'"
        run_timed comp "$lurvik" "-$L" "in/$name"
        arc=$work/in/$name.lurvik
        csize=$(stat -c %s "$arc")
        printed=$("$lurvik" -d "$arc" "$work/probe" </dev/null | sed -n 's/.*used \([0-9]*\) bytes of memory.*/\1/p')
        rm -rf "$work/probe"
        cleanup="rm -rf '$work/out'"
        run_timed extr "$lurvik" -d "$arc" "$work/out"
        cmp -s "$src" "$work/out/$name" || { echo "ROUND TRIP FAILED: $name at level $L" >&2; exit 1; }
        read -r ct cp <<<"$comp"; read -r et ep <<<"$extr"
        (( ep > cp )) && cp=$ep
        printf '%-34s %-9s %10d %7s %9s %9s %9.1f %11.1f\n' "$name" "lurvik-$L" "$csize" "$(bpb "$csize" "$size")" \
            "$(kibs "$size" "$ct")" "$(kibs "$size" "$et")" "$(awk -v p="$cp" 'BEGIN{print p/1024}')" \
            "$(awk -v p="$printed" 'BEGIN{print p/1048576}')"
    done
    for peer in $peers; do
        if [ "$peer" = 7z ]; then [ -n "$sevenzip" ] || continue; else command -v "$peer" >/dev/null || continue; fi
        cleanup="rm -f '$work/p.out' '$work/p.7z' '$work/p.zpaq'"
        case $peer in
            xz)    run_timed comp sh -c "xz -9e -k -c '$src' > '$work/p.out'"; out=$work/p.out
                   cleanup=""; run_timed extr sh -c "xz -dc '$out' > /dev/null" ;;
            zstd)  run_timed comp sh -c "zstd -19 -q -c '$src' > '$work/p.out'"; out=$work/p.out
                   cleanup=""; run_timed extr sh -c "zstd -dqc '$out' > /dev/null" ;;
            bzip2) run_timed comp sh -c "bzip2 -9 -k -c '$src' > '$work/p.out'"; out=$work/p.out
                   cleanup=""; run_timed extr sh -c "bzip2 -dc '$out' > /dev/null" ;;
            7z)    run_timed comp "$sevenzip" a -bd -mx=9 -m0=PPMd "$work/p.7z" "$src"; out=$work/p.7z
                   cleanup=""; run_timed extr "$sevenzip" e -bd -so "$out" ;;
            zpaq)  run_timed comp zpaq add "$work/p.zpaq" "$src" -m5; out=$work/p.zpaq
                   cleanup="rm -rf '$work/zx'"; run_timed extr zpaq extract "$out" -to "$work/zx" ;;
        esac
        psize=$(stat -c %s "$out")
        read -r ct cp <<<"$comp"; read -r et ep <<<"$extr"
        (( ep > cp )) && cp=$ep
        printf '%-34s %-9s %10d %7s %9s %9s %9.1f %11s\n' "$name" "$peer" "$psize" "$(bpb "$psize" "$size")" \
            "$(kibs "$size" "$ct")" "$(kibs "$size" "$et")" "$(awk -v p="$cp" 'BEGIN{print p/1024}')" "-"
    done
done
