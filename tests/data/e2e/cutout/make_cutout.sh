#!/usr/bin/env bash
# Makes the cut-out photograph of the cut-out test with ImageMagick:
# cutout_grey.png, 256 x 256 8-bit RGBA, a disc of radius 88 of grey plasma
# texture (45 % to 70 % grey, mean about 60 %) on a surround of transparent
# black (0, 0, 0, 0), as background removal tools leave it.
#   tests/data/e2e/cutout/make_cutout.sh
# The file is committed; run it again only to change it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
im=convert-im6.q16
command -v "$im" >/dev/null || { echo "make_cutout: $im is missing (scripts/setup.sh installs it)" >&2; exit 2; }
"$im" -size 256x256 -seed 7 plasma:grey45-grey70 -colorspace Gray -colorspace sRGB \
  \( -size 256x256 xc:black -fill white -draw "circle 128,128 128,40" \) \
  -alpha off -compose CopyOpacity -composite -background black -alpha background \
  -depth 8 -define png:exclude-chunks=date,time PNG32:"$here/cutout_grey.png"
