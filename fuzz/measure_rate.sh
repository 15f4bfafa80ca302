#!/bin/sh
# Measures how many inputs per second the fuzz targets run: each TARGET:LEVEL one libFuzzer process
# (one worker) for SECONDS on a fresh copy of its seed corpus, one after another, and prints the
# average executions per second from libFuzzer's final statistics.
#   sh fuzz/measure_rate.sh BUILD_DIR SECONDS [TARGET:LEVEL...]
# LEVEL sets LURVIK_FUZZ_LEVEL ("-" for none). The default list is extract:0 extract:1 extract:3
# roundtrip:- segments:- models:-. The seeds come from this tree's fuzz/corpus/, so that two builds
# (of two commits) are measured on the same inputs.
set -eu
build=$(cd "$1" && pwd)
seconds=$2
shift 2
[ $# -gt 0 ] || set -- extract:0 extract:1 extract:3 roundtrip:- segments:- models:-
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/lurvik-rate.XXXXXX")
trap 'rm -rf "$work"' EXIT

printf '%-12s %-6s %12s %12s\n' target level exec/s runs
for campaign in "$@"; do
    target=${campaign%%:*}
    level=${campaign#*:}
    name=$target-$level
    mkdir -p "$work/$name"
    cp -r "$root/fuzz/corpus/$target" "$work/$name/corpus"
    (
        cd "$work/$name"
        [ "$level" = "-" ] || export LURVIK_FUZZ_LEVEL="$level"
        "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 -close_fd_mask=3 \
            -detect_leaks=0 -timeout=60 -rss_limit_mb=4096 -artifact_prefix="$work/$name/" corpus \
            >log 2>&1 || true
    )
    rate=$(awk '/^stat::average_exec_per_sec:/ { print $2 }' "$work/$name/log")
    runs=$(awk '/^stat::number_of_executed_units:/ { print $2 }' "$work/$name/log")
    printf '%-12s %-6s %12s %12s\n' "$target" "$level" "${rate:-failed}" "${runs:-0}"
    if [ -z "$rate" ] || ls "$work/$name" | grep -q -e '^crash-' -e '^leak-' -e '^timeout-' -e '^oom-'; then
        keep=${TMPDIR:-/tmp}/lurvik-rate-$name
        mkdir -p "$keep"
        cp "$work/$name/log" "$work/$name"/crash-* "$work/$name"/leak-* "$work/$name"/timeout-* \
            "$work/$name"/oom-* "$keep/" 2>/dev/null || true
        echo "  (the log and any crash input kept in $keep/)"
    fi
done
