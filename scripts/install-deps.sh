#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test Varnok.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 libqt6sql6-sqlite
  libgl-dev libxkbcommon-dev
  libsqlite3-dev nlohmann-json3-dev libcurl4-openssl-dev libsodium-dev libssl-dev
  libfontconfig-dev libxcb1-dev libxcb-keysyms1-dev libxcb-xtest0-dev
  libbenchmark-dev clang-format
  tzdata iputils-ping xvfb xauth python3 ca-certificates
  fonts-wqy-microhei fonts-dejavu-core fonts-noto-color-emoji
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
