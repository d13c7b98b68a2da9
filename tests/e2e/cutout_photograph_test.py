#!/usr/bin/env python3
"""A cut-out photograph keeps its colour: the stack the import builds of a
grey object on a surround of transparent black, rendered by the engine (the
reference tool), gives a base colour whose opaque part is as light as the
photograph's there, in the middle of the object and along its edge, and
keeps its texture. The surround is no part of the picture: its black must not
reach the light the filters even out.

Usage: cutout_photograph_test.py <reference tool> <program folder> <cut-out photograph>
"""
import os
import shutil
import subprocess
import sys
import tempfile

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11driver import Display  # noqa: E402

import channels  # noqa: E402

from PIL import Image  # noqa: E402

# Largest difference between the mean grey of the base colour and of the
# photograph over the same opaque pixels, in 8-bit levels. The light
# equalization evens out the texture's own light, which moves the mean a
# little (an opaque picture of the same texture moves by about 4 levels).
MEAN_LEVELS = 6.0
# The base colour keeps at least this share of the photograph's deviation of
# grey over the opaque pixels: no flat fill passes. The equalization evens
# out the texture's slow changes of light (24 levels fall to about 9).
MIN_SPREAD_SHARE = 0.2
# The edge: the opaque pixels within this many pixels of a transparent one.
EDGE_PIXELS = 12


def opaque_and_edge(alpha):
    opaque = alpha == 255
    near_transparent = numpy.zeros_like(opaque)
    transparent = alpha < 255
    for dy in range(-EDGE_PIXELS, EDGE_PIXELS + 1):
        for dx in range(-EDGE_PIXELS, EDGE_PIXELS + 1):
            near_transparent |= numpy.roll(numpy.roll(transparent, dy, axis=0), dx, axis=1)
    return opaque, opaque & near_transparent


def grey(pixels):
    return pixels[:, :, :3].mean(axis=2) * 255.0


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    tool, program_folder, photograph = sys.argv[1:]
    with Image.open(photograph) as image:
        rgba = image.convert("RGBA")
        source = numpy.asarray(rgba, dtype=numpy.float64) / 255.0
        alpha = numpy.asarray(rgba)[:, :, 3]
    opaque, edge = opaque_and_edge(alpha)
    if not opaque.any() or not edge.any() or not (alpha == 0).any():
        print("FAILED: %s is no cut-out (opaque, edge and transparent pixels)" % photograph)
        return 1
    display = Display()
    output = tempfile.mkdtemp(prefix="cutout-")
    try:
        done = subprocess.run([tool, program_folder, photograph, output, "cutout", "8"], env=display.env(),
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600)
        if done.returncode != 0:
            print("FAILED: the reference render failed:\n" + done.stdout)
            return 1
        base = channels.values(os.path.join(output, "cutout_baseColor.png"))
        if base.shape[:2] != alpha.shape:
            print("FAILED: a base colour of %s for a photograph of %s" % (base.shape[:2], alpha.shape))
            return 1
        failures = []
        photo_grey, base_grey = grey(source), grey(base)
        for name, where in (("opaque part", opaque), ("edge", edge)):
            photo_mean, base_mean = photo_grey[where].mean(), base_grey[where].mean()
            print("%s (%d pixels): the photograph's grey %.1f %%, the base colour's %.1f %%"
                  % (name, where.sum(), photo_mean / 2.55, base_mean / 2.55))
            if abs(base_mean - photo_mean) > MEAN_LEVELS:
                failures.append("the base colour's %s is %.1f levels off the photograph's (%.1f against %.1f)"
                                % (name, base_mean - photo_mean, base_mean, photo_mean))
        photo_spread, base_spread = photo_grey[opaque].std(), base_grey[opaque].std()
        print("texture: the photograph's deviation %.1f levels, the base colour's %.1f" % (photo_spread, base_spread))
        if base_spread < MIN_SPREAD_SHARE * photo_spread:
            failures.append("the base colour lost the texture (deviation %.1f levels against %.1f)"
                            % (base_spread, photo_spread))
        if failures:
            print("FAILED: " + "; ".join(failures))
            return 1
        return 0
    finally:
        display.close()
        shutil.rmtree(output, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
