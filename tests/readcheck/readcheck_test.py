#!/usr/bin/env python3
"""The read-check: every file of the corpus (tests/data/readcheck/<format>/,
written by many independent tools) is read through the program's photograph
road (readcheck_decode) and by OpenImageIO, and the two must agree in size,
in channels as the program maps them, and in every pixel: within 1e-5 for
lossless and float files, within 0.009 for lossy ones, and within one 8-bit
level and a half where the program turns an embedded colour profile into
sRGB (the reference is turned by Little CMS through PIL). The files of
"refused" are of layouts the program does not read: their refusal must name
what it does not read in them.

Usage: readcheck_test.py <readcheck_decode> <corpus folder>
"""
import io
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import numpy
import OpenImageIO as oiio
from PIL import Image, ImageCms

LOSSLESS = 1e-5
LOSSY = 0.009
PROFILED = 1.5 / 255
# Formats whose files lose detail by design, and layouts of lossless
# formats that do (a JPEG inside a TIFF, irreversible JPEG 2000, a lossy
# OpenEXR compression, lossy WebP).
LOSSY_NAMES = ("jpeg/", "tiffcp_jpeg", "opj_irreversible", "cwebp_lossy", "cwebp_sharp_yuv", "_b44", "_dwaa",
               "_dwab", "_pxr24", "rgbe", "maketx_mipmapped.tif")
# What the refusal of each file of "refused" must name.
REFUSALS = {
    "nvcompress_bc1.dds": "block-compressed",
    "nvcompress_bc3.dds": "block-compressed",
    "nvcompress_bc5.dds": "block-compressed",
    "im_dxt5.dds": "block-compressed",
    "netpbm_rgba.pam": "PAM",
    "netpbm_grey.pam": "PAM",
    "im_xyze.hdr": "32-bit_rle_xyze",
    "im_bitmap.psd": "Bitmap",
}


# Colour models turned into RGB on the way (CMYK) round differently in two
# decoders: one 8-bit level.
CONVERTED = 1.01 / 255
CONVERTED_NAMES = ("cmyk",)
# OpenImageIO's PNM reader gives some 16-bit samples one level too low (it
# scales through floats): one 16-bit level.
ROUNDED_16 = 1.01 / 65535
ROUNDED_16_NAMES = ("pnm/netpbm_raw16", "pnm/oiio_raw16", "pnm/im_raw16", "pnm/netpbm_maxval1000")
# Colours of 5 bits (a TGA's colour map of 15- or 16-bit entries) are widened
# to 8 bits by the program as v * 255 / 31 cut to a level, by the references
# by repeating their top bits: one 8-bit level.
FIVE_BIT = 1.01 / 255
FIVE_BIT_NAMES = ("_map15", "_map16")
# A TIFF palette's 16-bit colours are narrowed to 8 bits by cutting v * 255 /
# 65535 to a level (OpenImageIO, FreeImage), by keeping the top byte (PIL,
# libtiff's own reading) or to the nearest level (the program's reading of
# palettes without a SamplesPerPixel tag): one 8-bit level.
NARROWED_PALETTE = 1.01 / 255


# Files the program reads wrongly today, each with the fault behind it. They
# stay in the corpus and are checked as every other file: a known fault is
# printed, not failed, and a file that now agrees is printed as such so that
# its entry goes; a new finding fails.
KNOWN_FAULTS = {}


def tolerance(relative):
    if any(name in relative for name in LOSSY_NAMES):
        return LOSSY
    if any(name in relative for name in CONVERTED_NAMES):
        return CONVERTED
    if any(name in relative for name in ROUNDED_16_NAMES):
        return ROUNDED_16
    if any(name in relative for name in FIVE_BIT_NAMES):
        return FIVE_BIT
    return LOSSLESS


def channel_order(spec):
    """The indexes of the colour and alpha channels in R, G, B, A (or Y, A)
    order: by the channels' names (a layer's prefix left off), else by
    position."""
    names = [name.split(".")[-1] for name in spec.channelnames]
    for wanted in (("R", "G", "B", "A"), ("R", "G", "B"), ("Y", "A"), ("Y",)):
        if all(name in names for name in wanted):
            return [names.index(name) for name in wanted]
    return list(range(min(spec.nchannels, 4)))


