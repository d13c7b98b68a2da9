#!/usr/bin/env bash
# Makes the read-check's files: real photographs (scikit-image's coffee, brick
# and grass, cut small) written by many independent tools with their less
# common options, one folder per format under tests/data/readcheck/.
#   tests/data/readcheck/make_corpus.sh
# The files are committed; run it again only to change them. A file a tool
# version can no longer make is left out with a line on standard error, so a
# run never keeps a stale file under a name that says otherwise.
#
# Each file is named <tool>_<what is special about it>.<extension>. The
# pictures are small (at most 64 pixels a side, odd sizes among them) so that
# the read-check stays quick and row padding and partial blocks show.
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
photos=/usr/lib/python3/dist-packages/skimage/data
im=convert-im6.q16
for tool in $im gm pnmtopng cjpeg jpegtran tiffcp exrmaketiled exrstdattr cwebp img2webp webpmux opj_compress \
  gifsicle icotool nvcompress oiiotool maketx; do
  command -v "$tool" >/dev/null || { echo "make_corpus: $tool is missing (scripts/setup.sh installs it)" >&2; exit 2; }
done
/usr/bin/python3 -c 'import PIL' || { echo "make_corpus: python3-pil is missing" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
formats=(png jpeg tiff exr tga bmp webp hdr gif ico jp2 pfm pnm psd dds refused)
for format in "${formats[@]}"; do
  rm -rf "${here:?}/$format"
  mkdir -p "$here/$format"
done

# Whether the file's content is of its folder's format: a tool without the
# library for a format may write another one under the name asked for.
is_format() {
  local kind
  kind="$(file -b "$1")"
  case "$(basename "$(dirname "$1")")" in
    png) [[ $kind == PNG* ]] ;;
    jpeg) [[ $kind == JPEG\ image* ]] ;;
    tiff) [[ $kind == TIFF* ]] ;;
    exr) [[ $kind == OpenEXR* ]] ;;
    tga) [[ $kind == Targa* ]] ;;
    bmp) [[ $kind == PC\ bitmap* ]] ;;
    webp) [[ $kind == *Web/P* ]] ;;
    hdr) [[ $kind == Radiance* ]] ;;
    gif) [[ $kind == GIF* ]] ;;
    ico) [[ $kind == *icon* ]] ;;
    jp2) [[ $kind == JPEG\ 2000* ]] ;;
    pfm) [[ "$(head -c 2 "$1")" == P[Ff] ]] ;;
    pnm) [[ $kind == Netpbm* ]] ;;
    psd) [[ $kind == *Photoshop* ]] ;;
    dds) [[ $kind == *DirectDraw* ]] ;;
    refused) [[ $kind == *DirectDraw* || $kind == *PAM* || $kind == Radiance* || $kind == *Photoshop* ]] ;;
    *) false ;;
  esac || { echo "is not of its folder's format: $kind" >"$work/log"; return 1; }
}

made=0
failed=0
# make <output file> <command...>: runs the command; a command that fails or
# leaves no file is reported and its output removed.
make() {
  local out="$1"
  shift
  if "$@" >"$work/log" 2>&1 && [[ -s "$out" ]] && is_format "$out"; then
    made=$((made + 1))
  else
    echo "make_corpus: $(basename "$out") not made: $* ($(head -c 300 "$work/log"))" >&2
    rm -f "$out"
    failed=$((failed + 1))
  fi
}

# The sources: a colour photograph, the same with a real alpha ramp (partly
# transparent, with fully clear and fully opaque parts), two grey ones, and
# 16-bit versions resampled from the whole photographs so that their low
# bits carry picture, not zeros.
b="$work/base"
mkdir -p "$b"
$im "$photos/coffee.png" -crop 240x188+80+60 +repage -resize 37x29! -strip PNG24:"$b/rgb.png"
$im "$photos/coffee.png" -crop 240x188+80+60 +repage -resize 37x29! -depth 16 -strip PNG48:"$b/rgb16.png"
$im -size 29x37 gradient:black-white -rotate 90 -level 15%,85% "$b/ramp.png"
$im "$b/rgb.png" "$b/ramp.png" -alpha off -compose CopyOpacity -composite -strip PNG32:"$b/rgba.png"
$im "$b/rgb16.png" "$b/ramp.png" -alpha off -compose CopyOpacity -composite -depth 16 -strip PNG64:"$b/rgba16.png"
$im "$photos/brick.png" -crop 200x160+40+40 +repage -resize 33x27! -colorspace Gray -strip PNG8:"$b/grey.png"
$im "$photos/grass.png" -crop 300x240+0+0 +repage -resize 33x27! -colorspace Gray -depth 16 -strip "$b/grey16.png"
$im "$b/grey.png" \( -size 27x33 gradient:black-white -rotate 90 \) -alpha off -compose CopyOpacity -composite \
  -strip PNG:"$b/greya.png"
