#!/usr/bin/env bash
# Installs what is needed, builds everything once with clang, AddressSanitizer,
# UndefinedBehaviorSanitizer and libFuzzer's coverage hooks, and runs every
# test in that build: the unit and integration tests and each fuzz target
# briefly on its seeds.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# Paths inside the checkout are hashed relative to it, so a clone in any folder
# reuses what an earlier build compiled; the sloppiness lets ccache cache files
# compiled with a precompiled header.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime

BUILD=${QELIO_TEST_BUILD:-build-test}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
    -DQELIO_SANITIZE=ON -DQELIO_FUZZ=ON -DQELIO_BUILD_BENCH=ON
cmake --build "$BUILD" -j"$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
# Most tests wait on timers, sockets and child processes: three per core keep
# the cores busy.
cd "$BUILD" && ctest --output-on-failure -j"$(( 3 * $(nproc) ))"
