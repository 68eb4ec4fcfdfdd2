#!/usr/bin/env bash
# Network mode without hardware: two simulated controllers in a network
# namespace of their own, joined to a second namespace by a veth pair, and
# the tool started in that second namespace. Search, pick a controller and
# work with it over TCP exactly as with real ones; nothing reaches the
# machine's own interfaces. Needs root (ip netns) and a display.
#
# Usage: sudo scripts/netmode.sh [BUILD_DIR]   (default: build)
#   controllers 10.78.0.2 (address 1, "IO-1") and 10.78.0.3 (address 2,
#   "IO-2"), search port 48899, TCP port 28899; the tool's side is 10.78.0.1.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
APP="$BUILD/qelio"
SIM="$BUILD/tools/sim/qelio-sim"
[ -x "$APP" ] || { echo "missing $APP" >&2; exit 1; }
[ -x "$SIM" ] || { echo "missing $SIM" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "needs root for network namespaces" >&2; exit 1; }

TOOL="qelio-tool-$$"
CTRL="qelio-ctrl-$$"
PIDS=()
cleanup() {
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    ip netns del "$TOOL" 2>/dev/null || true
    ip netns del "$CTRL" 2>/dev/null || true
}
trap cleanup EXIT

ip netns add "$TOOL"
ip netns add "$CTRL"
# The veth ends are made inside the namespaces, never in the machine's.
ip link add name t0 netns "$TOOL" type veth peer name c0 netns "$CTRL"
ip -n "$TOOL" addr add 10.78.0.1/24 brd + dev t0
ip -n "$CTRL" addr add 10.78.0.2/24 brd + dev c0
ip -n "$CTRL" addr add 10.78.0.3/24 brd + dev c0
for ns in "$TOOL" "$CTRL"; do ip -n "$ns" link set lo up; done
ip -n "$TOOL" link set t0 up
ip -n "$CTRL" link set c0 up
ip -n "$TOOL" route add default via 10.78.0.2

ip netns exec "$CTRL" "$SIM" --type 11 --address 1 --udp 10.78.0.2 --tcp 28899 >/dev/null &
PIDS+=($!)
ip netns exec "$CTRL" "$SIM" --type 11 --address 2 --udp 10.78.0.3 --tcp 28899 >/dev/null &
PIDS+=($!)
sleep 1

echo "controllers at 10.78.0.2 and 10.78.0.3; choose 通过网络操作, then 搜索"
ip netns exec "$TOOL" "$APP"