$im "$b/rgb.png" "$b/rgb.ppm"
$im "$b/rgb16.png" -depth 16 "$b/rgb16.ppm"
$im "$b/grey.png" "$b/grey.pgm"
$im "$b/grey16.png" -depth 16 "$b/grey16.pgm"
pngtopam -alphapam "$b/rgba.png" >"$b/rgba.pam"
$im "$b/rgb.png" -resize 32x32! "$b/square.png"
$im "$b/rgba.png" -resize 32x32! "$b/square_alpha.png"
$im "$b/rgb.png" -resize 64x48! "$b/wide.png"
# A flat colour fill of 1024 x 1024 pixels (a mask, a plain layer), which the
# lossless coders of WebP and JPEG 2000 store in a few dozen bytes.
$im -size 1024x1024 xc:"rgb(120,80,40)" -strip PNG24:"$b/flat1024.png"
$im "$b/flat1024.png" "$b/flat1024.ppm"
srgb=/usr/share/color/icc/ghostscript/srgb.icc
a98=/usr/share/color/icc/ghostscript/a98.icc
pil() { /usr/bin/python3 -c "$1" "${@:2}"; }

# ---- PNG
d="$here/png"
make "$d/im_palette.png" $im "$b/rgb.png" -strip PNG8:"$d/im_palette.png"
make "$d/im_palette_alpha.png" $im "$b/rgba.png" -channel A -threshold 50% +channel -colors 64 -strip PNG8:"$d/im_palette_alpha.png"
make "$d/im_grey_alpha.png" $im "$b/greya.png" -define png:color-type=4 -strip "$d/im_grey_alpha.png"
make "$d/im_grey1.png" $im "$b/grey.png" -monochrome -define png:bit-depth=1 -strip "$d/im_grey1.png"
make "$d/netpbm_grey4.png" sh -c "pamdepth 15 '$b/grey.pgm' | pnmtopng > '$d/netpbm_grey4.png'"
make "$d/im_rgb16.png" $im "$b/rgb16.png" -strip PNG48:"$d/im_rgb16.png"
make "$d/im_rgba16.png" $im "$b/rgba16.png" -strip PNG64:"$d/im_rgba16.png"
make "$d/im_interlaced.png" $im "$b/rgba.png" -interlace PNG -strip PNG32:"$d/im_interlaced.png"
make "$d/im_icc_srgb.png" $im "$b/rgb.png" -strip -profile "$srgb" PNG24:"$d/im_icc_srgb.png"
make "$d/gm_rgb.png" gm convert "$b/rgb.png" "$d/gm_rgb.png"
make "$d/gm_grey16.png" gm convert "$b/grey16.png" -depth 16 "$d/gm_grey16.png"
make "$d/gm_rgba.png" gm convert "$b/rgba.png" "$d/gm_rgba.png"
make "$d/netpbm_rgb.png" sh -c "pnmtopng '$b/rgb.ppm' > '$d/netpbm_rgb.png'"
make "$d/netpbm_gamma.png" sh -c "pnmtopng -gamma 0.45455 '$b/rgb.ppm' > '$d/netpbm_gamma.png'"
make "$d/netpbm_interlaced16.png" sh -c "pnmtopng -interlace '$b/rgb16.ppm' > '$d/netpbm_interlaced16.png'"
make "$d/netpbm_grey16.png" sh -c "pnmtopng '$b/grey16.pgm' > '$d/netpbm_grey16.png'"
make "$d/netpbm_rgba.png" sh -c "pamtopng '$b/rgba.pam' > '$d/netpbm_rgba.png'"
make "$d/netpbm_palette.png" sh -c "pnmquant 40 '$b/rgb.ppm' 2>/dev/null | pnmtopng -palette=/dev/null 2>/dev/null > '$d/netpbm_palette.png' || pnmquant 40 '$b/rgb.ppm' | pnmtopng > '$d/netpbm_palette.png'"
make "$d/netpbm_transparent.png" sh -c "pnmtopng -transparent '=#4a3020' '$b/rgb.ppm' > '$d/netpbm_transparent.png'"
make "$d/pil_optimized.png" pil "from PIL import Image; Image.open('$b/rgb.png').save('$d/pil_optimized.png', optimize=True)"
make "$d/pil_palette_trns.png" pil "
from PIL import Image
p = Image.open('$b/rgb.png').convert('P', palette=Image.ADAPTIVE, colors=32)
p.save('$d/pil_palette_trns.png', transparency=3)"
make "$d/pil_grey16.png" pil "from PIL import Image; Image.open('$b/grey16.png').save('$d/pil_grey16.png')"
make "$d/pil_grey_alpha.png" pil "from PIL import Image; Image.open('$b/greya.png').convert('LA').save('$d/pil_grey_alpha.png')"
make "$d/oiio_rgba16.png" oiiotool "$b/rgba16.png" -d uint16 -o "$d/oiio_rgba16.png"
make "$d/oiio_grey.png" oiiotool "$b/grey.png" -ch 0 -d uint8 -o "$d/oiio_grey.png"

