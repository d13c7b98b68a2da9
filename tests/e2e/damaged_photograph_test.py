#!/usr/bin/env python3
"""A photograph whose metadata is damaged imports as any other: the real
program in a private X display, driven with X input events only. An 8 x 8
JPEG whose EXIF block says its first directory starts at byte 1 of the
block instead of 8 (the library's reader of EXIF blocks ended the program
with SIGSEGV on it) is taken in through "Import photographs…": its material
shows on the sphere, the program stays up and quits cleanly, and the log
holds no refusal of it and no QML warning. Every step leaves a screenshot
in the artefacts folder, kept when the test fails.

Usage: damaged_photograph_test.py <program> <photograph> <artefacts folder>
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11driver import Display, Driver, difference_share  # noqa: E402
from program import (Failure, Program, check, check_no_qml_warnings, new_project, quit_from_file_menu,  # noqa: E402
                     region, run_test, wait_for_still, wait_for_view, wait_for_welcome_closed)
from panels import IMPORT_BUTTON, SPHERE_BOX, Window  # noqa: E402


def run(program, photograph, artefacts):
    display = Display()
    home = tempfile.mkdtemp(prefix="damaged-photograph-home-")
    app = None
    driver = None
    try:
        # In the home, where the program's user reads it whatever the tree's
        # permissions.
        taken = os.path.join(home, "exif_offset_one.jpg")
        shutil.copy(photograph, taken)
        os.chmod(taken, 0o644)
        driver = Driver(display, artefacts)
        app = Program(program, display, home, os.path.join(artefacts, "program.log"))
        main = driver.find_window("Sorbex Crucivel", 30)
        check(main is not None, "the main window did not show")
        driver.focus(main)
        welcome = wait_for_view(driver, app)
        new_project(driver, "Damaged")
        created = wait_for_welcome_closed(driver, welcome)
        check(created is not None, "the welcome screen did not close")
        created = wait_for_still(driver, created)
        driver.keep(created, "new_project")
        window = Window(driver, app, created)
        window.choose_file(IMPORT_BUTTON, taken)

        def material_or_end():
            if app.process.poll() is not None:
                return "ended"
            shot = driver.screenshot()
            changed = difference_share(region(shot, SPHERE_BOX), region(created, SPHERE_BOX), 16) > 0.5
            return shot if changed and window.idle(shot) else None
        outcome = driver.wait_for(material_or_end, 90, 0.2)
        check(outcome != "ended", "the program ended at the import (%s)" % app.process.returncode)
        check(outcome is not None, "the photograph's material did not show")
        driver.keep(window.wait_for_steady(SPHERE_BOX), "material")
        text = app.text()
        check("could not be read" not in text, "the photograph was refused:\n%s" % text[-2000:])
        quit_from_file_menu(driver, app)
        check_no_qml_warnings(app.text())
        return 0
    except Failure:
        if driver:
            driver.screenshot("failure")
        raise
    finally:
        if app:
            app.kill()
        display.close()
        shutil.rmtree(home, ignore_errors=True)


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    program, photograph, artefacts = sys.argv[1:]
    return run_test(lambda: run(program, photograph, artefacts), artefacts, "the program's log")


if __name__ == "__main__":
    sys.exit(main())
