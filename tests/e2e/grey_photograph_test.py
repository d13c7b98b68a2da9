#!/usr/bin/env python3
"""A grey photograph makes a grey material: the stack the import builds of a
one-channel photograph, rendered by the engine (the reference tool), gives a
base colour whose three channels are equal, as the photograph's own layer
output is.

Usage: grey_photograph_test.py <reference tool> <program folder> <grey photograph>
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

# Largest difference between two colour channels of one pixel, in 8-bit levels.
GREY_LEVELS = 1.0


def colour_spread(path):
    pixels = channels.values(path)
    if pixels.shape[2] == 1:
        return 0.0
    return float((pixels.max(axis=2) - pixels.min(axis=2)).max()) * 255.0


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
        if failures:
            print("FAILED: " + "; ".join(failures))
            return 1
        return 0
    finally:
        display.close()
        shutil.rmtree(output, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
