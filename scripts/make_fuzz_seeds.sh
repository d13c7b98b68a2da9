#!/usr/bin/env bash
# Makes the image fuzz targets' seed files with independent tools (ImageMagick,
# libtiff's tools, OpenEXR's tools, libwebp's and libjpeg-turbo's encoders) into
# fuzz/corpus/<target>/ under names starting with "tool_": scripts/make_fuzz_seeds.sh.
# The files are committed; run it again only to change them (the tools'
# versions change a few bytes, nothing a fuzzer needs).
#
# Every format the program reads has seeds here, in the layouts the tools write
# most: each compression, bit depth and channel count, tiled and striped,
# interlaced and progressive. Pictures are small (at most 32 x 24) so that the
# fuzzer spends its time in the headers and the decoders, not in big rows.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
for tool in convert tiffcp exrmaketiled cwebp cjpeg; do
  command -v "$tool" >/dev/null || { echo "make_fuzz_seeds: $tool is missing (scripts/setup.sh installs it)" >&2; exit 2; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

codecs="$root/fuzz/corpus/imagecodecs"
tga="$root/fuzz/corpus/tga"
psd="$root/fuzz/corpus/psd"
dds="$root/fuzz/corpus/dds"
mkdir -p "$codecs" "$tga" "$psd" "$dds"
rm -f "$codecs"/tool_* "$tga"/tool_* "$psd"/tool_* "$dds"/tool_*

# ImageMagick's built-in photograph, made small, with and without alpha.
convert rose: -resize 32x24! -strip "$work/rgb.png"
convert "$work/rgb.png" \( +clone -fx 'i/w' \) -alpha off -compose CopyOpacity -composite -strip "$work/rgba.png"
convert "$work/rgb.png" -colorspace Gray -strip "$work/grey.png"
im() { convert "$@"; }

# PNG: palette, grey, RGB, RGBA, 16 bits, interlaced.
im "$work/rgb.png" -strip PNG8:"$codecs/tool_palette.png"
im "$work/grey.png" -strip PNG8:"$codecs/tool_grey8.png"
im "$work/grey.png" -depth 16 -strip PNG48:"$codecs/tool_grey16.png" 2>/dev/null || true
im "$work/rgb.png" -strip PNG24:"$codecs/tool_rgb8.png"
im "$work/rgba.png" -strip PNG32:"$codecs/tool_rgba8.png"
im "$work/rgba.png" -depth 16 -strip PNG64:"$codecs/tool_rgba16.png"
im "$work/rgb.png" -interlace PNG -strip PNG24:"$codecs/tool_interlaced.png"

# JPEG: baseline 4:2:0 and 4:4:4, progressive, grey, CMYK, restart markers,
# and libjpeg-turbo's own encoder (arithmetic coding, optimised tables).
im "$work/rgb.png" -quality 85 -sampling-factor 2x2 -strip "$codecs/tool_420.jpg"
im "$work/rgb.png" -quality 85 -sampling-factor 1x1 -strip "$codecs/tool_444.jpg"
im "$work/rgb.png" -quality 80 -interlace JPEG -strip "$codecs/tool_progressive.jpg"
im "$work/grey.png" -quality 85 -strip "$codecs/tool_grey.jpg"
im "$work/rgb.png" -colorspace CMYK -quality 85 -strip "$codecs/tool_cmyk.jpg"
im "$work/rgb.png" -define jpeg:restart-interval=1 -quality 85 -strip "$codecs/tool_restart.jpg"
im "$work/rgb.png" -strip ppm:"$work/rgb.ppm"
cjpeg -arithmetic -outfile "$codecs/tool_arithmetic.jpg" "$work/rgb.ppm"
cjpeg -optimize -progressive -outfile "$codecs/tool_cjpeg_progressive.jpg" "$work/rgb.ppm"

# TIFF: each compression libtiff writes, 8 and 16 bits, float, grey, one bit,
# palette, planar, tiled, YCbCr through JPEG, big-endian.
im "$work/rgb.png" -compress None "$codecs/tool_none.tif"
tiffcp -c lzw "$codecs/tool_none.tif" "$codecs/tool_lzw.tif"
tiffcp -c lzw:2 "$codecs/tool_none.tif" "$codecs/tool_lzw_predictor.tif"
tiffcp -c zip "$codecs/tool_none.tif" "$codecs/tool_zip.tif"
tiffcp -c packbits "$codecs/tool_none.tif" "$codecs/tool_packbits.tif"
tiffcp -c jpeg:r -r 8 "$codecs/tool_none.tif" "$codecs/tool_jpeg_ycbcr.tif"
tiffcp -t -w 16 -l 16 -c zip "$codecs/tool_none.tif" "$codecs/tool_tiled.tif"
tiffcp -p separate "$codecs/tool_none.tif" "$codecs/tool_planar.tif"
tiffcp -B "$codecs/tool_none.tif" "$codecs/tool_big_endian.tif"
im "$work/rgba.png" -depth 16 -compress Zip "$codecs/tool_rgba16.tif"
im "$work/rgb.png" -depth 32 -define quantum:format=floating-point -compress Zip "$codecs/tool_float.tif"
im "$work/grey.png" -compress LZW "$codecs/tool_grey.tif"
im "$work/grey.png" -monochrome -compress Group4 "$codecs/tool_fax4.tif"
im "$work/grey.png" -monochrome -compress None "$codecs/tool_bilevel.tif"
im "$work/rgb.png" -colors 16 -type Palette -compress None "$codecs/tool_palette.tif"

# EXR: half and float, RGB and RGBA, luminance, scan lines of the
# compressions ImageMagick writes and tiles (one level and mipmaps) of every
# compression.
for compression in None Zip ZipS Piz Pxr24; do
  lower=$(tr 'A-Z' 'a-z' <<< "$compression")
  im "$work/rgba.png" -compress "$compression" "$codecs/tool_${lower}.exr"
done
for compression in rle piz b44 b44a dwaa dwab; do
  exrmaketiled -z "$compression" -t 16 16 "$codecs/tool_zip.exr" "$codecs/tool_tiled_${compression}.exr" >/dev/null
done
im "$work/rgb.png" -define exr:color-type=RGB -compress Zip "$codecs/tool_rgb.exr"
im "$work/rgb.png" -define quantum:format=floating-point -depth 32 -compress Zip "$codecs/tool_float.exr"
im "$work/grey.png" -define exr:color-type=Y -compress Piz "$codecs/tool_luminance.exr"
exrmaketiled -m -t 8 8 "$codecs/tool_zip.exr" "$codecs/tool_tiled_mipmaps.exr" >/dev/null

# TGA: raw and run-length, RGB, RGBA, grey, colour-mapped, bottom up.
im "$work/rgb.png" -compress None "$codecs/tool_raw.tga"
im "$work/rgb.png" -compress RLE "$codecs/tool_rle.tga"
im "$work/rgba.png" -compress RLE "$codecs/tool_rgba_rle.tga"
im "$work/rgb.png" -colors 16 -type Palette "$codecs/tool_colour_mapped.tga"
im "$work/grey.png" -type Grayscale -compress None "$tga/tool_grey_raw.tga"
im "$work/grey.png" -type Grayscale -compress RLE "$tga/tool_grey_rle.tga"
im "$work/rgb.png" -compress RLE "$tga/tool_rgb_rle.tga"
im "$work/rgba.png" -compress None "$tga/tool_rgba_raw.tga"
im "$work/rgb.png" -colors 16 -type Palette "$tga/tool_colour_mapped.tga"

# BMP: 24 and 32 bits, palettes of 8, 4 and 1 bits, run-length, old header.
im "$work/rgb.png" -type TrueColor "$codecs/tool_rgb24.bmp"
im "$work/rgba.png" -type TrueColorAlpha "$codecs/tool_rgba32.bmp"
im "$work/rgb.png" -colors 200 -type Palette "$codecs/tool_palette8.bmp"
im "$work/rgb.png" -colors 16 -type Palette BMP3:"$codecs/tool_palette4.bmp"
im "$work/grey.png" -monochrome "$codecs/tool_bilevel.bmp"
im "$work/rgb.png" -colors 200 -type Palette -compress RLE BMP3:"$codecs/tool_rle8.bmp"
im "$work/rgb.png" -type TrueColor BMP2:"$codecs/tool_os2.bmp"

# WebP: lossy, lossless, with alpha.
cwebp -quiet -q 70 "$work/rgb.png" -o "$codecs/tool_lossy.webp"
cwebp -quiet -lossless "$work/rgb.png" -o "$codecs/tool_lossless.webp"
cwebp -quiet -q 70 -alpha_q 80 "$work/rgba.png" -o "$codecs/tool_lossy_alpha.webp"

# Radiance, PFM, the PNM family, GIF, ICO, JPEG 2000.
im "$work/rgb.png" "$codecs/tool_rgbe.hdr"
im "$work/rgb.png" -endian LSB "$codecs/tool_rgb.pfm"
im "$work/grey.png" -endian MSB "$codecs/tool_grey.pfm"
im "$work/rgb.png" -compress None "$codecs/tool_text.ppm"
im "$work/rgb.png" "$codecs/tool_binary.ppm"
im "$work/grey.png" -compress None "$codecs/tool_text.pgm"
im "$work/grey.png" -depth 16 "$codecs/tool_binary16.pgm"
im "$work/grey.png" -monochrome -compress None "$codecs/tool_text.pbm"
im "$work/grey.png" -monochrome "$codecs/tool_binary.pbm"
im "$work/rgb.png" "$codecs/tool_picture.gif"
im "$work/rgb.png" -interlace GIF "$codecs/tool_interlaced.gif"
im "$work/rgba.png" -resize 16x16! "$codecs/tool_icon.ico"
im "$work/rgb.png" "$codecs/tool_codestream.j2k"
im "$work/rgb.png" "$codecs/tool_picture.jp2"

# PSD: flat and layered, 8 and 16 bits, RGB and grey, run-length and raw.
im "$work/rgb.png" "$psd/tool_flat_rgb.psd"
im "$work/rgb.png" -compress None "$psd/tool_flat_raw.psd"
im "$work/grey.png" "$psd/tool_grey.psd"
im "$work/rgba.png" -depth 16 "$psd/tool_rgba16.psd"
im "$work/rgb.png" \( "$work/rgba.png" -resize 20x12! \) "$psd/tool_layered.psd"

# DDS: block compressions and plain pixels, with and without mipmaps.
im "$work/rgb.png" -define dds:compression=dxt1 -define dds:mipmaps=0 "$dds/tool_dxt1.dds"
im "$work/rgba.png" -define dds:compression=dxt5 "$dds/tool_dxt5_mipmaps.dds"
im "$work/rgba.png" -define dds:compression=none -define dds:mipmaps=0 "$dds/tool_bgra.dds"
im "$work/rgb.png" -define dds:compression=none -define dds:mipmaps=0 -alpha off "$dds/tool_bgr.dds"

find "$codecs" "$tga" "$psd" "$dds" -name 'tool_*' -size 0 -delete
echo "make_fuzz_seeds: $(find "$codecs" "$tga" "$psd" "$dds" -name 'tool_*' | wc -l) seed files"
