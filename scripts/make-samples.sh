#!/usr/bin/env bash
# Makes the sample photos in workdir/input (or in the input folder of the
# working directory given as the argument) when that folder holds no photo:
# painted landscapes (sky, sun, hills, a little grain) of one or two
# megapixels, tagged by exiftool as if from different cameras. Among them a
# portrait, one stored sideways with an orientation tag that turns it
# upright, one with a GPS position and one without any EXIF. A folder that
# already holds photos, the samples or the user's own, is left alone.
set -euo pipefail
cd "${1:-$(dirname "$0")/../workdir}"
mkdir -p input
if compgen -G "input/*.[jJ][pP][gG]" >/dev/null || compgen -G "input/*.[jJ][pP][eE][gG]" >/dev/null ||
  compgen -G "input/*.[pP][nN][gG]" >/dev/null; then
  exit 0
fi

# Made aside and moved in together, so that a set-up stopped half way
# leaves no partial set behind to be taken for the user's photos.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
out=$tmp/samples
mkdir "$out"

# scene FILE WIDTH HEIGHT SKY_TOP SKY_HORIZON SUN_X SUN_Y SUN_GLOW FAR_HILL NEAR_HILL SEED
# Colours are "r g b"; the sun's place is a fraction of the width and the
# height. Writes FILE without any metadata: a JPEG for a name ending in
# .jpg, else the libvips file format.
# A floating-point expression worked out by awk, which every Debian system
# has.
calc() {
  awk "BEGIN { printf \"%.12g\", $1 }"
}

scene() {
  local file=$1 w=$2 h=$3 top=$4 horizon=$5 sun_x=$6 sun_y=$7 glow=$8 far=$9 near=${10} seed=${11}
  local t=$tmp/scene$seed name
  name=$(basename "${file%.*}")
  mkdir -p "$t"
  vips xyz "$t/xy.v" "$w" "$h"
  vips extract_band "$t/xy.v" "$t/x.v" 0
  vips extract_band "$t/xy.v" "$t/y.v" 1
  vips linear "$t/y.v" "$t/t.v" "$(calc "1/$h")" 0

  # The sky fades from its top colour to the horizon colour.
  local a=() top_a=($top) hor_a=($horizon)
  for i in 0 1 2; do a+=("$((hor_a[i] - top_a[i]))"); done
  vips linear "$t/t.v" "$t/sky.v" -- "${a[*]}" "$top"

  # A sun: a bright core in a wide glow, added to the sky.
  local cx cy
  cx=$(calc "$sun_x * $w")
  cy=$(calc "$sun_y * $h")
  vips linear "$t/x.v" "$t/dx.v" -- 1 "-$cx"
  vips linear "$t/y.v" "$t/dy.v" -- 1 "-$cy"
  vips multiply "$t/dx.v" "$t/dx.v" "$t/dx2.v"
  vips multiply "$t/dy.v" "$t/dy.v" "$t/dy2.v"
  vips add "$t/dx2.v" "$t/dy2.v" "$t/d2.v"
  local core halo
  core=$(calc "-1 / (2 * ($w * 0.018)^2)")
  halo=$(calc "-1 / (2 * ($w * 0.16)^2)")
  vips linear "$t/d2.v" "$t/ec.v" -- "$core" 0
  vips linear "$t/d2.v" "$t/eh.v" -- "$halo" 0
  vips math "$t/ec.v" "$t/gc.v" exp
  vips math "$t/eh.v" "$t/gh.v" exp
  vips linear "$t/gc.v" "$t/sun.v" -- "255 250 235" "0 0 0"
  vips linear "$t/gh.v" "$t/halo.v" -- "$glow" "0 0 0"
  vips add "$t/sky.v" "$t/sun.v" "$t/s1.v"
  vips add "$t/s1.v" "$t/halo.v" "$t/picture.v"

  echo "  $name: sky and sun"

  # Two ridges, the far one paler, each a sum of slow waves with a soft edge,
  # darkening towards the bottom.
  local layer=0
  for spec in "0.62 0.07 0.21 $far" "0.74 0.09 0.13 $near"; do
    local parts=($spec) base amp freq colour
    base=${parts[0]} amp=${parts[1]} freq=${parts[2]} colour="${parts[3]} ${parts[4]} ${parts[5]}"
    local phase=$((seed * 37 + layer * 101))
    vips linear "$t/x.v" "$t/ang1.v" -- "$freq" "$phase"
    vips linear "$t/x.v" "$t/ang2.v" -- "$(calc "$freq * 2.7")" "$((phase * 3))"
    vips math "$t/ang1.v" "$t/s_1.v" sin
    vips math "$t/ang2.v" "$t/s_2.v" sin
    vips linear "$t/s_1.v" "$t/r1.v" -- "$(calc "$amp * $h")" "$(calc "$base * $h")"
    vips linear "$t/s_2.v" "$t/r2.v" -- "$(calc "$amp * $h * 0.35")" 0
    vips add "$t/r1.v" "$t/r2.v" "$t/ridge.v"
    vips subtract "$t/y.v" "$t/ridge.v" "$t/below.v"
    vips linear "$t/below.v" "$t/edge.v" -- 128 128
    vips cast "$t/edge.v" "$t/mask.v" uchar
    local c=($colour) shade=()
    for i in 0 1 2; do shade+=("$((-c[i] * 6 / 10))"); done
    vips linear "$t/t.v" "$t/hill.v" -- "${shade[*]}" "$colour"
    vips ifthenelse "$t/mask.v" "$t/hill.v" "$t/picture.v" "$t/next.v" --blend
    mv "$t/next.v" "$t/picture.v"
    layer=$((layer + 1))
  done

  echo "  $name: hills"

  # Grain, then the slight softness of a real lens.
  vips gaussnoise "$t/noise.v" "$w" "$h" --sigma 5 --mean 0 --seed "$seed"
  vips add "$t/picture.v" "$t/noise.v" "$t/grainy.v"
  vips gaussblur "$t/grainy.v" "$t/soft.v" 0.6
  vips cast "$t/soft.v" "$t/rgb.v" uchar
  vips copy "$t/rgb.v" "$t/srgb.v" --interpretation srgb
  case $file in
    *.jpg) vips jpegsave "$t/srgb.v" "$file" --Q 90 --strip ;;
    *) vips copy "$t/srgb.v" "$file" ;;
  esac
  echo "  $name: grain, done"
}