# ---- JPEG
d="$here/jpeg"
make "$d/im_422.jpg" $im "$b/rgb.png" -quality 90 -sampling-factor 2x1 -strip "$d/im_422.jpg"
make "$d/im_444.jpg" $im "$b/rgb.png" -quality 92 -sampling-factor 1x1 -strip "$d/im_444.jpg"
make "$d/im_cmyk.jpg" $im "$b/rgb.png" -colorspace CMYK -quality 92 -strip "$d/im_cmyk.jpg"
make "$d/im_icc_srgb.jpg" $im "$b/rgb.png" -strip -profile "$srgb" -quality 92 "$d/im_icc_srgb.jpg"
make "$d/gm_progressive.jpg" gm convert "$b/rgb.png" -interlace Line -quality 90 "$d/gm_progressive.jpg"
make "$d/gm_grey.jpg" gm convert "$b/grey.png" -quality 90 "$d/gm_grey.jpg"
make "$d/cjpeg_arithmetic.jpg" cjpeg -arithmetic -quality 92 -outfile "$d/cjpeg_arithmetic.jpg" "$b/rgb.ppm"
make "$d/cjpeg_progressive.jpg" cjpeg -progressive -optimize -quality 90 -outfile "$d/cjpeg_progressive.jpg" "$b/rgb.ppm"
make "$d/cjpeg_restart.jpg" cjpeg -restart 1 -quality 90 -outfile "$d/cjpeg_restart.jpg" "$b/rgb.ppm"
make "$d/cjpeg_grey.jpg" cjpeg -grayscale -quality 90 -outfile "$d/cjpeg_grey.jpg" "$b/rgb.ppm"
make "$d/cjpeg_411.jpg" cjpeg -sample 4x1 -quality 95 -outfile "$d/cjpeg_411.jpg" "$b/rgb.ppm"
make "$d/cjpeg_float_dct.jpg" cjpeg -dct float -quality 95 -outfile "$d/cjpeg_float_dct.jpg" "$b/rgb.ppm"
make "$d/cjpeg_12x12.jpg" cjpeg -quality 95 -outfile "$d/cjpeg_12x12.jpg" "$b/grey.pgm"
make "$d/jpegtran_progressive.jpg" jpegtran -progressive -copy all -outfile "$d/jpegtran_progressive.jpg" "$d/cjpeg_restart.jpg"
make "$d/jpegtran_arithmetic.jpg" jpegtran -arithmetic -outfile "$d/jpegtran_arithmetic.jpg" "$d/im_444.jpg"
make "$d/netpbm_density.jpg" sh -c "pnmtojpeg -quality=92 -density=72x72dpi '$b/rgb.ppm' > '$d/netpbm_density.jpg'"
make "$d/netpbm_progressive_grey.jpg" sh -c "pnmtojpeg -progressive -greyscale -quality=92 '$b/rgb.ppm' > '$d/netpbm_progressive_grey.jpg'"
make "$d/pil_exif_orientation.jpg" pil "
from PIL import Image
image = Image.open('$b/rgb.png')
exif = image.getexif()
exif[0x0112] = 6
exif[0x010f] = 'Read-check'
image.save('$d/pil_exif_orientation.jpg', quality=92, exif=exif.tobytes())"
make "$d/pil_exif_orientation8.jpg" pil "
from PIL import Image
image = Image.open('$b/rgb.png')
exif = image.getexif()
exif[0x0112] = 8
image.save('$d/pil_exif_orientation8.jpg', quality=95, exif=exif)"
make "$d/pil_icc_a98.jpg" pil "
from PIL import Image
Image.open('$b/rgb.png').save('$d/pil_icc_a98.jpg', quality=92, icc_profile=open('$a98', 'rb').read())"
make "$d/pil_444.jpg" pil "from PIL import Image; Image.open('$b/rgb.png').save('$d/pil_444.jpg', quality=95, subsampling=0)"
make "$d/oiio_420.jpg" oiiotool "$b/rgb.png" --attrib Compression jpeg:90 -o "$d/oiio_420.jpg"

