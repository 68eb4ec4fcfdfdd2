#!/usr/bin/env bash
# Installs everything QelIO needs to build, run and test on Debian 12.
# Idempotent: packages already present are left as they are.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

PACKAGES=(
  build-essential cmake ninja-build git pkg-config ccache
  qt6-base-dev qt6-serialport-dev libgl-dev
  fonts-wqy-microhei qt6-translations-l10n
  xvfb xauth imagemagick
  socat python3 python3-pymodbus python3-serial python3-serial-asyncio lrzsz iproute2
  libmosquitto-dev libssl-dev mosquitto openssl nftables python3-paho-mqtt python3-cryptography
  prometheus-cpp-dev prometheus
  clang libclang-rt-14-dev lld
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
