#!/usr/bin/env python3
"""The user-action fuzzer's own parts, without the program. Its draw of
actions: for every seed, the first 300 draws (some 15 minutes of a run)
include actions that reach each control a run must reach, twice each; a
draw steered to a control has the parameters that reach it; once every
control has had its draws, the draw goes on unsteered. What it reads off
the screen: the 2D view's channel box is found where it shows (in Create
and in Explore, whose left panel is narrower), and a 3D view on a light
background, which has none, is told at once. The checks of an export's
files tell the faults of a table of small exports, and no others.

Usage: ui_fuzz_parts_test.py
"""
import os
import sys
import tempfile

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ui_fuzz  # noqa: E402
from program import HEADER_H, WINDOW_H, WINDOW_W, Failure, check  # noqa: E402

SEEDS = (1, 2, 3, 31337, 52711, 90210, 20261229)
DRAWS_BOUND = 300


def check_seed(seed):
    draws = ui_fuzz.Draws(seed)
    counts = {control: 0 for control in ui_fuzz.LISTED}
    covered_at = None
    for index in range(DRAWS_BOUND + 200):
        name, params, aim = draws.next()
        controls = ui_fuzz.aimed_at(name, params)
        check(aim is None or aim in controls,
              "seed %d draw %d was steered to %s and draws %s %s, which does not reach it" % (
                  seed, index, aim, name, params))
        check(aim is None or covered_at is None,
              "seed %d draw %d was steered to %s after every control had its draws" % (seed, index, aim))
        for control in controls:
            counts[control] += 1
        if covered_at is None and min(counts.values()) >= ui_fuzz.Draws.TRIES:
            covered_at = index
    missing = sorted(control for control, count in counts.items() if count < ui_fuzz.Draws.TRIES)
    check(covered_at is not None and covered_at < DRAWS_BOUND,
          "seed %d: after %d draws these controls had fewer than %d: %s" % (
              seed, DRAWS_BOUND, ui_fuzz.Draws.TRIES, missing or "(covered at draw %s)" % covered_at))
    return covered_at


# The top of the window's screenshots (its rows from 40 to 100) and the
# place of the channel box's middle each shows, or None.
CHANNEL_BOXES = [("create_2d.png", (432, HEADER_H + 22)), ("explore_2d.png", (495, HEADER_H + 22)),
                 ("light_background_3d.png", None)]


def check_channel_boxes():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "references", "channel_box")
    for name, expected in CHANNEL_BOXES:
        shot = Image.new("RGB", (WINDOW_W, WINDOW_H), (32, 32, 32))
        with Image.open(os.path.join(folder, name)) as strip:
            shot.paste(strip.convert("RGB"), (0, 40))
        found = ui_fuzz.channel_box(shot)
        check(found == expected, "%s: the channel box found at %s, not %s" % (name, found, expected))


# Exports as the checks after an export meet them: each a list of files
# (name, the format PIL writes, width, height) and whether it is a finding.
EXPORTS = [
    ("two channels", [("a b_baseColor.png", "PNG", 512, 512), ("a b_normal.png", "PNG", 512, 512)], False),
    ("another aspect", [("m_normal_dx.tif", "TIFF", 512, 256), ("m_height.tif", "TIFF", 512, 256)], False),
    ("a size not offered", [("m_baseColor.png", "PNG", 500, 500)], True),
    ("JPEG in a PNG's name", [("m_baseColor.png", "JPEG", 512, 512)], True),
    ("two formats", [("m_baseColor.png", "PNG", 512, 512), ("m_normal.jpg", "JPEG", 512, 512)], True),
    ("two sizes", [("m_baseColor.png", "PNG", 512, 512), ("m_normal.png", "PNG", 1024, 1024)], True),
    ("no channel in the name", [("material.png", "PNG", 512, 512)], True),
    ("two export names", [("a_baseColor.png", "PNG", 512, 512), ("b_normal.png", "PNG", 512, 512)], True),
]


def check_exports():
    for what, files, finding in EXPORTS:
        with tempfile.TemporaryDirectory() as folder:
            for name, kind, width, height in files:
                Image.new("RGB", (width, height), (90, 60, 30)).save(os.path.join(folder, name), kind)
            try:
                ui_fuzz.Run.check_exported(None, folder)
                found = None
            except ui_fuzz.Finding as error:
                found = str(error)
            check(bool(found) == finding, "an export of %s: %s" % (what, found or "no finding"))


def main():
    try:
        for seed in SEEDS:
            print("seed %d: every listed control drawn %d times by draw %d" % (
                seed, ui_fuzz.Draws.TRIES, check_seed(seed)))
        check_channel_boxes()
        print("the channel box: %d screens" % len(CHANNEL_BOXES))
        check_exports()
        print("exports: %d" % len(EXPORTS))
    except Failure as failure:
        print("FAIL:", failure)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
