#!/usr/bin/python3
"""Writes the files of other tools that the reader tests take, each with
"<file>.ref": the pixels an independent decoder (PIL or OpenImageIO) reads
from it, top row first, after a text line "REF <width> <height> <channels>
<u8|u16|f32>".

Run from this folder: /usr/bin/python3 make_formats.py (needs python3-pil,
python3-openimageio, openimageio-tools, netpbm, libtiff-tools,
libjpeg-turbo-progs, imagemagick)."""
import os
import struct
import subprocess
import tempfile
import zlib

import numpy as np
import OpenImageIO as oiio
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))


def path(name):
    return os.path.join(HERE, name)


def write_ref(name, pixels):
    pixels = np.asarray(pixels)
    if pixels.ndim == 2:
        pixels = pixels[:, :, None]
    kind = {np.dtype(np.uint8): "u8", np.dtype(np.uint16): "u16", np.dtype(np.float32): "f32"}[pixels.dtype]
    height, width, channels = pixels.shape
    with open(path(name + ".ref"), "wb") as out:
        out.write(b"REF %d %d %d %s\n" % (width, height, channels, kind.encode()))
        out.write(pixels.astype(pixels.dtype.newbyteorder("<")).tobytes())


def pil_ref(name):
    with Image.open(path(name)) as image:
        image.load()
        if image.mode in ("I;16", "I"):
            pixels = np.asarray(image, dtype=np.uint16)
        elif image.mode == "1":
            pixels = np.asarray(image.convert("L"), dtype=np.uint8)
        else:
            pixels = np.asarray(image)
    write_ref(name, pixels)


def oiio_ref(name, source=None):
    pixels = oiio.ImageInput.open(path(source or name)).read_image("float")
    write_ref(name, np.asarray(pixels, dtype=np.float32))


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def with_gamma_one(name):
    """The PNG with a gAMA chunk of 1.0 right after its IHDR."""
    data = open(path(name), "rb").read()
    at = 8 + 8 + 13 + 4
    data = data[:at] + png_chunk(b"gAMA", struct.pack(">I", 100000)) + data[at:]
    open(path(name), "wb").write(data)


def pattern(height, width, channels, scale):
    y, x = np.mgrid[0:height, 0:width]
    planes = [(x * 37 + y * 11 * (c + 1) + c * 53) % scale for c in range(channels)]
    return np.stack(planes, axis=-1)


# PNG maps tagged with a gamma of 1.0: a 16-bit height map and an 8-bit
# normal map; their stored values are the data.
height = pattern(6, 10, 1, 65536)[:, :, 0].astype(np.uint16)
height[0, 0], height[0, 1] = 16643, 33287
Image.fromarray(height, "I;16").save(path("height16_gamma1.png"))
with_gamma_one("height16_gamma1.png")
pil_ref("height16_gamma1.png")
normal = pattern(6, 10, 3, 256).astype(np.uint8)
normal[0, 0] = (128, 128, 255)
Image.fromarray(normal, "RGB").save(path("normal8_gamma1.png"))
with_gamma_one("normal8_gamma1.png")
pil_ref("normal8_gamma1.png")

# PFM files of ImageMagick (little- and big-endian), whose rows are stored
# bottom row first.
with tempfile.TemporaryDirectory() as scratch:
    rgb = os.path.join(scratch, "rgb.png")
    Image.fromarray(pattern(5, 7, 3, 256).astype(np.uint8), "RGB").save(rgb)
    grey = os.path.join(scratch, "grey.png")
    Image.fromarray(pattern(5, 7, 1, 256)[:, :, 0].astype(np.uint8), "L").save(grey)
    subprocess.run(["convert", rgb, "-endian", "LSB", path("rows.pfm")], check=True)
    subprocess.run(["convert", grey, "-endian", "MSB", path("grey_rows.pfm")], check=True)
oiio_ref("rows.pfm")
oiio_ref("grey_rows.pfm")

