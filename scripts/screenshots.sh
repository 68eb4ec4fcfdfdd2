#!/usr/bin/env bash
# Screenshots of the main window against the simulated controller, for the
# types 11, 13 and 15, in Chinese and English, both pages:
#   docs/screenshots/<type>-<zh|en>-<io|params>.png
# and type 13 in English at twice the scale on a 1920x1080 screen:
#   docs/screenshots/13-en-io-2x.png
#
# Usage: scripts/screenshots.sh [BUILD_DIR]   (default: build)
# Needs the targets qelio and qelio-sim built, and xvfb-run and imagemagick.
# The program reads its settings from a temporary folder (QELIO_CONFIG_DIR);
# QELIO_AUTOTEST_PORT makes it open the simulator's port and read the
# parameters once it is shown, QELIO_AUTOTEST_PAGE=1 shows the parameter page.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
APP="$BUILD/qelio"
SIM="$BUILD/tools/sim/qelio-sim"
OUT="$ROOT/docs/screenshots"
[ -x "$APP" ] || { echo "missing $APP" >&2; exit 1; }
[ -x "$SIM" ] || { echo "missing $SIM" >&2; exit 1; }

if [ -z "${QELIO_SHOTS_INNER:-}" ]; then
    export QELIO_SHOTS_INNER=1
    exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$0" "$BUILD"
fi

mkdir -p "$OUT"
WORK="$(mktemp -d)"
SIM_PID=""
APP_PID=""
cleanup() {
    [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
    [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

shot() { # type lang locale page
    local type=$1 lang=$2 locale=$3 page=$4 name
    local cfg="$WORK/cfg-$type-$lang-$page"
    mkdir -p "$cfg"
    printf '[Device]\nDevId=1\nIsEletric1=0\nIsEletric2=0\nIsVoltage1=1\nIsVoltage2=1\n[Select]\nSelectType=%s\n[System]\nLocale=%s\nLogShow=0\n' \
        "$type" "$locale" > "$cfg/Cfg.ini"

    "$SIM" --type "$type" --address 1 > "$WORK/sim.out" 2> "$WORK/sim.err" &
    SIM_PID=$!
    for _ in $(seq 50); do [ -s "$WORK/sim.out" ] && break; sleep 0.1; done
    local pty
    pty="$(head -n1 "$WORK/sim.out")"

    QELIO_CONFIG_DIR="$cfg" QELIO_AUTOTEST_PORT="$pty" QELIO_AUTOTEST_PAGE="$page" \
        "$APP" > "$WORK/app.log" 2>&1 &
    APP_PID=$!
    sleep 5

    if [ "$page" = 1 ]; then name=params; else name=io; fi
    # The window is centred on the 1280x800 screen (no window manager).
    import -window root -crop 1080x713+100+43 +repage -colors 256 "PNG8:$OUT/$type-$lang-$name.png"
    echo "$OUT/$type-$lang-$name.png"

    kill "$APP_PID"; wait "$APP_PID" 2>/dev/null || true; APP_PID=""
    kill "$SIM_PID"; wait "$SIM_PID" 2>/dev/null || true; SIM_PID=""
}

if [ -z "${QELIO_SHOTS_2X:-}" ]; then
    for type in 11 13 15; do
        for lang in zh en; do
            if [ "$lang" = zh ]; then locale=2052; else locale=0; fi
            for page in 0 1; do
                shot "$type" "$lang" "$locale" "$page"
            done
        done
    done
    # At twice the scale on a 1920x1080 screen, which cannot hold the window:
    # it takes the whole screen and its content scrolls.
    QELIO_SHOTS_2X=1 xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$0" "$BUILD"
    exit 0
fi

cfg="$WORK/cfg-2x"
mkdir -p "$cfg"
printf '[Device]\nDevId=1\nIsEletric1=0\nIsEletric2=0\nIsVoltage1=1\nIsVoltage2=1\n[Select]\nSelectType=13\n[System]\nLocale=0\nLogShow=0\n' > "$cfg/Cfg.ini"
"$SIM" --type 13 --address 1 > "$WORK/sim.out" 2> "$WORK/sim.err" &
SIM_PID=$!
for _ in $(seq 50); do [ -s "$WORK/sim.out" ] && break; sleep 0.1; done
QELIO_CONFIG_DIR="$cfg" QELIO_AUTOTEST_PORT="$(head -n1 "$WORK/sim.out")" QT_SCALE_FACTOR=2 \
    "$APP" > "$WORK/app.log" 2>&1 &
APP_PID=$!
sleep 6
import -window root -colors 256 "PNG8:$OUT/13-en-io-2x.png"
echo "$OUT/13-en-io-2x.png"
