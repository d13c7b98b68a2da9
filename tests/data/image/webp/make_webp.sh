#!/usr/bin/env bash
# Makes the WebP files of the WebP reading's tests with the webp package's
# tools and ImageMagick, from two gradients:
# - webpmux_10x8_at_6_4_on_24x16.webp: webpmux's animation whose first frame,
#   frame_10x8.png, lies at 6,4 on the 24 x 16 canvas the second one covers;
# - gif2webp_21x13_at_8_6_on_40x30.webp: gif2webp's of the GIF beside it,
#   whose first image of 21 x 13 pixels lies at 8,6 on a 40 x 30 screen;
# - imagemagick_two_frames.webp: ImageMagick's lossless animation of
#   frame_10x8.png and the gradient of the second frame, which it writes as a
#   RIFF followed by a second one.
#   tests/data/image/webp/make_webp.sh
# The files are committed; run it again only to change them.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
im=convert-im6.q16
for tool in $im cwebp webpmux gif2webp; do
  command -v "$tool" >/dev/null || { echo "make_webp: $tool is missing (scripts/setup.sh installs it)" >&2; exit 2; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
$im -size 10x8 gradient:red-yellow -depth 8 -type TrueColor "PNG24:$here/frame_10x8.png"
$im -size 24x16 gradient:blue-green -depth 8 -type TrueColor "PNG24:$work/second.png"
cwebp -quiet -lossless "$here/frame_10x8.png" -o "$work/first.webp"
cwebp -quiet -lossless "$work/second.png" -o "$work/second.webp"
webpmux -frame "$work/first.webp" +100+6+4 -frame "$work/second.webp" +100+0+0 -loop 0 \
  -o "$here/webpmux_10x8_at_6_4_on_24x16.webp"
$im \( -size 21x13 gradient:red-yellow -set page 40x30+8+6 \) \( -size 40x30 xc:blue -set page 40x30+0+0 \) \
  -delay 10 -loop 0 "$here/first_21x13_at_8_6_on_40x30.gif"
gif2webp -quiet "$here/first_21x13_at_8_6_on_40x30.gif" -o "$here/gif2webp_21x13_at_8_6_on_40x30.webp"
$im "$here/frame_10x8.png" "$work/second.png" -define webp:lossless=true -delay 10 -loop 0 \
  "$here/imagemagick_two_frames.webp"
ls -l "$here"
