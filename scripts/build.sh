#!/usr/bin/env bash
# Builds in build/ (Release): every target (the program, its tests and
# benchmarks), or only the targets named as arguments. Installs nothing:
# scripts/start.sh and scripts/test.sh install what is missing first, or run
# scripts/install-deps.sh by hand on a fresh machine.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
if [ $# -gt 0 ]; then
  cmake --build build -j "$(nproc)" --target "$@"
else
  cmake --build build -j "$(nproc)"
fi