def pil_reference(path):
    """PIL's pixels, for the few files OpenImageIO does not read (plain PBM,
    run-length BMP, layered PSD files with compressed layers)."""
    with Image.open(path) as image:
        profile = image.info.get("icc_profile")
        if image.mode in ("1", "L", "P", "RGB", "RGBA", "LA", "CMYK"):
            mode = {"1": "L", "P": "RGBA" if "transparency" in image.info else "RGB", "CMYK": "RGB"}.get(
                image.mode, image.mode)
            pixels = numpy.asarray(image.convert(mode), dtype=numpy.float64) / 255.0
        else:
            pixels = numpy.asarray(image, dtype=numpy.float64) / 65535.0
        if pixels.ndim == 2:
            pixels = pixels[:, :, None]
        if path.lower().endswith(ORIENTED):
            pixels = oriented(pixels, image.getexif().get(274, 1))
        return pixels, None, profile


# Where OpenImageIO reads otherwise than the file says, PIL is asked first:
# its WebP reader multiplies the colours by alpha whatever it is told, and
# its PSD reader takes the merged image for one matted with white.
PIL_FIRST = (".webp", ".psd")


# Formats whose orientation tag the program applies (EXIF's of JPEG and
# WebP, TIFF's own); OpenImageIO gives the stored rows and the tag.
ORIENTED = (".jpg", ".jpeg", ".webp", ".tif", ".tiff")


def oriented(pixels, orientation):
    """The pixels turned as an orientation tag (1 to 8) says they are shown."""
    turns = {2: lambda a: a[:, ::-1], 3: lambda a: a[::-1, ::-1], 4: lambda a: a[::-1],
             5: lambda a: a.transpose(1, 0, 2), 6: lambda a: numpy.rot90(a, -1),
             7: lambda a: a[::-1, ::-1].transpose(1, 0, 2), 8: lambda a: numpy.rot90(a, 1)}
    return turns[orientation](pixels) if orientation in turns else pixels


def reference(path):
    readers = [oiio_reference, pil_reference]
    if path.endswith(PIL_FIRST):
        readers.reverse()
    errors = []
    for reader in readers:
        try:
            return reader(path)
        except Exception as error:  # each reader fails in its own way; the last word is both
            errors.append("%s: %s" % (reader.__name__, error))
    raise RuntimeError("; ".join(errors))


def oiio_reference(path):
    """OpenImageIO's pixels of the first image as floats (integer samples
    scaled to 0..1, float samples as stored), its channels in R, G, B, A
    order, and the display window's pixels when the data window is another:
    (data window pixels, display window pixels or None, embedded profile)."""
    # Alpha as the file stores it: OpenImageIO multiplies the colours by
    # an unassociated alpha unless told not to, and the program does not.
    config = oiio.ImageSpec()
    config.attribute("oiio:UnassociatedAlpha", 1)
    image = oiio.ImageInput.open(path, config)
    if image is None:
        raise RuntimeError("OpenImageIO cannot open it: " + oiio.geterror())
    try:
        spec = image.spec()
        pixels = image.read_image(0, 0, 0, spec.nchannels, "float")
        if pixels is None:
            raise RuntimeError("OpenImageIO cannot read it: " + image.geterror())
        pixels = numpy.asarray(pixels, dtype=numpy.float64).reshape(spec.height, spec.width, spec.nchannels)
        if tuple(spec.channelnames) == ("ink0", "ink1", "ink2", "ink3", "ink4"):
            # A CMYK file with an alpha sample comes as its five inks: turned
            # into RGB and alpha as OpenImageIO turns CMYK without alpha.
            black = 1.0 - pixels[:, :, 3:4]
            return numpy.concatenate([(1.0 - pixels[:, :, :3]) * black, pixels[:, :, 4:5]], axis=2), None, None
        pixels = pixels[:, :, channel_order(spec)]
        if path.lower().endswith(ORIENTED):
            pixels = oriented(pixels, spec.get_int_attribute("Orientation", 1))
        display = None
        if (spec.x, spec.y, spec.width, spec.height) != (spec.full_x, spec.full_y, spec.full_width, spec.full_height):
            display = numpy.zeros((spec.full_height, spec.full_width, pixels.shape[2]))
            for y in range(spec.height):
                for x in range(spec.width):
                    fx, fy = spec.x + x - spec.full_x, spec.y + y - spec.full_y
                    if 0 <= fx < spec.full_width and 0 <= fy < spec.full_height:
                        display[fy, fx] = pixels[y, x]
        profile = spec.getattribute("ICCProfile")
        return pixels, display, bytes(profile) if profile is not None and len(profile) else None
    finally:
        image.close()


