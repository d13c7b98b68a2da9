#!/usr/bin/env python3
"""Photographs the readers refuse only while decoding them, on the real
program in a private X display, driven with X input events only:

- a DDS file block-compressed in DXT1 and a PSD document in Lab colour, each
  taken with "Import photographs…" into an empty stack: no layer is
  inserted, and the window says in red at its bottom that the photograph
  could not be read and why (the log has the same words). Both were taken
  as a layer whose maps were black, with no word in the window.
- an LZW TIFF with bytes of one strip changed, which libtiff cannot decode:
  refused the same way as damaged, where it became a layer with a black band.
- the stack of an uncompressed DDS file, which has since become a DXT1 one:
  EXPORT writes nothing and says why, where it wrote the layer's blank maps
  and said "8 file(s) exported."; LAYERS then says so too.

The DDS is ImageMagick's of a part of scikit-image's coffee; ImageMagick
writes no Lab PSD, so the Lab document is its RGB PSD of that part with the
header's colour mode made Lab (9): the same channels, read as L, a and b.
No QML warning may reach the log. Every step leaves a screenshot in the
artefacts folder, kept when the test fails.

Usage: unreadable_photograph_test.py <program> <artefacts folder>
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11driver import difference_share  # noqa: E402
from program import (EXPORT_BUTTON_Y, WINDOW_H, WINDOW_W, check, check_no_qml_warnings,  # noqa: E402
                     import_in_dialog, program_session, quit_from_file_menu, region, run_test, start_new_project,
                     wait_for_still)
from panels import (EXPORT_PANEL_BOX, IMPORT_BUTTON, LAYER_ROWS, LAYERS_PANEL_BUTTON, PANEL_W,  # noqa: E402
                    RIGHT_PANEL_X, SPHERE_BOX, Window, open_export_panel, shows_reason, type_export_folder)

COFFEE = "/usr/lib/python3/dist-packages/skimage/data/coffee.png"
IMAGEMAGICK = "convert-im6.q16"
# Made by tests/data/image/damaged_strips/make_damaged_strips.sh.
DAMAGED_STRIP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "image", "damaged_strips",
                             "lzw_rgb_flipped.tif")
# The band at the window's foot where the message shows, of one line or two
# (a long reason wraps), and its red.
MESSAGE_BAND = (WINDOW_W // 2 - 400, WINDOW_H - 120, WINDOW_W // 2 + 400, WINDOW_H - 10)
ERROR_MESSAGE_COLOUR = (0x7a, 0x1f, 0x1f)


def red_message(shot):
    """Whether the band shows a red message (a box of thousands of pixels
    of its colour)."""
    pixels = region(shot, MESSAGE_BAND).convert("RGB").getdata()
    return sum(1 for pixel in pixels if all(abs(c - r) <= 4 for c, r in zip(pixel, ERROR_MESSAGE_COLOUR))) > 3000


def make(arguments):
    done = subprocess.run([IMAGEMAGICK] + arguments, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    check(done.returncode == 0, "ImageMagick failed: %s" % done.stdout.decode(errors="replace"))


def fixtures(folder):
    """The photograph (a PNG), its DXT1 DDS and its Lab PSD."""
    photograph = os.path.join(folder, "coffee.png")
    make([COFFEE, "-crop", "128x128+200+150", "+repage", photograph])
    dds = os.path.join(folder, "coffee_dxt1.dds")
    make([photograph, "-define", "dds:compression=dxt1", "-define", "dds:mipmaps=0", dds])
    with open(dds, "rb") as data:
        check(data.read(88)[84:88] == b"DXT1", "ImageMagick wrote no DXT1 DDS")
    psd = os.path.join(folder, "coffee_lab.psd")
    make([photograph, psd])
    with open(psd, "r+b") as document:
        document.seek(24)
        check(document.read(2) == b"\0\3", "ImageMagick's PSD is not in RGB colour")
        document.seek(24)
        document.write(b"\0\x09")
    return photograph, dds, psd


def refused_in_window(driver, app, window, path, reason, before, empty):
    """Imports the file through the dialog: the refusal with the reason in
    the log, a new red message in the window, and no layer in LAYERS; the
    screenshot of the message."""
    name = os.path.basename(path)
    logged = len(app.text().splitlines())
    import_in_dialog(driver, IMPORT_BUTTON, path, before, what=name)
    words = 'The photograph "%s" could not be read: %s' % (name, reason)

    def said():
        return any(words in line for line in app.text().splitlines()[logged:])
    if not driver.wait_for(said, 60):
        driver.screenshot(name + "_not_refused")
        check(False, "%s was not refused with its reason (%s); the log ends: %s"
              % (name, reason, app.text().splitlines()[-3:]))

    def new_message():
        shot = driver.screenshot()
        return shot if red_message(shot) and difference_share(region(shot, MESSAGE_BAND),
                                                              region(before, MESSAGE_BAND), 24) > 0.005 else None
    told = driver.wait_for(new_message, 20)
    if told is None:
        driver.screenshot(name + "_no_message")
        check(False, "the refusal of %s shows no red message in the window" % name)
    driver.keep(told, name + "_refused")
    after = wait_for_still(driver, driver.screenshot(), LAYER_ROWS)
    check(difference_share(region(after, LAYER_ROWS), region(empty, LAYER_ROWS), 6) < 0.01,
          "%s inserted a layer" % name)
    check(window.idle(after), "a render runs after %s was refused" % name)
    return told


def export_refused(driver, app, window, folder, reason):
    """Exports from EXPORT into the folder: refused with the reason, nothing
    written, and no "file(s) exported"."""
    driver.keep(open_export_panel(driver, window), "export_panel")
    type_export_folder(driver, folder)
    logged = len(app.text().splitlines())
    driver.click(RIGHT_PANEL_X + PANEL_W // 2, EXPORT_BUTTON_Y)

    def ended():
        lines = app.text().splitlines()[logged:]
        return [line for line in lines if "file(s) exported" in line or "exportImages(): " in line]
    outcome = driver.wait_for(ended, 300)
    driver.keep(wait_for_still(driver, driver.screenshot(), EXPORT_PANEL_BOX), "export_ended")
    check(outcome, "the export did not end: %s" % app.text().splitlines()[-3:])
    check(not any("file(s) exported" in line for line in outcome),
          "the export of a stack whose photograph cannot be read said it was done: %s" % outcome[:1])
    check(any(reason in line for line in outcome), "the export was refused without the reason: %s" % outcome[:1])
    check(os.listdir(folder) == [], "the refused export wrote %s" % sorted(os.listdir(folder)))


def run(program, artefacts):
    with program_session(program, artefacts, "unreadable-photograph-home-", failure_screenshot=True) as session:
        home = session.home
        photographs = os.path.join(home, "photographs")
        os.makedirs(photographs)
        photograph, dds, psd = fixtures(photographs)
        driver = session.driver
        app, _ = session.start()
        empty = start_new_project(driver, app, "Unreadable")
        window = Window(driver, app, empty)

        told = refused_in_window(driver, app, window, dds,
                                 "the DDS file is block-compressed (DXT1), which the program does not read", empty,
                                 empty)
        told = refused_in_window(driver, app, window, psd,
                                 "unsupported PSD file: its colour mode is Lab, which the program does not read",
                                 told, empty)
        # An LZW TIFF with bytes of a strip changed: its decoder gave the
        # picture with a black band for it, and no word.
        damaged = os.path.join(photographs, "strip_damaged.tif")
        shutil.copy(DAMAGED_STRIP, damaged)
        refused_in_window(driver, app, window, damaged, "the file is damaged: part of its pixel data does not decode",
                          told, empty)

        # The stack of an uncompressed DDS, then its file made a DXT1 DDS
        # under the same name, as an editor saving over it would.
        readable = os.path.join(home, "wall.dds")
        make([photograph, "-define", "dds:compression=none", "-define", "dds:mipmaps=0", readable])
        before = driver.screenshot()
        import_in_dialog(driver, IMPORT_BUTTON, readable, before)
        window.wait_for_change(empty, SPHERE_BOX, "the uncompressed DDS's material did not show", 0.5, 60)
        material = window.wait_for_steady(SPHERE_BOX)
        driver.keep(material, "material")
        check(not shows_reason(material), "LAYERS gives a reason for the readable photograph's stack")
        replaced = readable + ".new"
        shutil.copy(dds, replaced)
        os.replace(replaced, readable)
        export_refused(driver, app, window, os.path.join(home, "exported"),
                       'the photograph "wall.dds" of the stack could not be read: the DDS file is block-compressed')
        # LAYERS says it too: its layer's maps are blank.
        driver.click(*LAYERS_PANEL_BUTTON)
        told = driver.wait_for(lambda: shows_reason(driver.screenshot()), 30)
        if not told:
            driver.screenshot("layers_without_reason")
        check(told, "LAYERS does not say that the stack's photograph cannot be read")
        driver.keep(told, "layers_reason")

        quit_from_file_menu(driver, app)
        check_no_qml_warnings(app.text())
        return 0


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    program, artefacts = sys.argv[1:]
    return run_test(lambda: run(program, artefacts), artefacts, "the program's log")


if __name__ == "__main__":
    sys.exit(main())
