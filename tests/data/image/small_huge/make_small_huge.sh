#!/usr/bin/env bash
# Makes the small files of the memory bound's test: each a real tool's file of
# a few pixels of a photograph (scikit-image's coffee) whose header was then
# changed to declare a huge image, 16,000 x 16,000 pixels (within the longest
# side the program renders, so that what the file holds is what refuses it),
# and a one-pixel PNG whose reading is the reading program's own cost.
#   tests/data/image/small_huge/make_small_huge.sh
# The files are committed; run it again only to change them. bmp_os2_16000_square.bmp
# and png_text_chunk_past_the_end.png are the reader fuzzing's own files, not made here.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
im=convert-im6.q16
for tool in $im cjpeg tiffcp tiffset oiiotool nvcompress cwebp opj_compress; do
  command -v "$tool" >/dev/null || { echo "make_small_huge: $tool is missing (scripts/setup.sh installs it)" >&2; exit 2; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
coffee=/usr/lib/python3/dist-packages/skimage/data/coffee.png
$im "$coffee" -crop 4x4+200+150 +repage -depth 8 -type TrueColor "PNG24:$work/small.png"
$im "$coffee" -crop 8x8+200+150 +repage -depth 8 "$work/small8.ppm"

$im "$coffee" -crop 1x1+200+150 +repage -depth 8 -type TrueColor "PNG24:$here/one_pixel.png"

# PNG: IHDR says 16,000 x 16,000 (its CRC made again, so that only the size
# is wrong).
/usr/bin/python3 - "$work/small.png" "$here/png_16000_square.png" <<'EOF'
import struct, sys, zlib
data = bytearray(open(sys.argv[1], "rb").read())
at = data.index(b"IHDR")
data[at + 4:at + 12] = struct.pack(">II", 16000, 16000)
data[at + 17:at + 21] = struct.pack(">I", zlib.crc32(bytes(data[at:at + 17])))
open(sys.argv[2], "wb").write(bytes(data))
EOF

# JPEG of cjpeg in colour, its frame saying 16,000 x 16,000 behind FF 3B, a
# marker no decoder knows, whose two bytes after it (the frame's FF C0) read
# as a segment length past the end of the file.
cjpeg -quality 90 "$work/small8.ppm" > "$work/small8.jpg"
/usr/bin/python3 - "$work/small8.jpg" "$here/jpeg_behind_ff3b_16000_square.jpg" <<'EOF'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
frame = data.index(b"\xff\xc0")
data[frame + 5:frame + 9] = struct.pack(">HH", 16000, 16000)
open(sys.argv[2], "wb").write(bytes(data[:frame]) + b"\xff\x3b" + bytes(data[frame:]))
EOF

# TIFF of tiffcp, deflate-compressed strips, its sizes set by tiffset to
# 16,000 x 16,000 in one strip.
$im "$work/small.png" -compress none "$work/plain.tif"
tiffcp -c zip "$work/plain.tif" "$here/tiff_deflate_16000_square.tif"
tiffset -s 278 16000 "$here/tiff_deflate_16000_square.tif"
tiffset -s 256 16000 "$here/tiff_deflate_16000_square.tif"
tiffset -s 257 16000 "$here/tiff_deflate_16000_square.tif"
# The same file with its sizes of SSHORT (or SLONG), types libtiff reads them
# in too; and a BigTIFF of tiffcp, its sizes set by tiffset alike.
/usr/bin/python3 - "$here/tiff_deflate_16000_square.tif" "$here/tiff_signed_sides_16000_square.tif" <<'EOF'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
at = struct.unpack_from("<I", data, 4)[0]
for k in range(struct.unpack_from("<H", data, at)[0]):
    entry = at + 2 + 12 * k
    tag, kind = struct.unpack_from("<HH", data, entry)
    if tag in (256, 257):
        struct.pack_into("<H", data, entry + 2, {3: 8, 4: 9}[kind])
open(sys.argv[2], "wb").write(bytes(data))
EOF
tiffcp -8 -c zip "$work/plain.tif" "$here/bigtiff_deflate_16000_square.tif"
for tag in 278 256 257; do tiffset -s $tag 16000 "$here/bigtiff_deflate_16000_square.tif"; done
# TIFF of tiffcp, the 4 x 4 pixels in one deflate tile of 16 x 16, the
# tile's sides set by tiffset to 16,384 (the decoder allocates the tile).
tiffcp -c zip -t -w 16 -l 16 "$work/plain.tif" "$here/tiff_tile_16384_on_4_square.tif"
tiffset -s 322 16384 "$here/tiff_tile_16384_on_4_square.tif"
tiffset -s 323 16384 "$here/tiff_tile_16384_on_4_square.tif"

# Scan-line EXR of oiiotool, its data window made 16,000 x 16,000.
oiiotool "$work/small.png" -d half --compression zip -o "$work/small.exr"
/usr/bin/python3 - "$work/small.exr" "$here/exr_window_16000_square.exr" <<'EOF'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.index(b"dataWindow\0box2i\0") + len("dataWindow\0box2i\0") + 4
data[at:at + 16] = struct.pack("<iiii", 0, 0, 15999, 15999)
open(sys.argv[2], "wb").write(bytes(data))
EOF

# PSD of ImageMagick, its header saying 16,000 x 16,000.
$im "$work/small.png" -type TrueColor "$work/small.psd"
/usr/bin/python3 - "$work/small.psd" "$here/psd_16000_square.psd" <<'EOF'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
data[14:22] = struct.pack(">II", 16000, 16000)
open(sys.argv[2], "wb").write(bytes(data))
EOF

# Uncompressed DDS of NVIDIA's texture tools, its header saying 16,000 x
# 16,000 pixels and a pitch to match.
nvcompress -rgb -nomips "$work/small.png" "$work/small.dds" >/dev/null
/usr/bin/python3 - "$work/small.dds" "$here/dds_16000_square.dds" <<'EOF'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
data[12:20] = struct.pack("<II", 16000, 16000)
data[20:24] = struct.pack("<I", 16000 * 4)
open(sys.argv[2], "wb").write(bytes(data))
EOF

# PSD of ImageMagick in run-length channels, its header saying 16,000 x
# 16,000 pixels of 56 channels (the most the format has), whose row lengths
# alone would take 1.7 MB.
$im "$work/small.png" -type TrueColor -compress RLE "$work/rle.psd"
/usr/bin/python3 - "$work/rle.psd" "$here/psd_rle_56_channels_16000_square.psd" <<'EOF'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
data[12:22] = struct.pack(">HII", 56, 16000, 16000)
open(sys.argv[2], "wb").write(bytes(data))
EOF

# DDS of NVIDIA's texture tools with its mip chain, and a cube map of six
# faces assembled by them, their headers saying 16,000 x 16,000 pixels; and
# the first written again with a DX10 header of 65,535 x 65,535 pixels in an
# array of 4,294,967,295 of them (the tools write no DX10 header).
nvcompress -rgb "$work/small.png" "$work/mips.dds" >/dev/null
nvassemble -cube "$work/small.png" "$work/small.png" "$work/small.png" "$work/small.png" "$work/small.png" \
  "$work/small.png" -o "$work/cube.dds" >/dev/null
/usr/bin/python3 - "$work" "$here" <<'EOF'
import struct, sys
work, here = sys.argv[1:]
for source, target in (("mips.dds", "dds_mipmaps_16000_square.dds"), ("cube.dds", "dds_cube_16000_square.dds")):
    data = bytearray(open(work + "/" + source, "rb").read())
    data[12:24] = struct.pack("<III", 16000, 16000, 16000 * 4)
    open(here + "/" + target, "wb").write(bytes(data))
data = bytearray(open(work + "/mips.dds", "rb").read())
data[12:20] = struct.pack("<II", 65535, 65535)
data[80:88] = struct.pack("<I4s", 0x4, b"DX10")
# R8G8B8A8_UNORM, a 2D texture, no flags, the array size, straight alpha.
dx10 = struct.pack("<IIIII", 28, 3, 0, 0xFFFFFFFF, 1)
open(here + "/dds_dx10_array_65535_square.dds", "wb").write(bytes(data[:128]) + dx10 + bytes(data[128:]))
EOF
# Radiance files of ImageMagick, their resolution line made 16,000 x 16,000:
# run-length coded lines (16 pixels wide), flat pixels (the tool stores lines
# under 8 pixels so), and the header of the first with old-style repeats of
# one pixel, each repeat's count shifted 8 bits further (written here).
$im "$coffee" -crop 16x16+200+150 +repage -depth 8 -type TrueColor "PNG24:$work/small16.png"
$im "$work/small16.png" "$work/small16.hdr"
$im "$work/small.png" "$work/small.hdr"
# PFM files of ImageMagick, colour and grey, their header made 16,000 x 16,000.
$im "$work/small.png" "$work/small.pfm"
$im "$work/small.png" -colorspace Gray "$work/grey.pfm"
/usr/bin/python3 - "$work" "$here" <<'EOF'
import sys
work, here = sys.argv[1:]
def put(name, data):
    open(here + "/" + name, "wb").write(data)
rle = open(work + "/small16.hdr", "rb").read()
put("hdr_run_length_16000_square.hdr", rle.replace(b"-Y 16 +X 16\n", b"-Y 16000 +X 16000\n"))
head = rle[:rle.index(b"-Y 16 +X 16\n")] + b"-Y 16000 +X 16000\n"
put("hdr_old_run_length_16000_square.hdr", head + bytes([128, 64, 32, 129]) + bytes([1, 1, 1, 255]) * 8)
flat = open(work + "/small.hdr", "rb").read()
put("hdr_flat_16000_square.hdr", flat.replace(b"-Y 4 +X 4\n", b"-Y 16000 +X 16000\n"))
for name, source in (("pfm_rgb_16000_square.pfm", "small.pfm"), ("pfm_grey_16000_square.pfm", "grey.pfm")):
    put(name, open(work + "/" + source, "rb").read().replace(b"\n4 4\n", b"\n16000 16000\n", 1))
EOF

# JPEG 2000 of OpenJPEG's tool, whole and valid: a flat grey picture of
# 16,000 x 16,000 pixels in 141 bytes.
/usr/bin/python3 - "$work/flat.pgm" <<'EOF'
import sys
with open(sys.argv[1], "wb") as out:
    out.write(b"P5\n16000 16000\n255\n")
    row = bytes([128]) * 16000
    for _ in range(16000):
        out.write(row)
EOF
opj_compress -i "$work/flat.pgm" -o "$here/j2k_flat_16000_square.j2k" >/dev/null
rm "$work/flat.pgm"

# WebP of cwebp, lossy and lossless, their frame's size made 16,000 x 16,000.
cwebp -quiet "$work/small16.png" -o "$work/lossy.webp"
cwebp -quiet -lossless "$work/small16.png" -o "$work/lossless.webp"
/usr/bin/python3 - "$work" "$here" <<'EOF'
import struct, sys
work, here = sys.argv[1:]
lossy = bytearray(open(work + "/lossy.webp", "rb").read())
struct.pack_into("<HH", lossy, lossy.index(b"\x9d\x01\x2a") + 3, 16000, 16000)
open(here + "/webp_lossy_16000_square.webp", "wb").write(bytes(lossy))
lossless = bytearray(open(work + "/lossless.webp", "rb").read())
at = lossless.index(b"VP8L") + 9
bits = struct.unpack_from("<I", lossless, at)[0] & ~((1 << 28) - 1)
struct.pack_into("<I", lossless, at, bits | (16000 - 1) | (16000 - 1) << 14)
open(here + "/webp_lossless_16000_square.webp", "wb").write(bytes(lossless))
EOF

# PNG of 47 bytes whose text chunk, tEXt and zTXt, declares 2^31 - 1 bytes
# after a one-pixel header: libpng allocates the declared length before it
# reads a byte of it.
/usr/bin/python3 - "$here" <<'EOF'
import struct, sys, zlib
here = sys.argv[1]
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
head = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0))
for kind in (b"tEXt", b"zTXt"):
    name = "png_%s_declaring_2_gib.png" % kind.decode().lower()
    open(here + "/" + name, "wb").write(head + struct.pack(">I", 2**31 - 1) + kind + b"Commen")
EOF

# WebP of cwebp, whole and valid: a flat colour of 4096 x 4096 pixels,
# lossless, in a few hundred bytes.
$im -size 4096x4096 "xc:#4080c0" "PNG24:$work/flat4096.png"
cwebp -quiet -lossless "$work/flat4096.png" -o "$here/webp_flat_4096_square.webp"

ls -l "$here"
