#!/usr/bin/env python3
"""A file of under 4 KB never costs the photograph road more than 300 MiB
above what the reading program costs of its own. Each file is read through
readcheck_decode (the import's look at its content, then the program's
codecs through the codec manager) in a process of its own, and the peak
resident size the kernel gives for that process at its end is compared with
that of the same program reading a one-pixel PNG.

The table holds real tools' files of a few pixels whose headers declare
huge images (PNG, JPEG, TIFF with sizes of signed types, as a BigTIFF
and with a tile far larger than its image, EXR, PSD of 3 and of 56 channels,
DDS with and without its mip chain, a cube map and a DX10 header, GIF, BMP,
PBM, Radiance, PFM and WebP), a whole JPEG 2000 file of a flat 16,000 x 16,000 picture, a PNG
whose text chunk declares 1.4 GB, and two of 47 bytes whose tEXt and zTXt chunk declare 2 GiB before
the image data; each must be refused, within the bound. So must a PNG of a few MB made here whose
zTXt chunks inflate to more than the 4 GiB any machine allows an image. A control, a valid 4096 x 4096
PNG made here, must show its decoded pixels in the measure, so that a
measure that saw nothing could not pass.

Usage: small_files_memory_test.py <readcheck_decode> <image data folder>
       small_files_memory_test.py <readcheck_decode> <image data folder> --sweep <folder>...
The second form reads every file under 4 KB below the folders (not in the
suite) and prints the costliest.
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

BOUND_MIB = 300
SMALL = 4096
PEAK_LINE = "readcheck_decode: peak resident size "
BEFORE_DECODING = "refused before decoding"

# File (below the image data folder), and what its refusal must say.
CASES = [
    ("small_huge/png_16000_square.png", "too large for its file"),
    ("small_huge/png_text_chunk_past_the_end.png", "declares more bytes than the file holds"),
    ("small_huge/png_text_declaring_2_gib.png", "the file ends before its image does"),
    ("small_huge/png_ztxt_declaring_2_gib.png", "the file ends before its image does"),
    ("small_huge/jpeg_behind_ff3b_16000_square.jpg", "too large for its file"),
    ("formats/huge_behind_unknown_marker.jpg", BEFORE_DECODING),
    ("small_huge/tiff_deflate_16000_square.tif", "too large for its file"),
    ("small_huge/tiff_signed_sides_16000_square.tif", "too large for its file"),
    ("small_huge/bigtiff_deflate_16000_square.tif", "too large for its file"),
    ("small_huge/tiff_tile_16384_on_4_square.tif", "its tiles of 16384 x 16384 pixels are larger than"),
    ("small_huge/exr_window_16000_square.exr", "too large for its file"),
    ("small_huge/psd_16000_square.psd", "too large for its file"),
    ("small_huge/psd_rle_56_channels_16000_square.psd", "too large for its file"),
    ("small_huge/dds_16000_square.dds", "too large for its file"),
    ("small_huge/dds_mipmaps_16000_square.dds", "too large for its file"),
    ("small_huge/dds_cube_16000_square.dds", "too large for its file"),
    ("small_huge/dds_dx10_array_65535_square.dds", "DX10 header"),
    ("formats/huge_lzw.gif", BEFORE_DECODING),
    ("formats/huge_run_length8.bmp", BEFORE_DECODING),
    ("formats/huge_run_length4.bmp", BEFORE_DECODING),
    ("small_huge/bmp_os2_16000_square.bmp", "too large for its file"),
    ("formats/huge_after_junk.pbm", BEFORE_DECODING),
    ("formats/huge_wrapping.pbm", BEFORE_DECODING),
    ("small_huge/hdr_run_length_16000_square.hdr", "too large for its file"),
    ("small_huge/hdr_old_run_length_16000_square.hdr", "too large for its file"),
    ("small_huge/hdr_flat_16000_square.hdr", "too large for its file"),
    ("small_huge/pfm_rgb_16000_square.pfm", "too large for its file"),
    ("small_huge/pfm_grey_16000_square.pfm", "too large for its file"),
    ("formats/huge_pfm_height_before_junk.pfm", "its header does not give the image's size as the PFM format does"),
    ("formats/huge_hdr_columns_before_junk.hdr", "its resolution line does not give the image's size"),
    ("small_huge/j2k_flat_16000_square.j2k", "more densely than the program reads"),
    ("small_huge/webp_lossy_16000_square.webp", "more densely than the program reads"),
    ("small_huge/webp_lossless_16000_square.webp", "more densely than the program reads"),
]


class Read:
    """One file read in a process of its own: its peak resident size in
    KiB as the program tells it (the kernel's figure for its own memory: the
    peak the parent sees of a child starts at the parent's own size), how
    it ended, and its record."""

    def __init__(self, decoder, path, scratch):
        done = subprocess.run([decoder, scratch, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.output = done.stdout.decode(errors="replace")
        self.code = done.returncode
        told = [line for line in done.stderr.decode(errors="replace").splitlines()
                if line.startswith(PEAK_LINE)]
        self.peak_kib = int(told[-1][len(PEAK_LINE):].split()[0]) if told else None

    def error(self):
        marker = '"error":"'
        at = self.output.find(marker)
        return None if at < 0 else self.output[at + len(marker):self.output.find('"', at + len(marker))]


def png_of_zeros(path, side):
    """A valid RGB PNG of side x side black pixels: a few tens of KB that
    decode to side * side * 4 bytes."""
    row = b"\0" + b"\0" * (side * 3)
    compressed = zlib.compress(row * side, 9)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0))
                  + chunk(b"IDAT", compressed) + chunk(b"IEND", b""))


def png_of_inflating_texts(path, chunks):
    """A one-pixel PNG with `chunks` zTXt chunks before its image data, each
    of 8 KB that inflate to 7.9 MB, under the 8,000,000 bytes libpng
    inflates of one chunk."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    text = chunk(b"zTXt", b"Comment\0\0" + zlib.compress(b"a" * 7900000, 9))
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0))
                  + text * chunks + chunk(b"IDAT", zlib.compress(b"\0\0")) + chunk(b"IEND", b""))


