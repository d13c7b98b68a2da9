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
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11driver import Display, Driver, difference_share  # noqa: E402
from program import (Program, check, check_no_qml_warnings, import_in_dialog, quit_from_file_menu,  # noqa: E402
                     region, run_test, undo_to_empty)
from photo_materials_test import (BUSY_BOX, IMPORT_BUTTON, LAYER_ROWS, SPHERE_BOX, new_empty_project,  # noqa: E402
                                  settled)

# A pattern of colour that changes across the image, so that a material made
# of it differs from the default one.
GRADIENT = ("fill:topleft=0.3,0.9,0.1:topright=1,0.5,0.2:bottomleft=0.6,0.3,1:bottomright=0.4,1,0.7")


def make(path, *arguments):
    done = subprocess.run(["oiiotool", "--pattern", GRADIENT, "64x64", "3"] + list(arguments) + ["-o", path],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
    check(done.returncode == 0, "oiiotool could not make %s:\n%s" % (path, done.stdout))
    return path


def run(program, artefacts):
    display = Display()
    home = tempfile.mkdtemp(prefix="exr-import-home-")
    app = None
    try:
        files = [
            ("window_above_the_top", make(os.path.join(home, "window_above_the_top.exr"),
                                          "--origin", "+0-1", "-d", "half")),
            ("only_red", make(os.path.join(home, "only_red.exr"), "--ch", "R", "-d", "half")),
        ]
        driver = Driver(display, artefacts)
        app = Program(program, display, home, os.path.join(artefacts, "program.log"))
        window = driver.find_window("Sorbex Crucivel", 30)
        check(window is not None, "the main window did not show")
        driver.focus(window)
        empty = new_empty_project(driver, app, "Renders")

        for name, path in files:
            logged = len(app.text().splitlines())
            import_in_dialog(driver, IMPORT_BUTTON, path, what=name)

            def material_shown():
                check(app.process.poll() is None,
                      "%s: the program ended (exit code %s) after the import" % (name, app.process.poll()))
                refused = [line for line in app.text().splitlines()[logged:] if "importRefusal()" in line]
                check(not refused, "%s was refused: %s" % (name, refused[:1]))
                shot = driver.screenshot()
                layers = difference_share(region(shot, LAYER_ROWS), region(empty, LAYER_ROWS), 6) > 0.3
                changed = difference_share(region(shot, SPHERE_BOX), region(empty, SPHERE_BOX), 24) > 0.3
                idle = difference_share(region(shot, BUSY_BOX), region(empty, BUSY_BOX), 24) < 0.02
                return shot if layers and changed and idle else None
            shown = driver.wait_for(material_shown, 90, 0.1)
            if shown is None:
                driver.screenshot(name + "_not_shown")
                check(False, "%s: the material did not show" % name)
            shown = driver.wait_for(lambda: settled(driver, empty), 60)
            check(shown is not None, "%s: the view did not settle" % name)
            driver.keep(shown, name)
            # The photograph's material: not black, as the single channel
            # read before, nor the default material's grey.
            sphere = region(shown, SPHERE_BOX).convert("L")
            brightness = sum(sphere.getdata()) / float(sphere.width * sphere.height)
            check(brightness > 40, "%s: the sphere is nearly black (mean level %.1f)" % (name, brightness))
            failures = [line for line in app.text().splitlines()[logged:]
                        if "failed to load image" in line or "Freeimage Error" in line]
            check(not failures, "%s: the photograph was not read: %s" % (name, failures[:1]))

            undo_to_empty(driver, empty, SPHERE_BOX, BUSY_BOX, name)

        check_no_qml_warnings(app.text())
        quit_from_file_menu(driver, app)
        check_no_qml_warnings(app.text())
        return 0
    finally:
        if app:
            app.kill()
        display.close()
        shutil.rmtree(home, ignore_errors=True)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    program, artefacts = sys.argv[1:3]
    return run_test(lambda: run(program, artefacts), artefacts, "the program's log")


if __name__ == "__main__":
    sys.exit(main())
