#!/usr/bin/env bash
# Makes docs/preview.jpg, the picture of the README: the sample photo
# canon_evening.jpg (a landscape tagged as from a Canon) framed in every layout by
# `vellora preview`, in a working directory of its own that is removed
# afterwards. Run after a build (build/vellora).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$root/build/vellora
if [[ ! -x $program ]]; then
  echo "build/vellora is missing: build first (bash scripts/build.sh vellora)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$program" init "$work/w" >/dev/null
bash "$root/scripts/make-samples.sh" "$work/w"
mkdir -p "$root/docs"
"$program" -C "$work/w" preview --out "$root/docs/preview.jpg" input/canon_evening.jpg
