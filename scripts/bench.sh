#!/usr/bin/env bash
# Builds and runs the hand-run benchmarks: exiftool and one open-turn-save
# against `vips copy`, then each frame effect and each layout against open +
# save, then a batch of eight photos through the program against `vips copy`
# plus exiftool, then a large settings file against the YAML library alone.
# Each figure is a ratio to a baseline measured in the same run.
# Usage: scripts/bench.sh [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
bash scripts/build.sh >/dev/null
./build/photo_bench "$rounds"
echo
./build/effects_bench "$rounds"
echo
./build/layouts_bench "$rounds"
echo
./build/batch_bench "$rounds" 8
echo
./build/settings_bench "$rounds"
