#!/usr/bin/env bash
# Makes the PNM file of the header's tests with ImageMagick:
# - comment_of_5_kb.ppm: a JPEG of 8 x 6 pixels whose comment holds 5,000
#   bytes, converted to PPM, into whose header ImageMagick copies the comment.
#   tests/data/image/pnm/make_pnm.sh
# The file is committed; run it again only to change it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
im=convert-im6.q16
command -v $im >/dev/null || { echo "make_pnm: $im is missing (scripts/setup.sh installs it)" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
comment="$(printf 'a photograph of bricks %.0s' $(seq 1 218))"
$im -size 8x6 gradient:red-blue -set comment "$comment" "$work/commented.jpg"
$im "$work/commented.jpg" "$here/comment_of_5_kb.ppm"
ls -l "$here"
