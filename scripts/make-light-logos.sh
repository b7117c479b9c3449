#!/usr/bin/env bash
# Makes the light twin of every word-mark logo in workdir/logos (or in the
# folders given): for name.png, name_light.png with the same size and alpha
# and every pixel's colour #f5f5f5, for bars on a dark background. Twins are
# never twinned again, so the script can be run any number of times; each
# run rewrites them from their originals. The PNG files are committed.
set -euo pipefail
folders=("$@")
[ ${#folders[@]} -gt 0 ] || folders=("$(dirname "$0")/../workdir/logos")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for folder in "${folders[@]}"; do
  for logo in "$folder"/*.png; do
    case "$logo" in *_light.png) continue ;; esac
    [ "$(vipsheader -f bands "$logo")" = 4 ] || { echo "$logo: not RGBA, skipped" >&2; continue; }
    # Colour bands to 245, alpha kept as it is.
    vips linear "$logo" "$tmp/light.v" "0 0 0 1" "245 245 245 0" --uchar
    vips copy "$tmp/light.v" "$tmp/light.png[strip,compression=9]"
    mv "$tmp/light.png" "${logo%.png}_light.png"
  done
done
