#!/bin/sh
# Runs libFuzzer campaigns side by side and sums their executions.
#   sh fuzz/run_fuzzers.sh BUILD_DIR SECONDS WORK_DIR CAMPAIGN...
# BUILD_DIR holds a build configured with -DCMAKE_CXX_COMPILER=clang++ -DLURVIK_FUZZ=ON
# -DLURVIK_SANITIZE=ON. A CAMPAIGN is TARGET:LEVEL:WORKERS[:MAX_LEN]: that many processes of
# fuzz_TARGET with LURVIK_FUZZ_LEVEL=LEVEL ("-" for none), each for SECONDS, sharing one growing
# corpus in WORK_DIR that starts from fuzz/corpus/TARGET/. Crash inputs land in WORK_DIR/crashes/.
# LURVIK_FUZZ_TIMEOUT sets libFuzzer's -timeout in seconds (default 60).
# Example (6 cores): sh fuzz/run_fuzzers.sh build-fuzz 600 /tmp/campaign extract:0:4 extract:1:1 models:1:1
set -eu
build=$(cd "$1" && pwd)
seconds=$2
work=$3
shift 3
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$work/crashes"
work=$(cd "$work" && pwd)

pids=""
for campaign in "$@"; do
    target=$(echo "$campaign" | cut -d: -f1)
    level=$(echo "$campaign" | cut -d: -f2)
    workers=$(echo "$campaign" | cut -d: -f3)
    maxlen=$(echo "$campaign" | cut -d: -f4)
    name=$target-L$level
    mkdir -p "$work/$name/corpus" "$work/$name/logs"
    (
        cd "$work/$name/logs"
        [ "$level" = "-" ] || export LURVIK_FUZZ_LEVEL="$level"
        "$build/fuzz/fuzz_$target" -jobs="$workers" -workers="$workers" -max_total_time="$seconds" \
            -close_fd_mask=3 -detect_leaks=0 -timeout="${LURVIK_FUZZ_TIMEOUT:-60}" -rss_limit_mb=4096 ${maxlen:+-max_len=$maxlen} \
            -artifact_prefix="$work/crashes/$name-" "$work/$name/corpus" "$root/fuzz/corpus/$target" \
            >"$work/$name/driver.log" 2>&1 || true
    ) &
    pids="$pids $!"
done
for p in $pids; do wait "$p"; done

echo "campaign of $seconds s per process in $work"
for campaign in "$@"; do
    target=$(echo "$campaign" | cut -d: -f1)
    level=$(echo "$campaign" | cut -d: -f2)
    name=$target-L$level
    runs=$(cat "$work/$name/logs"/fuzz-*.log 2>/dev/null | awk '/^Done [0-9]+ runs in/ { n += $2 } END { print n + 0 }')
    cov=$(cat "$work/$name/logs"/fuzz-*.log 2>/dev/null | awk '/ cov: / { for (i = 1; i <= NF; i++) if ($i == "cov:" && $(i + 1) > c) c = $(i + 1) } END { print c + 0 }')
    echo "$name: $runs executions, edge coverage $cov, corpus $(ls "$work/$name/corpus" | wc -l) inputs"
done
echo "crash inputs: $(ls "$work/crashes" | wc -l)"