# ---- TIFF
d="$here/tiff"
make "$d/im_none.tif" $im "$b/rgb.png" -compress None "$d/im_none.tif"
make "$d/im_rgba16_zip.tif" $im "$b/rgba16.png" -depth 16 -compress Zip "$d/im_rgba16_zip.tif"
make "$d/im_float32.tif" $im "$b/rgb16.png" -depth 32 -define quantum:format=floating-point -compress Zip "$d/im_float32.tif"
make "$d/im_grey_alpha.tif" $im "$b/greya.png" -compress LZW "$d/im_grey_alpha.tif"
make "$d/im_bilevel_g4.tif" $im "$b/grey.png" -monochrome -compress Group4 "$d/im_bilevel_g4.tif"
make "$d/im_palette.tif" $im "$b/rgb.png" -colors 16 -type Palette -compress None "$d/im_palette.tif"
make "$d/im_bottom_left.tif" $im "$b/rgb.png" -orient BottomLeft -compress None "$d/im_bottom_left.tif"
make "$d/im_cmyk.tif" $im "$b/rgb.png" -colorspace CMYK -compress LZW "$d/im_cmyk.tif"
make "$d/im_icc_srgb.tif" $im "$b/rgb.png" -profile "$srgb" -compress None "$d/im_icc_srgb.tif"
make "$d/tiffcp_lzw_predictor.tif" tiffcp -c lzw:2 "$d/im_none.tif" "$d/tiffcp_lzw_predictor.tif"
make "$d/tiffcp_zip.tif" tiffcp -c zip "$d/im_none.tif" "$d/tiffcp_zip.tif"
make "$d/tiffcp_packbits.tif" tiffcp -c packbits "$d/im_none.tif" "$d/tiffcp_packbits.tif"
make "$d/tiffcp_jpeg.tif" tiffcp -c jpeg:95 "$d/im_none.tif" "$d/tiffcp_jpeg.tif"
make "$d/tiffcp_tiled.tif" tiffcp -t -w 16 -l 16 -c zip "$d/im_none.tif" "$d/tiffcp_tiled.tif"
make "$d/tiffcp_tiled16.tif" tiffcp -t -w 16 -l 16 "$d/im_rgba16_zip.tif" "$d/tiffcp_tiled16.tif"
make "$d/tiffcp_planar.tif" tiffcp -p separate "$d/im_none.tif" "$d/tiffcp_planar.tif"
make "$d/tiffcp_tiled_planar.tif" tiffcp -p separate -t -w 16 -l 16 -c lzw "$d/im_none.tif" "$d/tiffcp_tiled_planar.tif"
make "$d/im_float64.tif" $im "$b/rgb16.png" -depth 64 -define quantum:format=floating-point "$d/im_float64.tif"
make "$d/tiffcp_big_endian.tif" tiffcp -B "$d/im_rgba16_zip.tif" "$d/tiffcp_big_endian.tif"
make "$d/tiffcp_strips_of_3.tif" tiffcp -r 3 "$d/im_none.tif" "$d/tiffcp_strips_of_3.tif"
make "$d/tiffcp_float_predictor.tif" tiffcp -c zip:3 "$d/im_float32.tif" "$d/tiffcp_float_predictor.tif"
make "$d/gm_rgb.tif" gm convert "$b/rgb.png" "$d/gm_rgb.tif"
make "$d/gm_grey16.tif" gm convert "$b/grey16.png" -depth 16 "$d/gm_grey16.tif"
make "$d/netpbm_lzw.tif" sh -c "pnmtotiff -lzw '$b/rgb.ppm' > '$d/netpbm_lzw.tif'"
make "$d/netpbm_flate_predictor.tif" sh -c "pnmtotiff -flate -predictor=2 '$b/rgb16.ppm' > '$d/netpbm_flate_predictor.tif'"
make "$d/netpbm_lsb2msb.tif" sh -c "pnmtotiff -lsb2msb -rowsperstrip=5 '$b/grey.pgm' > '$d/netpbm_lsb2msb.tif'"
make "$d/netpbm_rgba.tif" sh -c "pamtotiff '$b/rgba.pam' > '$d/netpbm_rgba.tif'"
make "$d/pil_deflate.tif" pil "from PIL import Image; Image.open('$b/rgba.png').save('$d/pil_deflate.tif', compression='tiff_adobe_deflate')"
make "$d/pil_grey16.tif" pil "
import numpy
from PIL import Image
samples = numpy.asarray(Image.open('$b/grey16.png')).astype(numpy.uint16)
Image.fromarray(samples, 'I;16').save('$d/pil_grey16.tif')"
make "$d/oiio_tiled_float.tif" oiiotool "$b/rgb16.png" -d float --tile 16 16 -o "$d/oiio_tiled_float.tif"
make "$d/oiio_half.tif" oiiotool "$b/rgba16.png" -d half -o "$d/oiio_half.tif"
make "$d/oiio_separate.tif" oiiotool "$b/rgb16.png" -d uint16 --planarconfig separate -o "$d/oiio_separate.tif"
make "$d/maketx_mipmapped.tif" maketx "$b/rgb.png" -d uint8 --tile 16 16 -o "$d/maketx_mipmapped.tif"
# Colour stored multiplied by alpha (ExtraSamples 1), as both tools write it.
make "$d/oiio_associated8.tif" oiiotool "$b/rgba.png" -o "$d/oiio_associated8.tif"
make "$d/oiio_associated16.tif" oiiotool "$b/rgba16.png" -d uint16 -o "$d/oiio_associated16.tif"
make "$d/im_associated8.tif" $im "$b/rgba.png" -define tiff:alpha=associated "$d/im_associated8.tif"
make "$d/im_associated16.tif" $im "$b/rgba16.png" -depth 16 -define tiff:alpha=associated "$d/im_associated16.tif"
# PIL's palette files hold no SamplesPerPixel tag.
make "$d/pil_palette_lzw.tif" pil "from PIL import Image
Image.open('$b/rgb.png').convert('P', palette=Image.ADAPTIVE, colors=40).save('$d/pil_palette_lzw.tif', compression='tiff_lzw')"
make "$d/pil_palette_none.tif" pil "from PIL import Image
Image.open('$b/rgb.png').convert('P', palette=Image.ADAPTIVE, colors=40).save('$d/pil_palette_none.tif')"
# Layouts FreeImage does not read: colour of 32-bit integers, CMYK with alpha.
make "$d/oiio_uint32.tif" oiiotool "$b/rgb.png" -d uint32 -o "$d/oiio_uint32.tif"
make "$d/im_cmyk_alpha.tif" $im "$b/rgba.png" -colorspace CMYK "$d/im_cmyk_alpha.tif"
make "$d/im_cmyk_alpha16.tif" $im "$b/rgba16.png" -colorspace CMYK -depth 16 "$d/im_cmyk_alpha16.tif"
# Orientation tags: a transpose and a transverse by OpenImageIO, quarter and
# half turns set by tiffset on copies of 8-bit, 16-bit RGBA, float and 16-bit
# grey files.
make "$d/oiio_orientation5.tif" oiiotool "$b/rgb.png" --orientation 5 -o "$d/oiio_orientation5.tif"
make "$d/oiio_orientation7.tif" oiiotool "$b/rgb.png" --orientation 7 -o "$d/oiio_orientation7.tif"
make "$d/tiffset_orientation6.tif" sh -c "tiffcp '$d/im_none.tif' '$d/tiffset_orientation6.tif' && tiffset -s 274 6 '$d/tiffset_orientation6.tif'"
make "$d/tiffset_orientation6_rgba16.tif" sh -c "tiffcp '$d/im_rgba16_zip.tif' '$d/tiffset_orientation6_rgba16.tif' && tiffset -s 274 6 '$d/tiffset_orientation6_rgba16.tif'"
make "$d/tiffset_orientation8_float.tif" sh -c "tiffcp '$d/im_float32.tif' '$d/tiffset_orientation8_float.tif' && tiffset -s 274 8 '$d/tiffset_orientation8_float.tif'"
make "$d/tiffset_orientation3_grey16.tif" sh -c "tiffcp '$d/gm_grey16.tif' '$d/tiffset_orientation3_grey16.tif' && tiffset -s 274 3 '$d/tiffset_orientation3_grey16.tif'"