def to_srgb(pixels, profile):
    """8-bit colour pixels turned from their embedded profile into sRGB, as
    the program turns them."""
    colour = numpy.clip(numpy.rint(pixels[:, :, :3] * 255), 0, 255).astype(numpy.uint8)
    source = ImageCms.ImageCmsProfile(io.BytesIO(profile))
    turned = ImageCms.profileToProfile(Image.fromarray(colour, "RGB"), source, ImageCms.createProfile("sRGB"),
                                       renderingIntent=ImageCms.Intent.PERCEPTUAL)
    result = pixels.copy()
    result[:, :, :3] = numpy.asarray(turned, dtype=numpy.float64) / 255.0
    return result


def as_rgba(pixels):
    """Grey becomes three equal channels, a missing alpha opaque."""
    channels = pixels.shape[2]
    if channels in (1, 2):
        colour = numpy.repeat(pixels[:, :, :1], 3, axis=2)
        alpha = pixels[:, :, 1:2] if channels == 2 else numpy.ones(pixels.shape[:2] + (1,))
    else:
        colour = pixels[:, :, :3]
        alpha = pixels[:, :, 3:4] if channels == 4 else numpy.ones(pixels.shape[:2] + (1,))
    return numpy.concatenate([colour, alpha], axis=2)


def channels_fit(program, expected):
    """Whether the program's channel count maps the reference's channels: grey
    stays grey (or becomes colour), colour stays colour, alpha stays."""
    ref_channels = expected.shape[2]
    grey = ref_channels <= 2 or numpy.array_equal(expected[:, :, 0], expected[:, :, 1]) and numpy.array_equal(
        expected[:, :, 1], expected[:, :, 2])
    alpha = ref_channels in (2, 4) and bool((expected[:, :, -1] < 1).any())
    if program in (1, 2) and not grey:
        return False
    if alpha and program not in (2, 4):
        return False
    return True


def stored_premultiplied(path):
    """The bound of a sample's rounding when the file says it stores its
    colour multiplied by alpha (a TIFF whose extra sample is associated
    alpha), else None. The program gives such colour back straight, the
    reference as stored: the two are compared multiplied, within half a
    level of the file's samples (the program's straight colour is rounded to
    them). An OpenEXR file's colour the program takes as stored, as it
    writes it."""
    if not path.endswith((".tif", ".tiff")):
        return None
    tags = first_tiff_values(path)
    if tags.get(338) != 1:
        return None
    return LOSSLESS if tags.get(339) == 3 else 0.51 / ((1 << tags.get(258, 1)) - 1)


def first_tiff_values(path):
    """The first value of each SHORT or LONG tag of a classic TIFF's first
    directory (PIL opens no float TIFF with alpha)."""
    with open(path, "rb") as stream:
        data = stream.read()
    order = "<" if data[:2] == b"II" else ">"
    (directory,) = struct.unpack_from(order + "I", data, 4)
    (count,) = struct.unpack_from(order + "H", data, directory)
    values = {}
    for index in range(count):
        entry = directory + 2 + 12 * index
        tag, kind, number = struct.unpack_from(order + "HHI", data, entry)
        if kind not in (3, 4):
            continue
        size = 2 if kind == 3 else 4
        at = entry + 8 if number * size <= 4 else struct.unpack_from(order + "I", data, entry + 8)[0]
        values[tag] = struct.unpack_from(order + ("H" if kind == 3 else "I"), data, at)[0]
    return values


def compare(relative, record, path):
    """None when the program's read agrees with the reference, else what differs."""
    try:
        pixels, display, profile = reference(path)
    except RuntimeError as error:
        return "the reference decoder failed: %s" % error
    if "error" in record:
        return "the program refuses it: %s" % record["error"]
    width, height, channels = record["width"], record["height"], record["channels"]
    candidates = [pixels] + ([display] if display is not None else [])
    expected = next((c for c in candidates if c.shape[:2] == (height, width)), None)
    if expected is None:
        return "the program reads %d x %d pixels, the reference %s" % (
            width, height, " or ".join("%d x %d" % (c.shape[1], c.shape[0]) for c in candidates))
    if not channels_fit(channels, expected):
        return "the program maps its %d channels to %d (%s)" % (expected.shape[2], channels, record["format"])
    bound = tolerance(relative)
    if path.endswith((".tif", ".tiff")) and first_tiff_values(path).get(262) == 3:
        bound = max(bound, NARROWED_PALETTE)
    if profile is not None and expected.shape[2] >= 3:
        expected = to_srgb(expected, profile)
        bound = max(bound, PROFILED)
    read = numpy.fromfile(record["pixels"], dtype=numpy.float32).astype(numpy.float64)
    read = read.reshape(height, width, channels)
    if channels == 2 and expected.shape[2] == 1:
        read = read[:, :, :1]
    read, expected = as_rgba(read), as_rgba(expected)
    premultiplied = stored_premultiplied(path)
    if premultiplied is not None:
        read[:, :, :3] *= read[:, :, 3:4]
        bound = max(bound, premultiplied)
    difference = numpy.abs(read - expected)
    # A colour under no alpha at all is nothing a user sees, and decoders
    # differ there (some clear it, some keep the palette's or the file's).
    clear = (read[:, :, 3] == 0) & (expected[:, :, 3] == 0)
    difference[clear, :3] = 0
    worst = float(difference.max())
    if worst > bound:
        y, x, c = numpy.unravel_index(int(difference.argmax()), difference.shape)
        return "pixel (%d, %d) channel %s is %.6f, the reference has %.6f (largest difference %.6f, bound %g; %.1f%% " \
               "of the samples differ by more)" % (x, y, "RGBA"[c], read[y, x, c], expected[y, x, c], worst, bound,
                                                   100.0 * float((difference > bound).mean()))
    return None


