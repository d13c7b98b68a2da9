#!/usr/bin/env python3
"""A photograph stored as linear values (oiiotool's conversion of a PNG's sRGB
values into a half-float EXR, a Radiance file and a float PFM) makes the
base colour the PNG makes: the stack the import builds of each, rendered by
the engine (the reference tool), gives base colours within 2/255 of each
other in the mean of each channel, and within half a level in the mean of
their pixels' differences. The linear values were taken as display-encoded
ones and made a base colour about twice too dark.

Usage: linear_photograph_test.py <reference tool> <program folder> <colour photograph>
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

# The largest difference of a channel's mean, in 8-bit levels.
LEVELS = 2.0
# The largest mean of the pixels' differences. Single pixels differ by up to
# about ten levels: the two photographs are equal within a twentieth of a
# level, but the filters take the 8-bit one and the float one through
# different pixel formats.
MEAN_DIFFERENCE_LEVELS = 0.5
# The linear files made of the PNG: each format, its sample type and the
# largest mean of the pixels' differences its precision leaves (a Radiance
# file's channels share one exponent and keep 8 bits each: a dark channel
# beside a bright one keeps few).
LINEAR_FILES = (("exr", "half", MEAN_DIFFERENCE_LEVELS), ("hdr", "float", 1.5), ("pfm", "float", MEAN_DIFFERENCE_LEVELS))


def render(tool, program_folder, photograph, output, name, display):
    done = subprocess.run([tool, program_folder, photograph, output, name, "8"], env=display.env(),
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600)
    if done.returncode != 0:
        raise RuntimeError("the reference render of %s failed:\n%s" % (photograph, done.stdout))
    return channels.values(os.path.join(output, "%s_baseColor.png" % name))


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    tool, program_folder, photograph = sys.argv[1:]
    display = Display()
    output = tempfile.mkdtemp(prefix="linear-")
    try:
        try:
            encoded = render(tool, program_folder, photograph, output, "png", display)
        except RuntimeError as error:
            print("FAILED: %s" % error)
            return 1
        failed = []
        for kind, sample, mean_bound in LINEAR_FILES:
            linear = os.path.join(output, "linear.%s" % kind)
            # This OpenImageIO writes no PFM: its float TIFF is written out as
            # one by hand.
            made_by_oiio = linear if kind != "pfm" else os.path.join(output, "linear-for-pfm.tif")
            made = subprocess.run(["oiiotool", photograph, "--colorconvert", "sRGB", "linear", "-d", sample,
                                   "-o", made_by_oiio], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                  timeout=120)
            if made.returncode != 0:
                print("FAILED: oiiotool could not make the linear %s:\n%s" % (kind, made.stdout))
                return 1
            if kind == "pfm":
                write_pfm(made_by_oiio, linear)
            try:
                from_linear = render(tool, program_folder, linear, output, kind, display)
            except RuntimeError as error:
                print("FAILED: %s" % error)
                return 1
            problem = compare(kind, encoded, from_linear, output, mean_bound)
            if problem:
                failed.append(problem)
        if failed:
            print("FAILED: " + "; ".join(failed))
            return 1
        return 0
    finally:
        display.close()
        shutil.rmtree(output, ignore_errors=True)


def write_pfm(tiff, path):
    """The float TIFF's RGB as a little-endian PFM, bottom row first as the
    format stores it."""
    import OpenImageIO
    pixels = OpenImageIO.ImageBuf(tiff).get_pixels(OpenImageIO.FLOAT)[::-1, :, :3].astype("<f4")
    with open(path, "wb") as handle:
        handle.write(b"PF\n%d %d\n-1.0\n" % (pixels.shape[1], pixels.shape[0]))
        handle.write(numpy.ascontiguousarray(pixels).tobytes())


def compare(kind, encoded, from_linear, output, mean_bound):
    """Why the base colour made of the linear file is not the PNG's, or None."""
    if encoded.shape != from_linear.shape:
        return "base colours of %s and %s" % (encoded.shape, from_linear.shape)
    means = [encoded.reshape(-1, encoded.shape[2]).mean(axis=0) * 255.0,
             from_linear.reshape(-1, from_linear.shape[2]).mean(axis=0) * 255.0]
    difference = numpy.abs(encoded - from_linear).max(axis=2) * 255.0
    off = float((difference > LEVELS).mean())
    mean_difference = float(numpy.abs(encoded - from_linear).mean()) * 255.0
    print("base colour means: PNG %s, linear %s %s; mean difference %.3f levels, largest %.2f, %.4f %% of "
          "pixels past %.1f" % (numpy.round(means[0], 1).tolist(), kind, numpy.round(means[1], 1).tolist(),
                                mean_difference, float(difference.max()), 100.0 * off, LEVELS))
    failures = []
    if channels.spread(os.path.join(output, "png_baseColor.png")) < channels.MIN_SPREAD_LEVELS:
        failures.append("the PNG's base colour is flat")
    if float(numpy.abs(means[0] - means[1]).max()) > LEVELS:
        failures.append("the channel means differ by more than %.0f levels" % LEVELS)
    if mean_difference > mean_bound:
        failures.append("their pixels differ by %.2f levels in the mean" % mean_difference)
    if failures:
        return "the linear %s's base colour is not the PNG's: %s" % (kind, "; ".join(failures))
    return None


if __name__ == "__main__":
    sys.exit(main())