# ---- OpenEXR
d="$here/exr"
# (This ImageMagick writes no OpenEXR: OpenImageIO's tool makes the scan-line
# files, OpenEXR's own tools the tiled ones from them.)
for compression in none rle zip zips piz pxr24 b44 b44a dwaa dwab; do
  make "$d/oiio_${compression}.exr" oiiotool "$b/rgba16.png" -d half --compression "$compression" -o "$d/oiio_${compression}.exr"
done
for compression in rle piz b44a dwab pxr24; do
  make "$d/exrmaketiled_${compression}.exr" exrmaketiled -z "$compression" -t 16 16 "$d/oiio_zip.exr" "$d/exrmaketiled_${compression}.exr"
done
make "$d/exrmaketiled_mipmaps.exr" exrmaketiled -m -t 8 8 "$d/oiio_zip.exr" "$d/exrmaketiled_mipmaps.exr"
make "$d/exrmaketiled_ripmaps.exr" exrmaketiled -r -t 8 8 "$d/oiio_zip.exr" "$d/exrmaketiled_ripmaps.exr"
make "$d/exrmaketiled_wide_tiles.exr" exrmaketiled -t 32 4 "$d/oiio_piz.exr" "$d/exrmaketiled_wide_tiles.exr"
make "$d/exrstdattr_attributes.exr" exrstdattr -owner Readcheck -comments "a comment" -chromaticities 0.64 0.33 0.3 0.6 0.15 0.06 0.3127 0.329 "$d/oiio_zips.exr" "$d/exrstdattr_attributes.exr"
make "$d/oiio_half_rgb.exr" oiiotool "$b/rgb16.png" -d half --compression zip -o "$d/oiio_half_rgb.exr"
make "$d/oiio_float_rgba.exr" oiiotool "$b/rgba16.png" -d float --compression piz -o "$d/oiio_float_rgba.exr"
make "$d/oiio_grey_y.exr" oiiotool "$b/grey16.png" -ch 0 --chnames Y -d half -o "$d/oiio_grey_y.exr"
make "$d/oiio_tiled_dwaa.exr" oiiotool "$b/rgb16.png" -d half --tile 16 16 --compression dwaa -o "$d/oiio_tiled_dwaa.exr"
make "$d/oiio_offset_window.exr" oiiotool "$b/rgba16.png" -d half --origin +5+3 --fullsize 42x32+0+0 -o "$d/oiio_offset_window.exr"
make "$d/oiio_negative_window.exr" oiiotool "$b/rgb16.png" -d half --origin -4-2 -o "$d/oiio_negative_window.exr"
make "$d/oiio_uint_channel.exr" oiiotool "$b/grey16.png" -ch 0 --chnames Y -d uint32 -o "$d/oiio_uint_channel.exr"
make "$d/oiio_layer_names.exr" oiiotool "$b/rgba16.png" --chnames diffuse.R,diffuse.G,diffuse.B,diffuse.A -d half -o "$d/oiio_layer_names.exr"
make "$d/oiio_extra_channel.exr" oiiotool "$b/rgba16.png" "$b/grey16.png" -ch 0 --chnames Z --chappend -d half -o "$d/oiio_extra_channel.exr"
make "$d/maketx_mipmapped.exr" maketx "$b/rgb16.png" -d half --tile 16 16 -o "$d/maketx_mipmapped.exr"

