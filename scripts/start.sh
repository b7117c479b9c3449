#!/usr/bin/env bash
# Installs what is missing, builds, and starts Vellora in the shipped
# working directory (workdir/: config.yaml, input/, output/, logos/).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh vellora
cd workdir
exec ../build/vellora
