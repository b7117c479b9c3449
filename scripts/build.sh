#!/usr/bin/env bash
# Installs what is missing and builds build/vellora with its tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh </dev/null
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)"
