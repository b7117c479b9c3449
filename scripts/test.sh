#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: every
# label (unit, e2e, slow). `ctest --test-dir build -L unit` runs the quick set.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh </dev/null
bash scripts/build.sh
ctest --test-dir build --output-on-failure
