#!/usr/bin/env bash
# Writes the TIFF files of the damaged-strip tests: a 64 x 64 picture that
# ImageMagick draws, stored by tiffcp in strips of 16 rows, whole (sound_*)
# and damaged in its third strip the ways a disk or a transfer damages it:
#   *_flipped.tif  16 bytes of the strip's compressed stream changed (XOR 0x5A)
#     a quarter of the way through it
#   *_cut_short.tif  the strip's byte count a third of what it was, the rest
#     of its stream left out of the read
# Each damaged file is one that libtiff's tiffcp cannot copy ("can't read
# strip"), except jpeg_rgb_flipped.tif and packbits_rgb_flipped.tif, which
# libtiff reads with a warning (libjpeg's "Corrupt JPEG data", PackBits'
# "Discarding bytes") as every reader of theirs does.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert -size 64x64 gradient:red-blue \( -size 64x64 plasma:fractal -seed 7 \) -compose blend \
  -define compose:args=60 -composite -depth 8 "$work/picture.ppm"
convert "$work/picture.ppm" -compress none "$work/rgb.tif"
convert "$work/picture.ppm" -colorspace gray -compress none "$work/grey.tif"
convert "$work/picture.ppm" -depth 16 -compress none "$work/rgb16.tif"
convert "$work/picture.ppm" -colors 64 -type Palette -compress none "$work/palette.tif"
# ImageMagick says "Unknown tag 317" of the float file and writes it whole.
convert "$work/picture.ppm" -depth 32 -define quantum:format=floating-point -compress none "$work/float.tif" 2>/dev/null \
  || test -s "$work/float.tif"
tiffcp -c lzw -r 16 "$work/rgb.tif" sound_lzw_rgb.tif
tiffcp -c zip -r 16 "$work/grey.tif" sound_deflate_grey.tif
tiffcp -c zip -r 16 "$work/rgb16.tif" sound_deflate_rgb16.tif
tiffcp -c packbits -r 16 "$work/rgb.tif" sound_packbits_rgb.tif
tiffcp -c lzw -r 16 "$work/palette.tif" sound_lzw_palette.tif
tiffcp -c zip -r 16 "$work/float.tif" sound_deflate_float.tif
tiffcp -c jpeg -r 16 "$work/rgb.tif" sound_jpeg_rgb.tif
python3 - <<'PY'
import struct

def strips(data):
    order = '<' if data[:2] == b'II' else '>'
    directory = struct.unpack(order + 'I', data[4:8])[0]
    count = struct.unpack(order + 'H', data[directory:directory + 2])[0]
    fields = {}
    for i in range(count):
        entry = directory + 2 + 12 * i
        tag, kind, n = struct.unpack(order + 'HHI', data[entry:entry + 8])
        fields[tag] = (kind, n, entry)
    def table(tag):
        kind, n, entry = fields[tag]
        size, code = (2, 'H') if kind == 3 else (4, 'I')
        at = entry + 8 if size * n <= 4 else struct.unpack(order + 'I', data[entry + 8:entry + 12])[0]
        return [(at + size * i, order + code) for i in range(n)]
    return table(273), table(279)

def damaged(source, target, how):
    data = bytearray(open(source, 'rb').read())
    offsets, counts = strips(data)
    offset = struct.unpack(offsets[2][1], data[offsets[2][0]:offsets[2][0] + struct.calcsize(offsets[2][1])])[0]
    at, code = counts[2]
    count = struct.unpack(code, data[at:at + struct.calcsize(code)])[0]
    if how == 'flipped':
        for i in range(16):
            data[offset + count // 4 + i] ^= 0x5A
    else:
        data[at:at + struct.calcsize(code)] = struct.pack(code, count // 3)
    open(target, 'wb').write(data)

for name in ('lzw_rgb', 'deflate_grey', 'deflate_rgb16', 'packbits_rgb', 'lzw_palette', 'deflate_float', 'jpeg_rgb'):
    damaged('sound_%s.tif' % name, '%s_flipped.tif' % name, 'flipped')
for name in ('lzw_rgb', 'deflate_grey'):
    damaged('sound_%s.tif' % name, '%s_cut_short.tif' % name, 'cut_short')
PY
for damaged in *_flipped.tif *_cut_short.tif; do
  said=$(tiffcp "$damaged" "$work/copy.tif" 2>&1 || true)
  if [[ "$said" == *"can't read strip"* ]]; then
    case "$damaged" in jpeg_*|packbits_*) echo "$damaged: libtiff no longer reads it" >&2; exit 1;; esac
  else
    case "$damaged" in jpeg_*|packbits_*) ;; *) echo "$damaged: libtiff reads it, no damage to show" >&2; exit 1;; esac
  fi
done
