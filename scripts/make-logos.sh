#!/usr/bin/env bash
# Renders the word-mark logos shipped in workdir/logos: the maker's name in
# dark bold letters on a transparent background. Run by hand when the list
# changes; the PNG files are committed.
set -euo pipefail
cd "$(dirname "$0")/../workdir/logos"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
render() {  # file text
  vips text "$tmp/mask.v" "$2" --font "DejaVu Sans Bold 48" --dpi 300
  w=$(vipsheader -f width "$tmp/mask.v"); h=$(vipsheader -f height "$tmp/mask.v")
  vips black "$tmp/ink.v" "$w" "$h" --bands 3
  vips linear "$tmp/ink.v" "$tmp/ink2.v" 1 33 --uchar
  vips bandjoin "$tmp/ink2.v $tmp/mask.v" "$tmp/logo.v"
  vips copy "$tmp/logo.v" "$tmp/logo.png[strip]"
  vips copy "$tmp/logo.png" "$1"
}
render canon.png Canon
render nikon.png Nikon
render sony.png SONY
render fujifilm.png FUJIFILM
render panasonic.png Panasonic
render olympus.png OLYMPUS
render leica.png Leica
render pentax.png PENTAX
render hasselblad.png HASSELBLAD
render ricoh.png RICOH
render apple.png Apple
render dji.png DJI
render default.png PHOTO
# The light twins for dark bars, made from the files just rendered.
../../scripts/make-light-logos.sh .
