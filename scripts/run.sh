#!/usr/bin/env bash
# Installs what is needed, builds optimised and starts the tool. With no
# serial port given it starts a simulated controller (type 11, address 1)
# whose pseudo-terminal shows up in the tool's port list.
#   scripts/run.sh            tool + simulator
#   scripts/run.sh --no-sim   tool only (real hardware)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

BUILD=${QELIO_BUILD:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQELIO_BUILD_TESTS=OFF -DQELIO_BUILD_BENCH=OFF
cmake --build "$BUILD" -j"$(nproc)"

SIM_PID=""
cleanup() { if [ -n "$SIM_PID" ]; then kill "$SIM_PID" 2>/dev/null || true; fi; }
trap cleanup EXIT

if [ "${1:-}" != "--no-sim" ] && [ -x "$BUILD/tools/sim/qelio-sim" ]; then
  SIM_OUT=$(mktemp)
  "$BUILD/tools/sim/qelio-sim" --type 11 --address 1 >"$SIM_OUT" 2>&1 &
  SIM_PID=$!
  for _ in $(seq 50); do [ -s "$SIM_OUT" ] && break; sleep 0.1; done
  echo "Simulated controller (type 11, address 1) on $(head -n1 "$SIM_OUT")"
fi

"$BUILD/qelio"