def check_cases(decoder, data, scratch):
    failures = []
    own = Read(decoder, os.path.join(data, "small_huge/one_pixel.png"), scratch)
    if own.code != 0 or own.error() is not None or not own.peak_kib:
        return ["the one-pixel PNG did not read (exit %s): %s" % (own.code, own.output)]
    print("reading a one-pixel PNG: %.1f MiB at the peak" % (own.peak_kib / 1024.0))

    # The control: a rise the measure must see.
    control = os.path.join(scratch, "black_4096.png")
    png_of_zeros(control, 4096)
    decoded = Read(decoder, control, scratch)
    rise = ((decoded.peak_kib or 0) - own.peak_kib) / 1024.0
    print("control, a valid 4096 x 4096 PNG: %.1f MiB above" % rise)
    if decoded.code != 0 or decoded.error() is not None:
        failures.append("the control PNG did not read (exit %s): %s" % (decoded.code, decoded.output))
    elif rise < 4096 * 4096 * 4 / 1048576.0:
        failures.append("the measure does not see the control's 64 MiB of pixels: %.1f MiB above" % rise)

    for relative, reason in CASES:
        path = os.path.join(data, relative)
        size = os.path.getsize(path)
        if size >= SMALL:
            failures.append("%s: %d bytes, not a small file" % (relative, size))
            continue
        read = Read(decoder, path, scratch)
        if read.code != 0 or read.peak_kib is None:
            failures.append("%s: the reading program ended with %s" % (relative, read.code))
            continue
        rise = (read.peak_kib - own.peak_kib) / 1024.0
        print("%-48s %5d bytes  %7.1f MiB above  %s" % (relative, size, rise, read.error()))
        if read.error() is None or reason not in read.error():
            failures.append("%s: not refused for \"%s\": %s" % (relative, reason, read.output.strip()))
        if rise >= BOUND_MIB:
            failures.append("%s: %d bytes cost %.1f MiB above the program's own" % (relative, size, rise))

    # Texts that libpng keeps as it reads them, 4.3 GB of them in 4.4 MB.
    texts = os.path.join(scratch, "inflating_texts.png")
    png_of_inflating_texts(texts, 550)
    read = Read(decoder, texts, scratch)
    rise = ((read.peak_kib or 0) - own.peak_kib) / 1024.0
    print("%-48s %5d bytes  %7.1f MiB above  %s" % ("inflating_texts.png", os.path.getsize(texts), rise,
                                                    read.error()))
    if read.code != 0 or read.error() is None or "text and profile chunks inflate to more than" not in read.error():
        failures.append("inflating_texts.png: not refused for its texts: %s" % read.output.strip())
    if read.peak_kib is None or rise >= BOUND_MIB:
        failures.append("inflating_texts.png: cost %.1f MiB above the program's own" % rise)
    return failures


def sweep(decoder, data, scratch, folders):
    own = Read(decoder, os.path.join(data, "small_huge/one_pixel.png"), scratch)
    files = sorted(os.path.join(root, name) for folder in folders for root, _, names in os.walk(folder)
                   for name in names if os.path.getsize(os.path.join(root, name)) < SMALL)
    results = []
    for index, path in enumerate(files):
        read = Read(decoder, path, scratch)
        results.append((((read.peak_kib or 0) - own.peak_kib) / 1024.0, read.code, path))
        if index % 500 == 499:
            print("%d of %d read" % (index + 1, len(files)), flush=True)
    results.sort(reverse=True)
    print("%d files under %d bytes; the costliest:" % (len(files), SMALL))
    for rise, code, path in results[:15]:
        print("  %7.1f MiB above  exit %s  %s" % (rise, code, path))
    ended = [(code, path) for _, code, path in results if code != 0]
    for code, path in ended:
        print("  ended with %s: %s" % (code, path))
    return 1 if ended or (results and results[0][0] >= BOUND_MIB) else 0


def main():
    if len(sys.argv) < 3 or (len(sys.argv) > 3 and sys.argv[3] != "--sweep"):
        print(__doc__)
        return 2
    decoder, data = sys.argv[1:3]
    with tempfile.TemporaryDirectory(prefix="small-files-memory-") as scratch:
        if len(sys.argv) > 3:
            return sweep(decoder, data, scratch, sys.argv[4:])
        failures = check_cases(decoder, data, scratch)
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
