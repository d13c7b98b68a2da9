#!/usr/bin/env python3
"""EXR photographs as renders and other tools write them, imported with
"Import photographs…" into the empty stack of a new project on the real
program: a data window that starts a line above the display window's top
(oiiotool --origin +0-1), which ended the program with SIGSEGV, and a single
R channel, as tools store a roughness or a height, which the program read all
black. Each must make a material on the sphere, the program running on and
saying no refusal; Undo empties the stack for the next. No QML warning may
reach the log.

Usage: exr_import_test.py <program> <artefacts folder>
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program import check, program_session, quit_without_qml_warnings, region, run_test, undo_to_empty  # noqa: E402
from photo_materials_test import BUSY_BOX, SPHERE_BOX, import_until_shown, new_empty_project  # noqa: E402

# A pattern of colour that changes across the image, so that a material made
# of it differs from the default one.
GRADIENT = ("fill:topleft=0.3,0.9,0.1:topright=1,0.5,0.2:bottomleft=0.6,0.3,1:bottomright=0.4,1,0.7")


def make(path, *arguments):
    done = subprocess.run(["oiiotool", "--pattern", GRADIENT, "64x64", "3"] + list(arguments) + ["-o", path],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
    check(done.returncode == 0, "oiiotool could not make %s:\n%s" % (path, done.stdout))
    return path


def run(program, artefacts):
    with program_session(program, artefacts, "exr-import-home-") as session:
        home = session.home
        files = [
            ("window_above_the_top", make(os.path.join(home, "window_above_the_top.exr"),
                                          "--origin", "+0-1", "-d", "half")),
            ("only_red", make(os.path.join(home, "only_red.exr"), "--ch", "R", "-d", "half")),
        ]
        driver = session.driver
        app, _ = session.start()
        empty = new_empty_project(driver, app, "Renders")

        for name, path in files:
            logged = len(app.text().splitlines())
            shown = import_until_shown(driver, app, path, empty, name, refusal="importRefusal()", errors=False)
            # The photograph's material: not black, as the single channel
            # read before, nor the default material's grey.
            sphere = region(shown, SPHERE_BOX).convert("L")
            brightness = sum(sphere.getdata()) / float(sphere.width * sphere.height)
            check(brightness > 40, "%s: the sphere is nearly black (mean level %.1f)" % (name, brightness))
            failures = [line for line in app.text().splitlines()[logged:]
                        if "failed to load image" in line or "Freeimage Error" in line]
            check(not failures, "%s: the photograph was not read: %s" % (name, failures[:1]))

            undo_to_empty(driver, empty, SPHERE_BOX, BUSY_BOX, name)

        quit_without_qml_warnings(driver, app)
        return 0


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    program, artefacts = sys.argv[1:3]
    return run_test(lambda: run(program, artefacts), artefacts, "the program's log")


if __name__ == "__main__":
    sys.exit(main())
