#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Does nothing when every package is already present.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git
  libvips-dev libvips-tools
  libfreetype-dev libharfbuzz-dev
  libyaml-cpp-dev libspdlog-dev libfmt-dev
  libhowardhinnant-date-dev libcli11-dev
  libcurl4-openssl-dev libssl-dev
  zlib1g-dev
  googletest libgtest-dev libgmock-dev
  libimage-exiftool-perl ffmpeg
  fonts-dejavu-core fonts-wqy-microhei fonts-noto-cjk
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