# ---- TGA
d="$here/tga"
make "$d/im_raw.tga" $im "$b/rgb.png" -compress None "$d/im_raw.tga"
make "$d/im_rle_rgba.tga" $im "$b/rgba.png" -compress RLE "$d/im_rle_rgba.tga"
make "$d/im_colour_mapped.tga" $im "$b/rgb.png" -colors 16 -type Palette "$d/im_colour_mapped.tga"
make "$d/im_grey_rle.tga" $im "$b/grey.png" -type Grayscale -compress RLE "$d/im_grey_rle.tga"
make "$d/im_top_left.tga" $im "$b/rgb.png" -orient TopLeft -compress None "$d/im_top_left.tga"
make "$d/gm_rgba.tga" gm convert "$b/rgba.png" "$d/gm_rgba.tga"
make "$d/netpbm_raw.tga" sh -c "pamtotga -rgb -norle '$b/rgb.ppm' > '$d/netpbm_raw.tga'"
make "$d/netpbm_rle.tga" sh -c "pamtotga -rgb '$b/rgb.ppm' > '$d/netpbm_rle.tga'"
make "$d/netpbm_grey.tga" sh -c "pamtotga -mono '$b/grey.pgm' > '$d/netpbm_grey.tga'"
make "$d/netpbm_rgba.tga" sh -c "pamtotga '$b/rgba.pam' > '$d/netpbm_rgba.tga'"
make "$d/netpbm_cmap.tga" sh -c "pnmquant 30 '$b/rgb.ppm' | pamtotga -cmap > '$d/netpbm_cmap.tga'"
make "$d/pil_rle.tga" pil "from PIL import Image; Image.open('$b/rgba.png').save('$d/pil_rle.tga', compression='tga_rle')"
make "$d/pil_top_left.tga" pil "from PIL import Image; Image.open('$b/rgb.png').save('$d/pil_top_left.tga', orientation=1)"
make "$d/oiio_rgb.tga" oiiotool "$b/rgb.png" -o "$d/oiio_rgb.tga"
# A colour map of 15-bit entries, raw and run-length coded.
make "$d/netpbm_map15.tga" sh -c "pnmquant 30 '$b/rgb.ppm' | pamtotga -cmap16 -norle > '$d/netpbm_map15.tga'"
make "$d/netpbm_rle_map15.tga" sh -c "pnmquant 30 '$b/rgb.ppm' | pamtotga -cmap16 > '$d/netpbm_rle_map15.tga'"

# ---- BMP
d="$here/bmp"
make "$d/im_rgb24.bmp" $im "$b/rgb.png" -type TrueColor "$d/im_rgb24.bmp"
make "$d/im_v5_rgba.bmp" $im "$b/rgba.png" -type TrueColorAlpha "$d/im_v5_rgba.bmp"
make "$d/im_palette8.bmp" $im "$b/rgb.png" -colors 200 -type Palette "$d/im_palette8.bmp"
make "$d/im_palette4_bmp3.bmp" $im "$b/rgb.png" -colors 16 -type Palette BMP3:"$d/im_palette4_bmp3.bmp"
make "$d/im_rle8.bmp" $im "$b/rgb.png" -colors 200 -type Palette -compress RLE BMP3:"$d/im_rle8.bmp"
make "$d/im_os2.bmp" $im "$b/rgb.png" -type TrueColor BMP2:"$d/im_os2.bmp"
make "$d/im_bilevel.bmp" $im "$b/grey.png" -monochrome "$d/im_bilevel.bmp"
make "$d/gm_rgb.bmp" gm convert "$b/rgb.png" "$d/gm_rgb.bmp"
make "$d/netpbm_windows.bmp" sh -c "ppmtobmp -windows '$b/rgb.ppm' > '$d/netpbm_windows.bmp'"
make "$d/netpbm_os2.bmp" sh -c "ppmtobmp -os2 '$b/rgb.ppm' > '$d/netpbm_os2.bmp'"
make "$d/netpbm_palette8.bmp" sh -c "pnmquant 100 '$b/rgb.ppm' | ppmtobmp -bpp 8 > '$d/netpbm_palette8.bmp'"
make "$d/netpbm_grey.bmp" sh -c "ppmtobmp '$b/grey.pgm' > '$d/netpbm_grey.bmp'"
make "$d/pil_rgb.bmp" pil "from PIL import Image; Image.open('$b/rgb.png').save('$d/pil_rgb.bmp')"
make "$d/pil_palette.bmp" pil "from PIL import Image; Image.open('$b/rgb.png').convert('P', palette=Image.ADAPTIVE).save('$d/pil_palette.bmp')"
make "$d/oiio_rgb.bmp" oiiotool "$b/rgb.png" -o "$d/oiio_rgb.bmp"

# ---- WebP
d="$here/webp"
make "$d/cwebp_lossless.webp" cwebp -quiet -lossless "$b/rgb.png" -o "$d/cwebp_lossless.webp"
make "$d/cwebp_lossless_alpha_exact.webp" cwebp -quiet -lossless -exact "$b/rgba.png" -o "$d/cwebp_lossless_alpha_exact.webp"
make "$d/cwebp_lossy.webp" cwebp -quiet -q 95 "$b/rgb.png" -o "$d/cwebp_lossy.webp"
make "$d/cwebp_lossy_alpha.webp" cwebp -quiet -q 95 -alpha_q 100 "$b/rgba.png" -o "$d/cwebp_lossy_alpha.webp"
make "$d/cwebp_sharp_yuv.webp" cwebp -quiet -q 95 -sharp_yuv -preset photo "$b/rgb.png" -o "$d/cwebp_sharp_yuv.webp"
make "$d/img2webp_lossless.webp" img2webp -lossless "$b/rgb.png" -o "$d/img2webp_lossless.webp"
make "$d/webpmux_icc.webp" webpmux -set icc "$srgb" "$d/cwebp_lossless.webp" -o "$d/webpmux_icc.webp"
make "$d/pil_lossless.webp" pil "from PIL import Image; Image.open('$b/rgba.png').save('$d/pil_lossless.webp', lossless=True, exact=True)"
make "$d/pil_exif_orientation6.webp" pil "
from PIL import Image
image = Image.open('$b/rgb.png')
exif = image.getexif()
exif[0x0112] = 6
image.save('$d/pil_exif_orientation6.webp', lossless=True, exif=exif)"
make "$d/oiio_lossless.webp" oiiotool "$b/rgb.png" --attrib compression lossless -o "$d/oiio_lossless.webp"
make "$d/cwebp_lossless_flat1024.webp" cwebp -quiet -lossless "$b/flat1024.png" -o "$d/cwebp_lossless_flat1024.webp"

