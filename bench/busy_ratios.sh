#!/usr/bin/env bash
# Threads on processors that become busy during the run: each thread count compresses a corpus
# file while busy loops (LOOPS, default three per processor) start DELAY seconds into the run,
# and its time is divided by that of one thread under the same loops, in one run (counts
# alternate, median of RUNS). The threads meet at every bit or byte, so they pay only while each
# holds a processor: this shows what the coding thread going on alone saves where they do not.
# Also checks that every count writes the one-thread archive.
#
# usage: bench/busy_ratios.sh [BUILD_DIR]
#   env: LURVIK_CORPUS, FILES (default libcurl.so.4.8.0), LEVELS (default 5),
#        THREADS (default "1 4 7"; the first is the reference), RUNS (default 1), DELAY (default 1),
#        LOOPS (default 3 * nproc)
# Each count is taken with -f: the processors are free when the run starts.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tests/corpus_setup.sh"
files=${FILES:-libcurl.so.4.8.0} levels=${LEVELS:-5} threads=${THREADS:-1 4 7} runs=${RUNS:-1}
delay=${DELAY:-1} loops=${LOOPS:-$((3 * $(nproc)))}
work=$(mktemp -d)
busy=()
stop_busy() {
    [ ${#busy[@]} -gt 0 ] && kill "${busy[@]}" 2>/dev/null
    wait 2>/dev/null || true
    busy=()
}
trap 'stop_busy; rm -rf "$work"' EXIT

# loaded_seconds CMD...: wall seconds of one run, the busy loops started `delay` seconds in.
loaded_seconds() {
    local t0 t1 pid
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1 </dev/null &
    pid=$!
    sleep "$delay"
    for ((i = 0; i < loops; i++)); do
        (while :; do :; done) &
        busy+=($!)
    done
    wait "$pid"
    t1=$(date +%s.%N)
    stop_busy
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }'
}
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

echo "$(date -u +%F), $(nproc) processors, $loops busy loops from ${delay} s in"
read -r -a counts <<<"$threads"
for name in $files; do
    [ -f "$corpus/$name" ] || { echo "no $name in the corpus"; continue; }
    for L in $levels; do
        declare -A t=()
        for ((r = 0; r < runs; r++)); do
            for T in "${counts[@]}"; do
                rm -f "$work/T$T.lurvik"
                t[$T]="${t[$T]:-} $(loaded_seconds "$lurvik" -f -T "$T" "-$L" "$work/T$T" "$corpus/$name")"
            done
        done
        # shellcheck disable=SC2086
        ref=$(median ${t[${counts[0]}]})
        line="$name -$L: -T ${counts[0]} $ref s"
        for T in "${counts[@]:1}"; do
            # shellcheck disable=SC2086
            m=$(median ${t[$T]})
            same=same
            cmp -s "$work/T$T.lurvik" "$work/T${counts[0]}.lurvik" || same=DIFFERENT
            line+=", -T $T $(awk -v a="$m" -v b="$ref" 'BEGIN { printf "%.2f", a / b }') ($m s, $same)"
        done
        echo "$line"
        unset t
    done
done
