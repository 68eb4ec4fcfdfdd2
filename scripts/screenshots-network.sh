#!/usr/bin/env bash
# Screenshots of network mode: the main window after a search in a network
# lab, its list of two simulated controllers open, in Chinese and English:
#   docs/screenshots/network-<zh|en>-list.png
# They come from the lab's end-to-end test (needs root for the namespaces).
#
# Usage: sudo scripts/screenshots-network.sh [BUILD_DIR]   (default: build)
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
TEST="$BUILD/tests/tst_gui_netlab"
[ -x "$TEST" ] || { echo "missing $TEST" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "needs root for network namespaces" >&2; exit 1; }
mkdir -p "$ROOT/docs/screenshots"
QELIO_SHOT_DIR="$ROOT/docs/screenshots" QT_QPA_PLATFORM=offscreen "$TEST"
ls "$ROOT"/docs/screenshots/network-*-list.png
