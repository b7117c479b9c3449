#!/usr/bin/env bash
# Installs what is missing (not the test-only packages), builds the program
# alone, and starts Vellora in the shipped working directory (workdir/:
# config.yaml, input/, output/, logos/). The live settings file and the
# sample photos are made here when missing: config.yaml as a copy of
# config.default.yaml, the photos by scripts/make-samples.sh while
# workdir/input holds none. With nothing changed since the last start it
# installs and builds nothing. Its arguments go to the program ("--lang en"
# opens the menus in English).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh </dev/null
if [ ! -x build/vellora ]; then
  echo "Building the program in build/ (the first time takes several minutes)"
fi
bash scripts/build.sh vellora
if [ ! -e workdir/config.yaml ]; then
  cp workdir/config.default.yaml workdir/config.yaml
fi
bash scripts/make-samples.sh
cd workdir
exec ../build/vellora "$@"
