#!/usr/bin/env bash
# Threads under load: corpus files as one archive on one thread, then at several thread counts all
# at once, beside a busy loop on every processor (so that threads outnumber processors), and once
# more with eight threads squeezed onto two processors. Every archive must equal the one-thread
# archive byte for byte, and the last must extract to the inputs. Outside the default suite
# (about a minute at level 5, on 15 processors). The threaded runs take -f: without it they would
# take no more threads than processors are free.
#
# usage: tests/thread_stress.sh [BUILD_DIR]
#   env: LURVIK_CORPUS (folder of files; default ../shared/corpus/public beside the checkout),
#        FILES (names within the corpus), LEVELS (default "5"), THREADS (default "2 3 4 5 7 8")
# Without a corpus there is nothing to check: it says so and exits 0.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/corpus_setup.sh"
files=${FILES:-coreutils-NEWS libcurl.so.4.8.0 LadyBird.jpg}
levels=${LEVELS:-5}
threads=${THREADS:-2 3 4 5 7 8}
work=$(mktemp -d)
busy=()
stop_busy() {
    [ ${#busy[@]} -gt 0 ] && kill "${busy[@]}" 2>/dev/null
    wait 2>/dev/null
    busy=()
}
trap 'stop_busy; rm -rf "$work"' EXIT

mkdir "$work/in"
for name in $files; do
    [ -f "$corpus/$name" ] || { echo "no $name in $corpus" >&2; exit 2; }
    ln -s "$corpus/$name" "$work/in/$name"
done
inputs=()
for name in $files; do inputs+=("$work/in/$name"); done

failures=0
for L in $levels; do
    "$lurvik" "-$L" -T 1 "$work/one" "${inputs[@]}" </dev/null >"$work/one.log" 2>&1 ||
        { echo "FAIL L$L: one-thread compression failed"; cat "$work/one.log"; exit 1; }
    echo "L$L: one thread, $(stat -c %s "$work/one.lurvik") bytes"
    for _ in $(seq "$(nproc)"); do
        sh -c 'while :; do :; done' &
        busy+=($!)
    done
    pids=()
    for T in $threads; do
        "$lurvik" "-$L" -f -T "$T" "$work/t$T" "${inputs[@]}" </dev/null >"$work/t$T.log" 2>&1 &
        pids+=($!)
    done
    squeezed=""
    if command -v taskset >/dev/null; then
        taskset -c 0,1 "$lurvik" "-$L" -f -T 8 "$work/two" "${inputs[@]}" </dev/null >"$work/two.log" 2>&1 &
        pids+=($!)
        squeezed=two
    fi
    start=$(date +%s)
    for pid in "${pids[@]}"; do wait "$pid"; done
    echo "L$L: $(echo $threads | wc -w) thread counts${squeezed:+ and -T 8 on two processors} beside $(nproc) busy loops: $(($(date +%s) - start)) s"
    stop_busy
    for run in $(for T in $threads; do echo "t$T"; done) $squeezed; do
        if cmp -s "$work/one.lurvik" "$work/$run.lurvik"; then
            echo "ok   L$L $run"
        else
            echo "FAIL L$L $run: archive differs from one thread's"; cat "$work/$run.log"; failures=$((failures + 1))
        fi
    done
    rm -rf "$work/out"
    if "$lurvik" -d "$work/t${threads##* }.lurvik" "$work/out" </dev/null >"$work/x.log" 2>&1; then
        for name in $files; do
            cmp -s "$corpus/$name" "$work/out/$name" ||
                { echo "FAIL L$L: $name extracts differently"; failures=$((failures + 1)); }
        done
    else
        echo "FAIL L$L: extraction failed"; cat "$work/x.log"; failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ] && echo "all archives identical" || echo "$failures failures"
[ "$failures" -eq 0 ]
