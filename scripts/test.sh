#!/usr/bin/env bash
# Installs what is missing (the test-only packages too), builds, and runs the
# whole test suite: every label (unit, e2e, slow). `ctest --test-dir build
# -L unit` runs the quick set.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --tests </dev/null
bash scripts/build.sh
# A build that found no GoogleTest registers no test: that is a failure here,
# not an empty pass.
ctest --test-dir build --output-on-failure --no-tests=error
