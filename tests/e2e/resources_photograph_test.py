#!/usr/bin/env python3
"""A photograph that RESOURCES holds (dropped on Explore's view from the file
manager) used from RESOURCES, on the real program in a private X display:

- its cell shows the photograph's picture, not the letter of its name;
- in Create the type box still lists the images (the cell still shows);
- dragged onto Create's view, dragged onto LAYERS of an empty stack and
  double-clicked, it builds the stack the same file dropped on the view from
  the file manager builds (the control, in the same run): the same rows in
  LAYERS and the same sphere, the photograph's material;
- started again, with the type box on Images, its cell shows the picture.

No QML warning may reach the log.

Usage: resources_photograph_test.py <program> <photograph> <artefacts folder>
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11driver import Display, Driver, difference_share  # noqa: E402
from program import (BAR_W, HEADER_H, LAB_TABS, RIGHT_PANEL_X, PANEL_W, VIEW_CENTRE, check,  # noqa: E402
                     check_no_qml_warnings, quit_from_file_menu, region, run_test, undo_to_empty, wait_for_still,
                     wait_for_view, wait_for_welcome_closed, new_project)
from panels import (BUSY_BOX, FIRST_CELL, FIRST_PICTURE, LAYER_ROW_X, LAYER_ROW_Y, SPHERE_BOX, Window,  # noqa: E402
                    drag)
from keep_work_test import start  # noqa: E402

DROP_AT = (VIEW_CENTRE[0], HEADER_H + 200)
# LAYERS: the rows of a photograph's three-layer stack and a row more.
LAYER_ROWS_BOX = (RIGHT_PANEL_X + 8, LAYER_ROW_Y[0] - 16, RIGHT_PANEL_X + PANEL_W - 8, LAYER_ROW_Y[3] + 16)
# RESOURCES' type box (Materials, Filters, Images, Everything).
TYPE_BOX = (BAR_W + 61, HEADER_H + 211)


def picture_shown(shot):
    """The first cell of RESOURCES shows a picture: no colour covers half of
    it, as the field colour around the letter that stands for a missing
    picture does, and it is no flat fill."""
    colours = region(shot, FIRST_PICTURE).convert("RGB").getcolors(100000)
    area = (FIRST_PICTURE[2] - FIRST_PICTURE[0]) * (FIRST_PICTURE[3] - FIRST_PICTURE[1])
    return max(count for count, _ in colours) < area // 2 and len(colours) > 200


def wait_for_picture(driver, what, timeout=60):
    shot = driver.wait_for(lambda: (lambda s: s if picture_shown(s) else None)(driver.screenshot()), timeout, 0.2)
    if shot is None:
        driver.screenshot(what.replace(" ", "_"))
    check(shot is not None, "RESOURCES' cell of the photograph shows no picture %s" % what)
    return shot


def change_lab(driver, app, lab):
    driver.click(*LAB_TABS[lab])
    check(driver.wait_for(lambda: 'to lab "%s"' % lab in app.text(), 30), "no change to %s" % lab)
    return wait_for_still(driver, driver.screenshot())


def stack_of(driver, window, empty, how, act):
    """`act` done on the empty stack of the screenshot `empty`: the screenshot
    once LAYERS shows rows and the view has settled on a material."""
    act()
    window.wait_for_change(empty, LAYER_ROWS_BOX, "%s gave LAYERS no rows" % how, 0.02, 60, 8)
    window.wait_for_change(empty, SPHERE_BOX, "%s left the sphere as it was" % how, 0.3, 120, 16)
    shot = window.wait_for_steady(SPHERE_BOX)
    driver.keep(shot, how.replace(" ", "_"))
    return shot


def same_stack(shot, control, how):
    rows = difference_share(region(shot, LAYER_ROWS_BOX), region(control, LAYER_ROWS_BOX), 16)
    check(rows < 0.01, "%s: LAYERS differs from the stack of the file dropped from outside in %.1f %% of its "
          "rows' pixels" % (how, 100 * rows))
    sphere = difference_share(region(shot, SPHERE_BOX), region(control, SPHERE_BOX), 16)
    check(sphere < 0.02, "%s: the sphere differs from the material of the file dropped from outside in %.1f %% "
          "of its pixels" % (how, 100 * sphere))


def run(program, photograph, artefacts):
    display = Display()
    home = tempfile.mkdtemp(prefix="resources-photograph-home-")
    folder = tempfile.mkdtemp(prefix="resources-photograph-")
    driver = Driver(display, artefacts)
    app = None
    try:
        yard = os.path.join(folder, "yard " + os.path.basename(photograph))
        shutil.copy(photograph, yard)
        app = start(driver, program, display, home, artefacts, "resources_photograph")
        welcome = driver.screenshot()
        new_project(driver, "Yard")
        check(wait_for_welcome_closed(driver, welcome) is not None, "the welcome screen did not close")

        change_lab(driver, app, "Explore")
        wait_for_view(driver, app, "Explore's 3D view did not show")
        answer = driver.drop_files(driver.keyboard_window, DROP_AT[0], DROP_AT[1], [yard])
        check(answer.startswith("accepted"), "Explore refused the photograph (%s)" % answer)
        driver.keep(wait_for_picture(driver, "in Explore"), "explore_listed")

        change_lab(driver, app, "Create")
        # Create's own RESOURCES reads the cell's picture anew and may show its
        # letter a moment first; a type box that left Images lists no cell.
        wait_for_picture(driver, "in Create (its type box left Images, or the picture never came)")
        empty = wait_for_still(driver, driver.screenshot())
        driver.keep(empty, "create")
        window = Window(driver, app, empty)

        # The control: the same file dropped from outside.
        dropped = stack_of(driver, window, empty, "file dropped", lambda: driver.drop_files(
            driver.keyboard_window, DROP_AT[0], DROP_AT[1], [yard]))
        undo_to_empty(driver, empty, SPHERE_BOX, BUSY_BOX, "the file dropped")

        cases = [("dragged onto the view", lambda: drag(driver, FIRST_CELL, DROP_AT)),
                 ("dragged onto LAYERS", lambda: drag(driver, FIRST_CELL, (LAYER_ROW_X, LAYER_ROW_Y[0]))),
                 ("double-clicked", lambda: driver.click(*FIRST_CELL, repeat=2))]
        for how, act in cases:
            empty_now = wait_for_still(driver, driver.screenshot())
            same_stack(stack_of(driver, window, empty_now, how, act), dropped, how)
            undo_to_empty(driver, empty, SPHERE_BOX, BUSY_BOX, how)

        check_no_qml_warnings(app.text())
        quit_from_file_menu(driver, app)
        check_no_qml_warnings(app.text())

        # Started again: the picture comes from the thumbnail cache.
        app = start(driver, program, display, home, artefacts, "resources_photograph_again")
        shown = wait_for_still(driver, driver.screenshot())
        driver.click(*TYPE_BOX)
        wait_for_still(driver, driver.screenshot())
        driver.key("Down")
        driver.key("Down")
        driver.key("Return")
        driver.keep(wait_for_picture(driver, "after a restart"), "restarted_listed")
        check(not picture_shown(shown), "the type box of a start lists the photograph among the materials")
        quit_from_file_menu(driver, app)
        check_no_qml_warnings(app.text())
        return 0
    finally:
        if app:
            app.kill()
        display.close()
        shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(folder, ignore_errors=True)


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    return run_test(lambda: run(*sys.argv[1:4]), artefacts=sys.argv[3], what="the program's logs")


if __name__ == "__main__":
    sys.exit(main())
