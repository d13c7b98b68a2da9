#!/usr/bin/env python3
"""Photographs dropped from outside the program on the 3D view, lab by lab,
as a file manager drops them (XDND, text/uri-list), on the real program in
a private X display:

- Explore: the drop is taken and the photograph joins the collection
  RESOURCES shows (the user's library of a new project): its cell shows in
  RESOURCES' grid, which now lists images, and after Quit the library's
  database file lists it in a collection;
- Devazir and Manage: the drag is refused as it reaches the view (no
  accepting answer), and the library takes nothing (a second photograph
  dropped there is not in it after Quit).

No QML warning may reach the log.

Usage: viewport_drop_test.py <program> <photograph> <other photograph> <artefacts folder>
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11driver import Display, Driver  # noqa: E402
from program import (HEADER_H, LAB_TABS, VIEW_CENTRE, check, check_no_qml_warnings,  # noqa: E402
                     quit_from_file_menu, run_test, wait_for_change, wait_for_still, wait_for_view,
                     wait_for_welcome_closed, new_project)
from panels import FIRST_PICTURE, in_library  # noqa: E402
from keep_work_test import start  # noqa: E402

# Where the photographs are dropped: the 3D view, over the sphere.
DROP_AT = (VIEW_CENTRE[0], HEADER_H + 200)


def change_lab(driver, app, lab):
    driver.click(*LAB_TABS[lab])
    check(driver.wait_for(lambda: 'to lab "%s"' % lab in app.text(), 30), "no change to %s" % lab)
    return wait_for_still(driver, driver.screenshot())


def drop(driver, app, photograph, lab):
    """The drop's answer ("accepted copy finished", "refused"...)."""
    answer = driver.drop_files(driver.keyboard_window, DROP_AT[0], DROP_AT[1], [photograph])
    check(answer != "no answer", "%s: the window did not answer the drop" % lab)
    check(app.process.poll() is None, "%s: the program ended after the drop (%s)" % (lab, app.process.poll()))
    return answer


def run(program, photograph, other, artefacts):
    display = Display()
    home = tempfile.mkdtemp(prefix="viewport-drop-home-")
    folder = tempfile.mkdtemp(prefix="viewport-drop-")
    driver = Driver(display, artefacts)
    app = None
    try:
        # Copies under names of their own: the library is searched for them.
        taken = os.path.join(folder, "wall " + os.path.basename(photograph))
        refused = os.path.join(folder, "ground " + os.path.basename(other))
        shutil.copy(photograph, taken)
        shutil.copy(other, refused)
        app = start(driver, program, display, home, artefacts, "viewport_drop")
        welcome = driver.screenshot()
        new_project(driver, "Drops")
        check(wait_for_welcome_closed(driver, welcome) is not None, "the welcome screen did not close")

        change_lab(driver, app, "Explore")
        wait_for_view(driver, app, "Explore's 3D view did not show")
        before = wait_for_still(driver, driver.screenshot())
        driver.keep(before, "explore_before")
        answer = drop(driver, app, taken, "Explore")
        check(answer.startswith("accepted"), "Explore refused the photograph (%s)" % answer)
        # The cell's picture field, a little darker than the panel, fills
        # the grid's first cell (its letter stands for the photograph).
        shown = wait_for_change(driver, before, FIRST_PICTURE, share=0.5, tolerance=8, timeout=60)
        if shown is None:
            driver.screenshot("explore_not_listed")
        check(shown is not None, "RESOURCES' grid shows no cell for the photograph dropped in Explore")
        driver.keep(wait_for_still(driver, driver.screenshot()), "explore_listed")

        for lab in ("Devazir", "Manage"):
            change_lab(driver, app, lab)
            answer = drop(driver, app, refused, lab)
            check(answer == "refused", "%s's view took the drag of a photograph (%s)" % (lab, answer))
            driver.keep(driver.screenshot(), lab.lower() + "_refused")

        quit_from_file_menu(driver, app, "the program")
        check_no_qml_warnings(app.text())
        check(in_library(home, artefacts, taken), "the library does not list the photograph dropped in Explore")
        check(not in_library(home, artefacts, refused), "the library lists the photograph dropped in Devazir or Manage")
        return 0
    finally:
        if app:
            app.kill()
        display.close()
        shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(folder, ignore_errors=True)


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    return run_test(lambda: run(*sys.argv[1:5]), artefacts=sys.argv[4], what="the program's logs")


if __name__ == "__main__":
    sys.exit(main())
