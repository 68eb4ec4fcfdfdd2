#!/usr/bin/env bash
# Installs a build tree into a scratch root and checks the layout, the
# programs' --version and --help, and that the man pages format.
# Usage: check-install.sh BUILD_DIR
set -euo pipefail
build=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null

fail=0
expect() { [ -e "$root/usr/$1" ] || { echo "missing: /usr/$1"; fail=1; }; }
for p in qelio qelio-cli qelio-sim qelio-gateway; do
  expect "bin/$p"
  expect "share/man/man1/$p.1"
done
expect share/applications/qelio.desktop
expect lib/systemd/system/qelio-gateway.service
expect share/doc/qelio/examples/fleet.json
expect share/icons/hicolor/scalable/apps/qelio.svg
for s in 16 32 48 64 128 256; do expect "share/icons/hicolor/${s}x${s}/apps/qelio.png"; done

version=$(sed -n 's/^project(QelIO VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../CMakeLists.txt")
for p in qelio qelio-cli qelio-sim qelio-gateway; do
  out=$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/$p" --version 2>&1) || { echo "$p --version failed: $out"; fail=1; }
  case "$out" in *"$version"*) ;; *) echo "$p --version says: $out"; fail=1 ;; esac
  out=$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/$p" --help 2>&1) || { echo "$p --help failed"; fail=1; }
  case "$out" in *[Uu]sage*) ;; *) echo "$p --help says: $out"; fail=1 ;; esac
done
# Without a display and without the offscreen platform: still answered.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/qelio" --version >/dev/null || {
  echo "qelio --version needs a display"; fail=1; }

grep -q '^Exec=qelio$' "$root/usr/share/applications/qelio.desktop" || { echo "desktop Exec"; fail=1; }
grep -q '^Icon=qelio$' "$root/usr/share/applications/qelio.desktop" || { echo "desktop Icon"; fail=1; }
if command -v groff >/dev/null; then
  for p in qelio qelio-cli qelio-sim qelio-gateway; do
    warn=$(groff -man -Tutf8 -ww -z "$root/usr/share/man/man1/$p.1" 2>&1)
    [ -z "$warn" ] || { echo "$p.1: $warn"; fail=1; }
    grep -q '@VERSION@' "$root/usr/share/man/man1/$p.1" && { echo "$p.1 not configured"; fail=1; }
  done
fi
unit="$root/usr/lib/systemd/system/qelio-gateway.service"
for want in '^User=qelio-gateway$' '^Restart=on-failure$' '^ExecReload=' '^ExecStart=/usr/bin/qelio-gateway --config /etc/qelio/fleet.json$'; do
  grep -q "$want" "$unit" || { echo "qelio-gateway.service: no $want"; fail=1; }
done
"$root/usr/bin/qelio-gateway" --config "$root/usr/share/doc/qelio/examples/fleet.json" --check >/dev/null 2>&1 ||
  { echo "the example fleet is refused"; fail=1; }
if [ "$fail" -ne 0 ]; then
  exit 1
fi
echo "install layout, --version, --help and man pages: ok"