tag() {  # FILE exiftool-arguments...
  local file=$1
  shift
  exiftool -q -overwrite_original "$@" "$file"
}

# The steps are named as they end: the five pictures are painted side by
# side, about a minute on a busy machine, and a silent minute looks like a
# hang.
echo "Making sample photos in $PWD/input"

# Evening light over the hills, landscape.
sample_canon() {
  scene "$out/canon_evening.jpg" 1600 1067 "60 70 140" "250 170 110" 0.7 0.55 "120 60 10" \
    "95 80 110" "40 45 50" 1
  tag "$out/canon_evening.jpg" -Make=Canon "-Model=Canon EOS R5" "-LensModel=RF24-105mm F4 L IS USM" \
    -FNumber=8 -ExposureTime=1/250 -ISO=100 -FocalLength=35 -FocalLengthIn35mmFormat=35 \
    "-DateTimeOriginal=2023:06:18 19:42:10" "-CreateDate=2023:06:18 19:42:10"
}

# A portrait: a high blue sky over green hills.
sample_nikon() {
  scene "$out/nikon_portrait.jpg" 1067 1600 "30 80 170" "170 205 235" 0.3 0.2 "90 80 40" \
    "90 130 100" "40 80 40" 2
  tag "$out/nikon_portrait.jpg" "-Make=NIKON CORPORATION" "-Model=NIKON Z 6_2" \
    "-LensModel=NIKKOR Z 50mm f/1.8 S" -FNumber=1.8 -ExposureTime=1/1000 -ISO=200 -FocalLength=50 \
    -FocalLengthIn35mmFormat=50 "-DateTimeOriginal=2023:09:02 10:15:33"
}

# Stored lying on its side, as a camera held upright writes it: the tag
# turns it a quarter clockwise to stand upright as a portrait.
sample_sony() {
  scene "$tmp/sony_sideways.v" 1067 1600 "20 20 60" "200 120 150" 0.5 0.45 "110 40 60" \
    "70 50 90" "25 20 40" 3
  vips rot "$tmp/sony_sideways.v" "$tmp/sideways.v" d270
  vips jpegsave "$tmp/sideways.v" "$out/sony_sideways.jpg" --Q 90 --strip
  tag "$out/sony_sideways.jpg" -Make=SONY -Model=ILCE-7M4 "-LensModel=FE 24-70mm F2.8 GM II" \
    -FNumber=4 -ExposureTime=1/60 -ISO=800 -FocalLength=70 -FocalLengthIn35mmFormat=70 \
    "-DateTimeOriginal=2023:11:20 17:05:48" "-Orientation=Rotate 90 CW"
}

# With a position: near a mountain lake at noon.
sample_fujifilm() {
  scene "$out/fujifilm_gps.jpg" 1600 1067 "70 120 190" "210 225 235" 0.25 0.18 "80 80 60" \
    "120 140 160" "60 90 70" 4
  tag "$out/fujifilm_gps.jpg" -Make=FUJIFILM -Model=X-T5 "-LensModel=XF16-55mmF2.8 R LM WR" \
    -FNumber=5.6 -ExposureTime=1/500 -ISO=125 -FocalLength=18.5 -FocalLengthIn35mmFormat=28 \
    "-DateTimeOriginal=2024:05:04 12:30:00" \
    -GPSLatitude=35.3606 -GPSLatitudeRef=N -GPSLongitude=138.7274 -GPSLongitudeRef=E
}

# A scan or an edited export: no EXIF at all.
sample_no_exif() {
  scene "$out/no_exif.jpg" 1400 933 "40 30 60" "230 140 90" 0.4 0.6 "130 50 20" \
    "80 60 70" "30 25 30" 5
}

# Most of the time goes in starting vips once per step, so the samples are
# made side by side.
pids=()
for sample in sample_canon sample_nikon sample_sony sample_fujifilm sample_no_exif; do
  "$sample" &
  pids+=($!)
done
for pid in "${pids[@]}"; do
  wait "$pid"
done
mv "$out"/* input/
