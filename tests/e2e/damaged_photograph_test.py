#!/usr/bin/env python3
"""Photographs whose metadata is damaged import as any other: the real
program in a private X display, driven with X input events only. Each is an
8 x 8 JPEG that PIL writes of an orange part of scikit-image's coffee with
an EXIF block, whose first directory is then said to start at byte 1 of the
block instead of 8: the library's reader of EXIF blocks took the bytes there
for a count of 19,712 entries (10,825 in little-endian order), read on past
the block and ended the program with SIGSEGV where that read left the heap.
How far the heap reaches past the block depends on what the program did
before, so the session imports six such photographs one after the other
(EXIF blocks of 63 KB and 30 KB, as cameras' maker notes make them, and of
a few bytes, in each byte order). Before the fix the program ended at one of
them in 12 of 14 sessions (of this test and of a first form of it that
imported three); in the other two all read.

Each is taken in through "Import photographs…": the program stays up, the
log holds no refusal of it, and the sphere shows the photograph's orange
(not the grey of the empty stack); Undo empties the stack for the next. The
program quits cleanly and the log holds no QML warning. Every step leaves a
screenshot in the artefacts folder, kept when the test fails.

Usage: damaged_photograph_test.py <program> <artefacts folder>
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11driver import difference_share  # noqa: E402
from program import (check, check_no_qml_warnings, import_in_dialog, mean_colour,  # noqa: E402
                     program_session, quit_from_file_menu, region, run_test, start_new_project, undo_to_empty)
from panels import BUSY_BOX, IMPORT_BUTTON, SPHERE_BOX, Window  # noqa: E402

import numpy  # noqa: E402
from PIL import Image  # noqa: E402

COFFEE = "/usr/lib/python3/dist-packages/skimage/data/coffee.png"
# An orange part of the photograph (its mean is about 236, 152, 60).
PART = (232, 168, 240, 176)


def damaged_jpeg(path, endian, note_bytes):
    """The photograph's part as PIL writes it with an EXIF block of the byte
    order and a maker note of that many bytes (of the photograph's pixels),
    its first directory's offset then made 1."""
    photograph = Image.open(COFFEE).convert("RGB")
    exif = Image.Exif()
    exif.endian = endian
    exif[0x010F] = "camera"
    exif[0x0110] = "model"
    if note_bytes:
        exif[0x927C] = numpy.asarray(photograph).tobytes()[:note_bytes]
    photograph.crop(PART).save(path, exif=exif.tobytes(), quality=90)
    data = bytearray(open(path, "rb").read())
    head = b"Exif\0\0II*\0\x08\0\0\0" if endian == "<" else b"Exif\0\0MM\0*\0\0\0\x08"
    at = data.index(head) + 10
    data[at:at + 4] = b"\x01\0\0\0" if endian == "<" else b"\0\0\0\x01"
    with open(path, "wb") as out:
        out.write(bytes(data))
    return path


def folder_in(home, name):
    folder = os.path.join(home, os.path.splitext(name)[0])
    os.mkdir(folder)
    return os.path.join(folder, name)


def orange(colour):
    """The photograph's colour on the lit sphere: red well above blue, green
    between them (the grey of the empty stack has all three alike)."""
    red, green, blue = colour[:3]
    return red > blue + 40 and blue < green < red


def run(program, artefacts):
    with program_session(program, artefacts, "damaged-photograph-home-", failure_screenshot=True) as session:
        home = session.home
        # In the home, where the program's user reads them whatever the
        # tree's permissions.
        # Each in a folder of its own: the dialog then opens elsewhere each
        # time, as at its first opening (in the folder of the last one, its
        # completion list took the typed name at times).
        photographs = [damaged_jpeg(folder_in(home, name), endian, note) for name, endian, note in (
            ("big_endian_63k.jpg", ">", 63000), ("little_endian_63k.jpg", "<", 63000),
            ("big_endian_30k.jpg", ">", 30000), ("little_endian_30k.jpg", "<", 30000),
            ("big_endian_plain.jpg", ">", 0), ("little_endian_plain.jpg", "<", 0))]
        driver = session.driver
        app, _ = session.start()
        empty = start_new_project(driver, app, "Damaged")
        check(not orange(mean_colour(region(empty, SPHERE_BOX))), "the empty stack's sphere is already orange")
        window = Window(driver, app, empty)

        for path in photographs:
            name = os.path.basename(path)
            logged = len(app.text().splitlines())
            import_in_dialog(driver, IMPORT_BUTTON, path, what=name)

            def material_or_end():
                if app.process.poll() is not None:
                    return "ended"
                shot = driver.screenshot()
                changed = difference_share(region(shot, SPHERE_BOX), region(empty, SPHERE_BOX), 16) > 0.5
                return shot if changed and window.idle(shot) else None
            outcome = driver.wait_for(material_or_end, 90, 0.2)
            check(outcome != "ended", "%s: the program ended at the import (%s)" % (name, app.process.returncode))
            check(outcome is not None, "%s: the photograph's material did not show" % name)
            shown = window.wait_for_steady(SPHERE_BOX)
            driver.keep(shown, name)
            colour = mean_colour(region(shown, SPHERE_BOX))
            check(orange(colour), "%s: the sphere does not show the photograph's orange (mean %s)" % (name, colour))
            said = app.text().splitlines()[logged:]
            refused = [line for line in said if "could not be read" in line or "importRefusal()" in line]
            check(not refused, "%s was refused: %s" % (name, refused[:1]))

            undo_to_empty(driver, empty, SPHERE_BOX, BUSY_BOX, name)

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
