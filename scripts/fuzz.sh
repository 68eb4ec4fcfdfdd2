#!/usr/bin/env bash
# Builds the fuzz targets (clang, ASan+UBSan, libFuzzer) and runs each one
# for SECONDS (default 600), niced, on a corpus kept between runs in
# $BUILD/fuzz-corpus/<target> plus the seeds in tests/fuzz/corpus/<target>.
# Crashing inputs land in $BUILD/fuzz-artifacts. At the end prints each
# target's executions and whether it found anything.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#   QELIO_FUZZ_JOBS=2 scripts/fuzz.sh 3600     # two targets at a time
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=${1:-600}
shift || true
BUILD=${QELIO_FUZZ_BUILD:-build-fuzz}
jobs=${QELIO_FUZZ_JOBS:-1}

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQELIO_FUZZ=ON \
    -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$BUILD" --target fuzz -j"$(nproc)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for src in tests/fuzz/fuzz_*.cpp; do
        targets+=("$(basename "$src" .cpp)")
    done
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp
export QT_QPA_PLATFORM=offscreen
mkdir -p "$BUILD/fuzz-artifacts" "$BUILD/fuzz-logs"

run_one() {
    local t=$1
    mkdir -p "$BUILD/fuzz-corpus/$t"
    nice -n 10 "$BUILD/tests/fuzz/$t" -max_total_time="$seconds" -timeout=20 \
        -rss_limit_mb=4096 -print_final_stats=1 \
        -artifact_prefix="$BUILD/fuzz-artifacts/$t-" \
        "$BUILD/fuzz-corpus/$t" "tests/fuzz/corpus/$t" >"$BUILD/fuzz-logs/$t.log" 2>&1
}

pids=()
status=0
for t in "${targets[@]}"; do
    run_one "$t" &
    pids+=($!)
    if [ ${#pids[@]} -ge "$jobs" ]; then
        wait "${pids[0]}" || status=1
        pids=("${pids[@]:1}")
    fi
done
for p in "${pids[@]}"; do
    wait "$p" || status=1
done

for t in "${targets[@]}"; do
    execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$BUILD/fuzz-logs/$t.log" |
        grep -o '[0-9]*$' || echo '?')
    if grep -q 'ERROR: \|fuzz property failed\|deadly signal' "$BUILD/fuzz-logs/$t.log"; then
        echo "$t: $execs executions, FOUND A FAULT (see $BUILD/fuzz-logs/$t.log)"
    else
        echo "$t: $execs executions, nothing found"
    fi
done
exit $status