def decode(decoder, output, paths):
    """The decoder's record of each file. A file that ends the decoder (a
    crash, a sanitizer's report) is recorded with how it ended, and the
    decoder goes on with the files after it."""
    records = []
    while len(records) < len(paths):
        rest = paths[len(records):]
        done = subprocess.run([decoder, output] + rest, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              timeout=500)
        got = [json.loads(line) for line in done.stdout.splitlines() if line.startswith("{")]
        # The dumps of a later run are named from 0 again: each run gets its own folder.
        for record in got:
            if "pixels" in record:
                kept = os.path.join(output, "%d.f32" % (len(records) + got.index(record)))
                os.replace(record["pixels"], kept + ".kept")
                record["pixels"] = kept + ".kept"
        records += got
        report = [line for line in done.stderr.splitlines() if "ERROR" in line or "SUMMARY" in line]
        if len(records) < len(paths):
            records.append({"error": "the read ended the program (exit status %d)%s" % (
                done.returncode, (": " + " | ".join(report[:3])) if report else "")})
        elif done.returncode != 0:
            # Every file was read, and the end still failed: a leak report.
            raise RuntimeError("the decoder ended with %d after its last file: %s" % (
                done.returncode, " | ".join(report[:3]) or done.stderr[-2000:]))
    return records


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    decoder, corpus = sys.argv[1:]
    files = []
    for folder in sorted(os.listdir(corpus)):
        if os.path.isdir(os.path.join(corpus, folder)):
            files += [os.path.join(folder, name) for name in sorted(os.listdir(os.path.join(corpus, folder)))]
    output = tempfile.mkdtemp(prefix="readcheck-")
    try:
        try:
            records = decode(decoder, output, [os.path.join(corpus, f) for f in files])
        except RuntimeError as error:
            print("FAILED: %s" % error)
            return 1
        findings = []
        known = []
        mended = []
        checked = 0
        tools = set()
        for relative, record in zip(files, records):
            path = os.path.join(corpus, relative)
            name = os.path.basename(relative)
            if relative.startswith("refused" + os.sep):
                wanted = REFUSALS.get(name)
                error = record.get("error", "")
                if wanted is None:
                    findings.append("%s: no refusal is expected of it" % relative)
                elif not error:
                    findings.append("%s: read although the program does not read its layout" % relative)
                elif wanted not in error:
                    findings.append("%s: the refusal \"%s\" does not say \"%s\"" % (relative, error, wanted))
                continue
            checked += 1
            tools.add(name.split("_")[0])
            finding = compare(relative, record, path)
            fault = KNOWN_FAULTS.get(relative.replace(os.sep, "/"))
            if finding and fault:
                known.append("%s: %s (known: %s)" % (relative, finding, fault))
            elif finding:
                findings.append("%s: %s" % (relative, finding))
            elif fault:
                mended.append("%s (was: %s)" % (relative, fault))
        print("read-check: %d files of %d tools compared, %d refusals checked" % (
            checked, len(tools), len(files) - checked))
        if known:
            print("%d file(s) of known faults still read wrongly:\n  %s" % (len(known), "\n  ".join(known)))
        if mended:
            print("%d file(s) of known faults now agree; their entries may go:\n  %s" % (
                len(mended), "\n  ".join(mended)))
        if findings:
            print("FAILED: %d finding(s):\n  %s" % (len(findings), "\n  ".join(findings)))
            return 1
        return 0
    finally:
        shutil.rmtree(output, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
