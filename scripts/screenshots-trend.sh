#!/usr/bin/env bash
# Screenshots of the trend window after a recorded minute of auto refresh
# against the simulated type-13 controller, in Chinese and English:
#   docs/screenshots/trend-<zh|en>.png
# They come from the recording's end-to-end test.
#
# Usage: scripts/screenshots-trend.sh [BUILD_DIR]   (default: build)
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
TEST="$BUILD/tests/tst_gui_trend"
[ -x "$TEST" ] || { echo "missing $TEST" >&2; exit 1; }
mkdir -p "$ROOT/docs/screenshots"
QELIO_SHOT_DIR="$ROOT/docs/screenshots" QT_QPA_PLATFORM=offscreen "$TEST" recordAMinute
ls "$ROOT"/docs/screenshots/trend-*.png