# ---- Radiance
d="$here/hdr"
make "$d/im_rgbe.hdr" $im "$b/rgb16.png" "$d/im_rgbe.hdr"
make "$d/oiio_rgbe.hdr" oiiotool "$b/rgb16.png" -d float -o "$d/oiio_rgbe.hdr"

# ---- GIF
d="$here/gif"
make "$d/im_picture.gif" $im "$b/rgb.png" "$d/im_picture.gif"
make "$d/im_transparent.gif" $im "$b/rgba.png" -channel A -threshold 50% +channel "$d/im_transparent.gif"
make "$d/gm_interlaced.gif" gm convert "$b/rgb.png" -interlace Line "$d/gm_interlaced.gif"
make "$d/netpbm_picture.gif" sh -c "pnmquant 256 '$b/rgb.ppm' | pamtogif > '$d/netpbm_picture.gif'"
make "$d/gifsicle_optimized.gif" gifsicle -O3 --colors 64 "$d/netpbm_picture.gif" -o "$d/gifsicle_optimized.gif"
make "$d/gifsicle_interlaced.gif" gifsicle --interlace "$d/netpbm_picture.gif" -o "$d/gifsicle_interlaced.gif"
make "$d/gifsicle_transparent.gif" gifsicle --transparent 0 "$d/netpbm_picture.gif" -o "$d/gifsicle_transparent.gif"
make "$d/pil_palette.gif" pil "from PIL import Image; Image.open('$b/rgb.png').convert('P', palette=Image.ADAPTIVE, colors=100).save('$d/pil_palette.gif')"
# A first frame of 30 x 20 pixels at 10, 5 on a logical screen of 67 x 45.
make "$d/im_frame_on_screen.gif" $im "$b/rgb.png" -resize 30x20! -colors 64 -repage 67x45+10+5 "$d/im_frame_on_screen.gif"

# ---- ICO
d="$here/ico"
make "$d/icotool_rgba32.ico" icotool -c -o "$d/icotool_rgba32.ico" "$b/square_alpha.png"
make "$d/icotool_png_inside.ico" icotool -c -r "$b/square_alpha.png" -o "$d/icotool_png_inside.ico"
make "$d/icotool_palette.ico" sh -c "$im '$b/square.png' -colors 16 PNG8:'$work/square16.png' && icotool -c -b 4 -o '$d/icotool_palette.ico' '$work/square16.png'"
make "$d/im_icon.ico" $im "$b/square_alpha.png" "$d/im_icon.ico"
make "$d/netpbm_icon.ico" sh -c "$im '$b/square.png' '$work/square.ppm' && pamtowinicon '$work/square.ppm' > '$d/netpbm_icon.ico'"
make "$d/pil_icon.ico" pil "from PIL import Image; Image.open('$b/square_alpha.png').save('$d/pil_icon.ico', sizes=[(32, 32)])"

# ---- JPEG 2000
d="$here/jp2"
make "$d/opj_lossless.jp2" opj_compress -i "$b/rgb.ppm" -n 3 -o "$d/opj_lossless.jp2"
make "$d/opj_lossless.j2k" opj_compress -i "$b/rgb.ppm" -n 3 -o "$d/opj_lossless.j2k"
make "$d/opj_tiles_rpcl.jp2" opj_compress -i "$b/rgb.ppm" -t 16,16 -p RPCL -n 3 -o "$d/opj_tiles_rpcl.jp2"
make "$d/opj_grey16.jp2" opj_compress -i "$b/grey16.pgm" -n 3 -o "$d/opj_grey16.jp2"
make "$d/opj_irreversible.jp2" opj_compress -i "$b/rgb.ppm" -I -q 60 -n 3 -o "$d/opj_irreversible.jp2"
make "$d/opj_flat1024.jp2" opj_compress -i "$b/flat1024.ppm" -o "$d/opj_flat1024.jp2"
make "$d/netpbm_lossless.jp2" sh -c "pamtojpeg2k '$b/rgb.ppm' > '$d/netpbm_lossless.jp2'"
make "$d/im_lossless.jp2" $im "$b/rgb.png" -quality 0 "$d/im_lossless.jp2"
make "$d/pil_lossless.j2k" pil "from PIL import Image; Image.open('$b/rgb.png').save('$d/pil_lossless.j2k')"

# ---- PFM
d="$here/pfm"
make "$d/im_rgb_lsb.pfm" $im "$b/rgb16.png" -endian LSB "$d/im_rgb_lsb.pfm"
make "$d/im_grey_msb.pfm" $im "$b/grey16.png" -endian MSB "$d/im_grey_msb.pfm"
make "$d/netpbm_rgb.pfm" sh -c "pamtopfm '$b/rgb16.ppm' > '$d/netpbm_rgb.pfm'"
make "$d/netpbm_grey_lsb.pfm" sh -c "pamtopfm -endian=little '$b/grey16.pgm' > '$d/netpbm_grey_lsb.pfm'"

