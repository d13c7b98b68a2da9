#!/usr/bin/env python3
"""A left-bar button's tooltip, on the real program in a private X display:
the pointer resting on FILTERS' button shows its name (the control: the
tooltip shows here at all), and a click that opens the panel takes the name
away at once, the pointer not moving: the panel's first row shows as it does
with the pointer elsewhere. No QML warning may reach the log.

Usage: left_bar_tooltip_test.py <program> <artefacts folder>
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11driver import Display, Driver, difference_share  # noqa: E402
from program import (BAR_W, HEADER_H, VIEW_CENTRE, check, check_no_qml_warnings, quit_from_file_menu,  # noqa: E402
                     region, run_test, start_new_project, wait_for_change, wait_for_still)
from panels import FILTERS_BUTTON, left_panel_open  # noqa: E402
from keep_work_test import start  # noqa: E402

# Where a left-bar button's tooltip shows: above the button, over the left
# panel's title row and the top of its search field.
TIP_BOX = (4, HEADER_H + 10, BAR_W + 80, HEADER_H + 46)


def rest_at(driver, place):
    driver.xdotool("mousemove", "--sync", *place)
    return wait_for_still(driver, driver.screenshot())


def run(program, artefacts):
    display = Display()
    home = tempfile.mkdtemp(prefix="left-bar-tooltip-home-")
    driver = Driver(display, artefacts)
    app = None
    try:
        app = start(driver, program, display, home, artefacts, "left_bar_tooltip")
        start_new_project(driver, app, "Tips")
        away = rest_at(driver, VIEW_CENTRE)
        check(left_panel_open(away), "RESOURCES is not open at the start")

        driver.xdotool("mousemove", "--sync", *FILTERS_BUTTON)
        tip = wait_for_change(driver, away, TIP_BOX, share=0.05, tolerance=24, timeout=20)
        check(tip is not None, "the pointer on FILTERS' button shows no tooltip")
        driver.keep(tip, "tooltip")

        driver.click(*FILTERS_BUTTON)
        opened = wait_for_change(driver, tip, (BAR_W, HEADER_H + 60, BAR_W + 300, HEADER_H + 300), share=0.05,
                                 timeout=20)
        check(opened is not None, "FILTERS did not open")
        clicked = wait_for_still(driver, opened)
        driver.keep(clicked, "clicked")
        moved = rest_at(driver, VIEW_CENTRE)
        driver.keep(moved, "pointer_away")
        left = difference_share(region(clicked, TIP_BOX), region(moved, TIP_BOX), 24)
        check(left < 0.01, "after the click the tooltip still lies over the panel's first row (%.1f %% of its "
              "place differs from the panel without it)" % (100 * left))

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
    return run_test(lambda: run(*sys.argv[1:3]), artefacts=sys.argv[2], what="the program's logs")


if __name__ == "__main__":
    sys.exit(main())