# Grey and unassociated alpha in two samples, as PIL writes it.
grey_alpha = pattern(8, 12, 2, 256).astype(np.uint8)
Image.fromarray(grey_alpha, "LA").save(path("grey_alpha.tif"))
pil_ref("grey_alpha.tif")

# Tiles of separate planes (tiffcp) and 64-bit floating-point samples
# (OpenImageIO).
with tempfile.TemporaryDirectory() as scratch:
    contiguous = os.path.join(scratch, "rgb.tif")
    Image.fromarray(pattern(24, 40, 3, 256).astype(np.uint8), "RGB").save(contiguous)
    subprocess.run(["tiffcp", "-t", "-w", "16", "-l", "16", "-p", "separate", contiguous,
                    path("tiled_separate.tif")], check=True)
pil_ref("tiled_separate.tif")

# 8-bit grey of ImageMagick whose directory then lost its SamplesPerPixel
# entry (a pixel has one sample without it).
with tempfile.TemporaryDirectory() as scratch:
    grey = os.path.join(scratch, "grey.png")
    Image.fromarray(pattern(8, 12, 1, 256)[:, :, 0].astype(np.uint8), "L").save(grey)
    subprocess.run(["convert-im6.q16", grey, "-depth", "8", "-compress", "none",
                    path("grey_without_samples_per_pixel.tif")], check=True)
data = bytearray(open(path("grey_without_samples_per_pixel.tif"), "rb").read())
order = "<" if data[:2] == b"II" else ">"
directory = struct.unpack_from(order + "I", data, 4)[0]
count = struct.unpack_from(order + "H", data, directory)[0]
entries = [data[directory + 2 + 12 * i:directory + 14 + 12 * i] for i in range(count)]
kept = [entry for entry in entries if struct.unpack_from(order + "H", entry)[0] != 277]
assert len(kept) == count - 1
data[directory:directory + 2 + 12 * count] = (struct.pack(order + "H", count - 1) + b"".join(kept)
                                              + data[directory + 2 + 12 * count:directory + 6 + 12 * count])
open(path("grey_without_samples_per_pixel.tif"), "wb").write(bytes(data))
pil_ref("grey_without_samples_per_pixel.tif")
doubles = (pattern(6, 9, 1, 50).astype(np.float32) / 7.0 - 2.0)[:, :, 0]
out = oiio.ImageOutput.create(path("double.tif"))
out.open(path("double.tif"), oiio.ImageSpec(9, 6, 1, "double"))
out.write_image(doubles.astype(np.float64))
out.close()
oiio_ref("double.tif")

# A 32-bit BMP with a V5 header and colour masks, as ImageMagick writes any
# RGBA one.
rgba = pattern(8, 12, 4, 256).astype(np.uint8)
rgba[:, :, 3] = np.arange(12, dtype=np.uint8)[None, :] * 20 + 10
with tempfile.TemporaryDirectory() as scratch:
    source = os.path.join(scratch, "rgba.png")
    Image.fromarray(rgba, "RGBA").save(source)
    subprocess.run(["convert", source, "-define", "bmp:format=bmp4", path("masks_v5.bmp")], check=True)
pil_ref("masks_v5.bmp")

# An OS/2 2.x BMP of 24-bit rows, its 64-byte header written by hand.
os2 = pattern(5, 7, 3, 256).astype(np.uint8)
row = 7 * 3
pad = (4 - row % 4) % 4
rows = b"".join(os2[y, :, ::-1].tobytes() + b"\0" * pad for y in range(4, -1, -1))
header = struct.pack("<IiiHHIIiiII", 64, 7, 5, 1, 24, 0, len(rows), 2835, 2835, 0, 0) + b"\0" * 24
file_header = b"BM" + struct.pack("<IHHI", 14 + 64 + len(rows), 0, 0, 14 + 64)
open(path("os2_v2.bmp"), "wb").write(file_header + header + rows)
pil_ref("os2_v2.bmp")