# ---- The PNM family
d="$here/pnm"
make "$d/netpbm_plain.ppm" sh -c "pnmtoplainpnm '$b/rgb.ppm' > '$d/netpbm_plain.ppm'"
make "$d/netpbm_plain.pgm" sh -c "pnmtoplainpnm '$b/grey.pgm' > '$d/netpbm_plain.pgm'"
make "$d/netpbm_plain.pbm" sh -c "pgmtopbm -threshold '$b/grey.pgm' | pnmtoplainpnm > '$d/netpbm_plain.pbm'"
make "$d/netpbm_raw.pbm" sh -c "pgmtopbm -fs '$b/grey.pgm' > '$d/netpbm_raw.pbm'"
make "$d/netpbm_raw16.ppm" sh -c "pamdepth 65535 '$b/rgb.ppm' > '$d/netpbm_raw16.ppm'"
make "$d/netpbm_maxval1000.pgm" sh -c "pamdepth 1000 '$b/grey16.pgm' > '$d/netpbm_maxval1000.pgm'"
make "$d/netpbm_maxval15.ppm" sh -c "pamdepth 15 '$b/rgb.ppm' > '$d/netpbm_maxval15.ppm'"
make "$d/im_raw.ppm" $im "$b/rgb.png" "$d/im_raw.ppm"
make "$d/im_raw16.pgm" $im "$b/grey16.png" -depth 16 "$d/im_raw16.pgm"
make "$d/gm_plain.ppm" gm convert "$b/rgb.png" -compress None "$d/gm_plain.ppm"
make "$d/pil_raw.pgm" pil "from PIL import Image; Image.open('$b/grey.png').convert('L').save('$d/pil_raw.pgm')"
make "$d/oiio_raw16.ppm" oiiotool "$b/rgb16.png" -d uint16 -o "$d/oiio_raw16.ppm"

# ---- PSD
d="$here/psd"
make "$d/im_flat_rgb.psd" $im "$b/rgb.png" "$d/im_flat_rgb.psd"
make "$d/im_flat_raw.psd" $im "$b/rgb.png" -compress None "$d/im_flat_raw.psd"
make "$d/im_grey.psd" $im "$b/grey.png" "$d/im_grey.psd"
make "$d/im_rgb16.psd" $im "$b/rgb16.png" -depth 16 -compress RLE "$d/im_rgb16.psd"
make "$d/im_rgba.psd" $im "$b/rgba.png" -compress RLE "$d/im_rgba.psd"
make "$d/im_grey_alpha.psd" $im "$b/greya.png" -compress RLE "$d/im_grey_alpha.psd"
make "$d/im_three_layers.psd" $im "$b/rgb.png" \( "$b/rgba.png" -resize 20x12! \) \( "$b/grey.png" -resize 9x7! \) "$d/im_three_layers.psd"
make "$d/im_cmyk.psd" $im "$b/rgb.png" -colorspace CMYK "$d/im_cmyk.psd"
make "$d/im_indexed.psd" $im "$b/rgb.png" -colors 64 -type Palette "$d/im_indexed.psd"

# ---- DDS
d="$here/dds"
make "$d/nvcompress_rgba.dds" nvcompress -rgb -nomips -alpha "$b/wide.png" "$d/nvcompress_rgba.dds"
make "$d/nvcompress_rgba_mipmaps.dds" nvcompress -rgb -alpha "$b/square_alpha.png" "$d/nvcompress_rgba_mipmaps.dds"
make "$d/im_bgra.dds" $im "$b/rgba.png" -define dds:compression=none -define dds:mipmaps=0 "$d/im_bgra.dds"
make "$d/im_bgra_mipmaps.dds" $im "$b/square_alpha.png" -define dds:compression=none "$d/im_bgra_mipmaps.dds"
make "$d/pil_rgba.dds" pil "from PIL import Image; Image.open('$b/rgba.png').save('$d/pil_rgba.dds')"

# ---- Files the program refuses by design: the read-check wants the refusal
# to say what in them it does not read.
d="$here/refused"
make "$d/nvcompress_bc1.dds" nvcompress -bc1 -nomips "$b/wide.png" "$d/nvcompress_bc1.dds"
make "$d/nvcompress_bc3.dds" nvcompress -bc3 -alpha "$b/square_alpha.png" "$d/nvcompress_bc3.dds"
make "$d/nvcompress_bc5.dds" nvcompress -bc5 -nomips "$b/wide.png" "$d/nvcompress_bc5.dds"
make "$d/im_dxt5.dds" $im "$b/rgba.png" -define dds:compression=dxt5 "$d/im_dxt5.dds"
make "$d/netpbm_rgba.pam" cp "$b/rgba.pam" "$d/netpbm_rgba.pam"
make "$d/netpbm_grey.pam" sh -c "pamtopam < '$b/grey.pgm' > '$d/netpbm_grey.pam'"
# A document in Bitmap colour, one bit a pixel, as ImageMagick writes it.
make "$d/im_bitmap.psd" $im "$b/grey.png" -depth 1 -type bilevel "$d/im_bitmap.psd"
# CIE XYZ pixels: ImageMagick's Radiance file, its FORMAT line changed (no
# tool here writes one).
make "$d/im_xyze.hdr" sh -c "$im '$b/rgb16.png' hdr:- | sed '1,/^\$/s/^FORMAT=32-bit_rle_rgbe\$/FORMAT=32-bit_rle_xyze/' > '$d/im_xyze.hdr'"

echo "make_corpus: $made files made, $failed not made"
