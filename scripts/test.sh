#!/usr/bin/env bash
# Installs what is needed, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test in that build; then builds
# the fuzz targets with clang and runs each briefly on its seeds.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# Paths inside the checkout are hashed relative to it, so a clone in any folder
# reuses what an earlier build compiled.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

BUILD=${QELIO_TEST_BUILD:-build-test}
FUZZ_BUILD=${QELIO_FUZZ_BUILD:-build-fuzz}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQELIO_SANITIZE=ON -DQELIO_BUILD_BENCH=ON
cmake --build "$BUILD" -j"$(nproc)"
cmake -S . -B "$FUZZ_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQELIO_FUZZ=ON \
    -DCMAKE_CXX_COMPILER=clang++
cmake --build "$FUZZ_BUILD" --target fuzz -j"$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
status=0
(cd "$BUILD" && ctest --output-on-failure -j"$(nproc)") || status=1
(cd "$FUZZ_BUILD" && ctest --output-on-failure -j"$(nproc)") || status=1
exit $status
