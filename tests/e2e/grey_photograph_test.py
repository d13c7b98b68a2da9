#!/usr/bin/env python3
"""A grey photograph makes a grey material: the stack the import builds of a
one-channel photograph, rendered by the engine (the reference tool), gives a
base colour whose three channels are equal, as the photograph's own layer
output is. A photograph the program refuses fails the reference tool, which
writes no channel of it.

Usage: grey_photograph_test.py <reference tool> <program folder> <grey photograph>
"""
import os
import shutil
import subprocess
import sys
import struct
import tempfile
import zlib

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11driver import Display  # noqa: E402

import channels  # noqa: E402

# Largest difference between two colour channels of one pixel, in 8-bit levels.
GREY_LEVELS = 1.0


def colour_spread(path):
    pixels = channels.values(path)
    if pixels.shape[2] == 1:
        return 0.0
    return float((pixels.max(axis=2) - pixels.min(axis=2)).max()) * 255.0


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def refused_png(path):
    """A few dozen bytes that declare 65535 x 65535 pixels: the size guard refuses them."""
    header = struct.pack(">IIBBBBB", 65535, 65535, 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", zlib.compress(b""))
                  + png_chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    tool, program_folder, photograph = sys.argv[1:]
    display = Display()
    output = tempfile.mkdtemp(prefix="grey-")
    try:
        done = subprocess.run([tool, program_folder, photograph, output, "grey", "9"], env=display.env(),
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600)
        if done.returncode != 0:
            print("FAILED: the reference render failed:\n" + done.stdout)
            return 1
        failures = []
        for usage in ("scan1", "baseColor"):
            path = os.path.join(output, "grey_%s.png" % usage)
            if not os.path.exists(path):
                failures.append("no %s channel" % usage)
                continue
            spread = colour_spread(path)
            mean = channels.values(path).reshape(-1, channels.values(path).shape[2]).mean(axis=0) * 255.0
            print("%s: channel means %s, largest channel difference %.1f levels"
                  % (usage, numpy.round(mean, 1).tolist(), spread))
            if spread > GREY_LEVELS:
                failures.append("the %s of a grey photograph is not grey (channels differ by up to %.1f levels)"
                                % (usage, spread))
        refused = os.path.join(output, "refused.png")
        refused_png(refused)
        refused_output = os.path.join(output, "refused")
        done = subprocess.run([tool, program_folder, refused, refused_output, "refused", "9"], env=display.env(),
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600)
        written = sorted(os.listdir(refused_output)) if os.path.isdir(refused_output) else []
        print("refused photograph: exit code %d, channels written %s" % (done.returncode, written))
        if done.returncode == 0 or written:
            failures.append("the reference tool accepts a refused photograph (exit code %d, wrote %s):\n%s"
                            % (done.returncode, written, done.stdout))
        if failures:
            print("FAILED: " + "; ".join(failures))
            return 1
        return 0
    finally:
        display.close()
        shutil.rmtree(output, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
