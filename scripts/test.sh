#!/usr/bin/env bash
# Installs what is missing (the test-only packages too), builds, and runs the
# whole test suite: every label (unit, e2e, slow, fuzz), two tests at a time.
# `ctest --test-dir build -L unit -j2` runs the quick set.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --tests </dev/null
bash scripts/build.sh
# A build that found no GoogleTest registers no test: that is a failure here,
# not an empty pass. The README's start, which builds the program once more
# and takes minutes, runs last and on its own with its output shown as it
# comes (--verbose), where CTest would keep it until the end.
status=0
ctest --test-dir build --output-on-failure --no-tests=error -j2 -E '^StartTwice\.' || status=1
ctest --test-dir build --output-on-failure --no-tests=error -R '^StartTwice\.' --verbose || status=1
exit "$status"