# A TGA of 16-bit grey and alpha pixels (type 3, 8 alpha bits, top row
# first), its header written by hand.
grey16 = pattern(4, 6, 2, 256).astype(np.uint8)
tga = struct.pack("<BBBHHBHHHHBB", 0, 0, 3, 0, 0, 0, 0, 0, 6, 4, 16, 0x28) + grey16.tobytes()
open(path("grey_alpha16.tga"), "wb").write(tga)
pil_ref("grey_alpha16.tga")

# A plain PBM as netpbm writes it: no space between the digits of a row.
with tempfile.TemporaryDirectory() as scratch:
    raw = os.path.join(scratch, "raw.pbm")
    bits = (pattern(3, 10, 1, 3)[:, :, 0] == 0)
    Image.fromarray(~bits).convert("1").save(raw)
    with open(path("plain.pbm"), "wb") as out:
        subprocess.run(["pnmtoplainpnm", raw], stdout=out, check=True)
pil_ref("plain.pbm")

# PGM and PPM files of a largest sample other than 255 or 65535, as netpbm
# writes them (raw and plain), with the samples netpbm itself scales them
# to for the full range of their bits (pamdepth), the nearest level.
def netpbm_ref(name, full):
    scaled = subprocess.run(["pamdepth", str(full), path(name)], stdout=subprocess.PIPE, check=True).stdout
    # pamdepth writes a raw header of four fields on their own lines.
    magic, size, _, data = scaled.split(b"\n", 3)
    width, height = map(int, size.split())
    channels = 3 if magic == b"P6" else 1
    samples = np.frombuffer(data, dtype=">u2" if full > 255 else np.uint8)
    write_ref(name, samples.astype(np.uint16 if full > 255 else np.uint8).reshape(height, width, channels))


with tempfile.TemporaryDirectory() as scratch:
    grey16 = os.path.join(scratch, "grey16.png")
    Image.fromarray((pattern(5, 9, 1, 65536)[:, :, 0] * 397 % 65536).astype(np.uint16), "I;16").save(grey16)
    rgb = os.path.join(scratch, "rgb.ppm")
    Image.fromarray(pattern(4, 7, 3, 256).astype(np.uint8)).save(rgb)
    with open(path("maxval1000.pgm"), "wb") as out:
        subprocess.run("pngtopam '%s' | pamdepth 1000" % grey16, shell=True, stdout=out, check=True)
    with open(path("maxval1000_plain.pgm"), "wb") as out:
        subprocess.run(["pnmtoplainpnm", path("maxval1000.pgm")], stdout=out, check=True)
    with open(path("maxval100.ppm"), "wb") as out:
        subprocess.run(["pamdepth", "100", rgb], stdout=out, check=True)
    with open(path("rgb16_plain.ppm"), "wb") as out:
        subprocess.run("pamdepth 65535 '%s' | pnmtoplainpnm" % rgb, shell=True, stdout=out, check=True)
netpbm_ref("maxval1000.pgm", 65535)
netpbm_ref("maxval1000_plain.pgm", 65535)
netpbm_ref("maxval100.ppm", 255)
netpbm_ref("rgb16_plain.ppm", 65535)

# A Radiance file whose rows are stored bottom row first ("+Y 5 +X 7"):
# OpenImageIO writes the flipped image top row first, then the header says
# otherwise.
hdr = pattern(5, 7, 3, 31).astype(np.float32) / 4.0
out = oiio.ImageOutput.create(path("bottom_up.hdr"))
out.open(path("bottom_up.hdr"), oiio.ImageSpec(7, 5, 3, "float"))
out.write_image(np.ascontiguousarray(hdr[::-1]))
out.close()
data = open(path("bottom_up.hdr"), "rb").read()
assert data.count(b"\n-Y 5 +X 7\n") == 1
open(path("bottom_up.hdr"), "wb").write(data.replace(b"\n-Y 5 +X 7\n", b"\n+Y 5 +X 7\n"))
# The reference is what the flipped rows stood for: RGBE keeps 8 bits of
# mantissa, so it is read back from the file as OpenImageIO wrote it.
stored = np.asarray(oiio.ImageInput.open(path("bottom_up.hdr")).read_image("float"), dtype=np.float32)
write_ref("bottom_up.hdr", stored[::-1])

