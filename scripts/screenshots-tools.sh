#!/usr/bin/env bash
# Screenshots of the tool windows, in Chinese and English, made by their
# end-to-end tests against the simulator:
#   docs/screenshots/trend-<zh|en>.png             a recorded minute of auto refresh
#   docs/screenshots/inventory-<zh|en>.png         a serial bus of five with a clash
#   docs/screenshots/profile-preview-<zh|en>.png   what applying a profile would write
#
# Usage: scripts/screenshots-tools.sh [BUILD_DIR]   (default: build)
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
OUT="$ROOT/docs/screenshots"
for t in tst_gui_trend tst_inventorywindow tst_profilewindow; do
    [ -x "$BUILD/tests/$t" ] || { echo "missing $BUILD/tests/$t" >&2; exit 1; }
done
mkdir -p "$OUT"
rm -f "$OUT"/profile-preview-*.png
export QELIO_SHOT_DIR="$OUT" QT_QPA_PLATFORM=offscreen
"$BUILD/tests/tst_gui_trend" recordAMinute
"$BUILD/tests/tst_inventorywindow" serialBusWithClash
"$BUILD/tests/tst_profilewindow"
ls "$OUT"/trend-*.png "$OUT"/inventory-*.png "$OUT"/profile-preview-*.png
