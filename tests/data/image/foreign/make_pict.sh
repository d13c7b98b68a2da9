#!/usr/bin/env bash
# Writes the PICT files of the image reader tests from one that ImageMagick
# writes (an 8 x 6 gradient in four colours, rows packed with PackBits):
#   row_longer_than_its_buffer.pict  its first row's byte count raised from 2
#     to 64, the bytes there to read: the loader reads them into a buffer
#     smaller than that
#   without_its_header.pct  the same picture without its 512-byte header, a
#     form some tools write; told by its name only, the loader reads on past
#     its end for ever
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert -size 8x6 gradient:red-blue -colors 4 "$work/gradient.pict"
python3 - "$work/gradient.pict" <<'PY'
import sys
picture = open(sys.argv[1], 'rb').read()
# The first row of the PackBitsRect: its byte count, then "F9 00" (8 zeros).
first_row = picture.index(bytes.fromhex('02f900'), 0x280)
longer = picture[:first_row] + bytes([64]) + bytes([0x00, 0x01]) * 100 + picture[first_row + 3:]
open('row_longer_than_its_buffer.pict', 'wb').write(longer)
open('without_its_header.pct', 'wb').write(picture[512:])
PY