# An 8 x 8 JPEG whose EXIF block says its first directory starts at byte 1
# of the block's TIFF header instead of 8.
with tempfile.TemporaryDirectory() as scratch:
    exif = Image.Exif()
    exif[0x010F] = "camera"
    exif[0x0110] = "model"
    # A smooth picture: decoders' inverse transforms differ most on sharp ones.
    y, x = np.mgrid[0:8, 0:8]
    smooth = np.stack([x * 12 + 40, y * 10 + 60, x * 4 + y * 5 + 100], axis=-1).astype(np.uint8)
    Image.fromarray(smooth, "RGB").save(path("exif_offset_one.jpg"), exif=exif.tobytes(),
                                                                   subsampling=0, quality=95)
data = bytearray(open(path("exif_offset_one.jpg"), "rb").read())
at = data.index(b"Exif\0\0MM\0*") + 10
assert data[at:at + 4] == b"\0\0\0\x08"
data[at:at + 4] = b"\0\0\0\x01"
open(path("exif_offset_one.jpg"), "wb").write(bytes(data))
pil_ref("exif_offset_one.jpg")

# Small files declaring huge images, each a real tool's file with its header
# changed: a JPEG of cjpeg whose frame says 30,000 x 30,000, behind a marker
# the decoder does not know (FF 3D, without a segment for it); and
# run-length BMP files of 8 and 4 bits written by hand, 64 bytes each: a
# header declaring 61 x 8,388,651 pixels, two colours and the end of the
# bitmap.
with tempfile.TemporaryDirectory() as scratch:
    grey = os.path.join(scratch, "grey.pgm")
    Image.fromarray(pattern(8, 8, 1, 256)[:, :, 0].astype(np.uint8), "L").save(grey)
    small = subprocess.run(["cjpeg", "-grayscale", grey], stdout=subprocess.PIPE, check=True).stdout
frame = small.index(b"\xFF\xC0")
small = bytearray(small)
small[frame + 5:frame + 9] = struct.pack(">HH", 30000, 30000)
open(path("huge_behind_unknown_marker.jpg"), "wb").write(bytes(small[:frame]) + b"\xFF\x3D" + bytes(small[frame:]))
for bits, compression, name in ((8, 1, "huge_run_length8.bmp"), (4, 2, "huge_run_length4.bmp")):
    palette = b"\0\0\0\0\xff\xff\xff\0"
    header = struct.pack("<IiiHHIIiiII", 40, 61, 8388651, 1, bits, compression, 2, 2835, 2835, 2, 2)
    data = header + palette + b"\x00\x01"
    open(path(name), "wb").write(b"BM" + struct.pack("<IHHI", 14 + len(data), 0, 0, 14 + 40 + 8) + data)

# A 16-bit RGB TIFF of OpenImageIO with two Exif tags, which FreeImage reads
# and whose Exif tags it asks libtiff about one by one; and the same with the
# start of its deflated strip overwritten, which libtiff cannot inflate.
spec = oiio.ImageSpec(12, 8, 3, "uint16")
spec.attribute("Exif:ExposureTime", 0.01)
spec.attribute("Exif:FNumber", 2.8)
spec.attribute("compression", "zip")
out = oiio.ImageOutput.create(path("exif16.tif"))
out.open(path("exif16.tif"), spec)
out.write_image(pattern(8, 12, 3, 65536).astype(np.uint16))
out.close()
oiio_ref("exif16.tif")
data = bytearray(open(path("exif16.tif"), "rb").read())
directory = struct.unpack_from("<I", data, 4)[0]
for entry in range(struct.unpack_from("<H", data, directory)[0]):
    at = directory + 2 + 12 * entry
    tag, kind, count, value = struct.unpack_from("<HHII", data, at)
    if tag == 273:
        assert count == 1 and kind == 4
        data[value:value + 4] = b"\xff\xff\xff\xff"
open(path("exif16_bad_strip.tif"), "wb").write(bytes(data))
