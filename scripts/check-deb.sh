#!/usr/bin/env bash
# Builds the Debian package and installs it into a bare Debian 12 root made by
# debootstrap from the mirror apt already uses, then runs the programs there.
# Needs root and that mirror; not part of the test command (it downloads a
# base system). Usage: scripts/check-deb.sh [BUILD_DIR]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-deb}

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DQELIO_BUILD_TESTS=OFF -DQELIO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target qelio qelio-cli qelio-sim qelio-gateway
rm -f "$build"/qelio_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/qelio_*.deb)
echo "package: $deb"
dpkg-deb -f "$deb" Depends

mirror=""
for f in /etc/apt/sources.list.d/*.sources; do
  [ -e "$f" ] || continue
  mirror=$(awk '/^URIs:/ && $2 ~ /\/debian\/?$/ {print $2; exit}' "$f")
  [ -n "$mirror" ] && break
done
if [ -z "$mirror" ] && [ -e /etc/apt/sources.list ]; then
  mirror=$(awk '$1 == "deb" && $2 ~ /\/debian\/?$/ {print $2; exit}' /etc/apt/sources.list)
fi
[ -n "$mirror" ] || { echo "no Debian mirror in apt's sources" >&2; exit 1; }
command -v debootstrap >/dev/null ||
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap

root=$(mktemp -d /var/tmp/qelio-deb.XXXXXX)
cleanup() {
  for m in "$root/dev/pts" "$root/dev" "$root/proc"; do
    umount "$m" 2>/dev/null || true
  done
  # Never remove a root that still has the host's /dev bound into it.
  if grep -q " $root/" /proc/mounts; then
    echo "left $root mounted; unmount it by hand" >&2
  else
    rm -rf "$root"
  fi
}
trap cleanup EXIT
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.log" 2>&1 ||
  { tail -20 "$root.log" >&2; exit 1; }
mount -t proc proc "$root/proc"
# The simulator plays its controllers on pseudo-terminals too.
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
cp "$deb" "$root/tmp/qelio.deb"
chroot "$root" apt-get install -y -q --no-install-recommends /tmp/qelio.deb
echo "--- in the bare root:"
chroot "$root" qelio-cli --version
chroot "$root" qelio-sim --help | sed -n 1,3p
chroot "$root" qelio --version
chroot "$root" env QT_QPA_PLATFORM=offscreen qelio-sim --version
ls "$root/usr/share/applications/qelio.desktop" "$root/usr/share/icons/hicolor/48x48/apps/qelio.png"
# The gateway: its service user, its unit, and the example fleet polled for
# a few seconds against simulated controllers on loopback.
chroot "$root" getent passwd qelio-gateway
chroot "$root" id -nG qelio-gateway | grep -qw dialout
ls "$root/usr/lib/systemd/system/qelio-gateway.service"
chroot "$root" qelio-gateway --version
chroot "$root" sh -c 'qelio-sim --fleet 3 --types 11,13,15 --tcp 28900 >/dev/null 2>&1 & sim=$!
  timeout -s TERM 6 qelio-gateway --config /usr/share/doc/qelio/examples/fleet.json 2>/tmp/gw.log
  kill $sim; cat /tmp/gw.log; grep -c " up$" /tmp/gw.log | grep -qx 3' ||
  { echo "the gateway did not poll the example fleet" >&2; exit 1; }
echo "the package installs and runs in a bare Debian 12 root"
