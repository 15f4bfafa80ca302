#!/usr/bin/env bash
# Thread scaling against the peer: for each corpus file and level, the time of lurvik at each
# thread count divided by the time of zpaq -m5 on one thread (-t1) and at its default, for
# compression and extraction, all measured in one run (runs alternate, median of RUNS), so the
# ratios hold on a busy machine. Also checks that every thread count writes the same archive.
#
# usage: bench/thread_ratios.sh [BUILD_DIR]
#   env: LURVIK_CORPUS, FILES (default: a text, an x86 binary and a JPEG of the corpus),
#        LEVELS (default "1 5"), THREADS (default "1 2 4 8"), RUNS (default 3),
#        XTHREADS (the thread counts timed extracting, default: THREADS; extraction runs on one
#        thread unless -T says otherwise)
# Each count is taken with -f, as asked, also where processors are busy.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
lurvik=$(cd "$build" && pwd)/frontend/lurvik
[ -x "$lurvik" ] || { echo "no lurvik binary at $lurvik (build first)" >&2; exit 2; }
corpus=${LURVIK_CORPUS:-$here/../../shared/corpus/public}
[ -d "$corpus" ] || { echo "no corpus at $corpus (set LURVIK_CORPUS): skipped"; exit 0; }
command -v zpaq >/dev/null || { echo "zpaq is not installed (Debian package zpaq): skipped"; exit 0; }
files=${FILES:-coreutils-NEWS libcurl.so.4.8.0 LadyBird.jpg}
levels=${LEVELS:-1 5} threads=${THREADS:-1 2 4 8} runs=${RUNS:-3}
xthreads=${XTHREADS:-$threads}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# seconds CMD...: wall seconds of one run.
seconds() {
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1 </dev/null
    t1=$(date +%s.%N)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }'
}
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "$(date -u +%F), $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-20s %-6s %-8s %9s %9s %9s   %s\n' file level mode 'zpaq-t1 s' 'zpaq s' 'lurvik -T1' 'ratio to zpaq -t1 (and to zpaq default) per -T'
for name in $files; do
    [ -f "$corpus/$name" ] || { echo "no $name in the corpus"; continue; }
    rm -rf "$work/in" && mkdir "$work/in" && cp "$corpus/$name" "$work/in/$name"
    cd "$work/in"
    for L in $levels; do
        declare -A ct=() xt=()
        zc1=() zc=() zx1=() zx=()
        for ((r = 0; r < runs; r++)); do
            rm -f "$work/z.zpaq"; zc1+=("$(seconds zpaq a "$work/z.zpaq" "$name" -m5 -t1)")
            rm -rf "$work/zo"; zx1+=("$(seconds zpaq x "$work/z.zpaq" -to "$work/zo" -t1)")
            rm -f "$work/z.zpaq"; zc+=("$(seconds zpaq a "$work/z.zpaq" "$name" -m5)")
            rm -rf "$work/zo"; zx+=("$(seconds zpaq x "$work/z.zpaq" -to "$work/zo")")
            # The thread counts in a rotated order each round: the run after zpaq's may wait for
            # pages the system had handed back (0.3 to 0.6 s more on a virtual machine), and no
            # count should always be that run.
            read -r -a order <<<"$threads"
            rotated=("${order[@]:r % ${#order[@]}}" "${order[@]:0:r % ${#order[@]}}")
            for T in "${rotated[@]}"; do
                rm -f "$name.lurvik"
                ct[$T]="${ct[$T]:-} $(seconds "$lurvik" -f -T "$T" "-$L" "$name")"
                cp "$name.lurvik" "$work/T$T.lurvik"
                if [[ " $xthreads " == *" $T "* ]]; then
                    rm -rf "$work/out"
                    xt[$T]="${xt[$T]:-} $(seconds "$lurvik" -f -T "$T" -d "$name.lurvik" "$work/out")"
                    cmp -s "$work/out/$name" "$corpus/$name" || { echo "EXTRACTION DIFFERS: $name level $L at -T $T" >&2; exit 1; }
                fi
                cmp -s "$work/T$T.lurvik" "$work/T1.lurvik" 2>/dev/null || [ "$T" = 1 ] ||
                    { echo "ARCHIVES DIFFER: $name level $L at -T $T" >&2; exit 1; }
            done
        done
        mc1=$(median "${zc1[@]}") mc=$(median "${zc[@]}") mx1=$(median "${zx1[@]}") mx=$(median "${zx[@]}")
        for mode in compress extract; do
            line="" first=""
            for T in $threads; do
                [ $mode = compress ] || [[ " $xthreads " == *" $T "* ]] || continue
                # shellcheck disable=SC2086
                if [ $mode = compress ]; then m=$(median ${ct[$T]}); z1=$mc1 z=$mc; else m=$(median ${xt[$T]}); z1=$mx1 z=$mx; fi
                line+=" T$T $(ratio "$m" "$z1") ($(ratio "$m" "$z"));"
                [ -n "$first" ] || first=$m
            done
            printf '%-20s %-6s %-8s %9s %9s %9s  %s\n' "$name" "$L" "$mode" "$z1" "$z" "$first" "$line"
        done
        unset ct xt
    done
done
