#!/usr/bin/env bash
# Installs the Debian packages that building and running need; with --tests
# also those that only the test suite and the benchmarks need (GoogleTest,
# GMock, the DejaVu fonts they draw with); with --fuzz also clang 16 and its
# fuzzer and sanitizer runtimes, which only the preset fuzz (scripts/fuzz.sh)
# builds with. Does nothing when every package is already present. apt's own lines (one or more a package) show how far
# the install is; the first install on a fresh Debian takes minutes.
# Usage: scripts/install-deps.sh [--tests] [--fuzz]
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git
  libvips-dev libvips-tools
  libfreetype-dev libharfbuzz-dev
  libyaml-cpp-dev libspdlog-dev libfmt-dev
  libhowardhinnant-date-dev libcli11-dev
  libcurl4-openssl-dev libssl-dev
  zlib1g-dev gettext
  libimage-exiftool-perl ffmpeg
  fonts-noto-cjk
)
TEST_PACKAGES=(
  googletest libgtest-dev libgmock-dev
  fonts-dejavu-core
)
FUZZ_PACKAGES=(
  clang-16 libclang-rt-16-dev
)

for option in "$@"; do
  case "$option" in
    --tests) PACKAGES+=("${TEST_PACKAGES[@]}") ;;
    --fuzz) PACKAGES+=("${FUZZ_PACKAGES[@]}") ;;
    *)
      echo "usage: $0 [--tests] [--fuzz]" >&2
      exit 2
      ;;
  esac
done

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
echo "Installing ${#missing[@]} Debian packages and what they depend on: ${missing[*]}"
echo "(apt prints a line as it fetches, unpacks and sets up each package)"
# apt's output is left on the console: a line as each package is fetched,
# unpacked and set up, so neither a newcomer nor a CI log sees minutes of
# silence.
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
