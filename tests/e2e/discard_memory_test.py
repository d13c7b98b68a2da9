#!/usr/bin/env python3
"""Work thrown away gives its memory back: the real program in a private X
display, driven with X input events only.

Twenty times over: the photograph imported in LAYERS, "Normal to Height"
dragged from FILTERS onto its top layer and rendered, then File > New project
(its page given a name) answered with Discard. The first cycles fill the caches; after them a cycle
holds nothing more, so the program's resident memory at the end (the least
of the last three cycles) is within 100 MB of what it was after the fifth. No QML warning may
reach the log. Every cycle leaves a screenshot in the artefacts folder, kept
when the test fails.

Usage: discard_memory_test.py <program> <photograph> <artefacts folder>
"""
import os
import sys


sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11driver import difference_share  # noqa: E402
from program import (QUESTION_BOX, QUESTION_DISCARD, check, check_no_qml_warnings, close_welcome,  # noqa: E402
                     new_project_from_file_menu, program_session, question_shown, region, run_test, wait_for_still,
                     wait_for_view, welcome_shown)
from panels import (BUILT_INS, CATEGORY, FILTERS_BOX, FILTERS_BUTTON, GRID_CELL, LAYER_ROW_X,  # noqa: E402
                    LAYER_ROW_Y, LAYER_ROWS, RIGHT_PANEL_X, SPHERE_BOX, PANEL_W, Window,
                    category_checked, drag, filter_cell_shown, filter_grid_shown, import_photograph,
                    open_left_panel)

CYCLES = 20
# The cycle whose memory the last one is held to, once the caches are warm.
WARM_CYCLE = 5
ALLOWED_GROWTH_MB = 100
# The last cycles whose least level is the run's end.
SETTLING_CYCLES = 3


def resident_mb(pid):
    with open("/proc/%d/status" % pid) as handle:
        for line in handle:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    raise AssertionError("no VmRSS for %d" % pid)


def filters_open_at(shot, category):
    """FILTERS shows with the category chosen: its button alone of the
    three is in the selection colour (RESOURCES' selected row, in the same
    place, colours all three)."""
    return all(category_checked(shot, other) == (other == category) for other in CATEGORY)


def add_normal_to_height(window, driver):
    """Normal to Height dragged from FILTERS onto the top layer; the
    screenshot once the view has rendered the stack with it. FILTERS is
    opened unless it shows: its button toggles it."""
    name, category, (column, row) = BUILT_INS[0]
    check(name == "Normal to Height", "the first built-in filter is %s" % name)
    if not filters_open_at(driver.screenshot(), category):
        open_left_panel(driver, FILTERS_BUTTON, "FILTERS")
        check(driver.wait_for(lambda: filter_grid_shown(driver.screenshot()), 10), "FILTERS shows no grid")
        driver.click(*CATEGORY[category])
        check(driver.wait_for(lambda: filters_open_at(driver.screenshot(), category), 10),
              "the %s category did not take the click" % category)
    check(driver.wait_for(lambda: filter_cell_shown(driver.screenshot(), column, row), 10),
          "%s's cell shows no filter" % name)
    wait_for_still(driver, driver.screenshot(), FILTERS_BOX)
    before = window.wait_for_steady(SPHERE_BOX, 300)
    drag(driver, GRID_CELL(column, row), (LAYER_ROW_X, LAYER_ROW_Y[0]))
    rows_box = (RIGHT_PANEL_X + 30, LAYER_ROW_Y[0] - 10, RIGHT_PANEL_X + PANEL_W - 20, LAYER_ROW_Y[4] + 10)
    window.wait_for_change(before, rows_box, "%s dropped on the stack gave no new layer" % name, 0.01, 30, 6)
    return window.wait_for_steady(SPHERE_BOX, 300)


def discard_by_new_project(driver, shown):
    """File > New project, its page answered with a name and the question
    with Discard; the screenshot once LAYERS is empty."""
    new_project_from_file_menu(driver, "Cycles")

    def asked():
        shot = driver.screenshot()
        return shot if question_shown(shot) else None
    question = driver.wait_for(asked, 30)
    check(question is not None, "New project with an unsaved stack asked nothing")
    wait_for_still(driver, question, QUESTION_BOX)
    driver.click(*QUESTION_DISCARD)

    def emptied():
        shot = driver.screenshot()
        gone = not question_shown(shot) and not welcome_shown(shot)
        return shot if gone and difference_share(region(shot, LAYER_ROWS), region(shown, LAYER_ROWS), 6) > 0.3 \
            else None
    shot = driver.wait_for(emptied, 30)
    check(shot is not None, "Discard did not empty LAYERS")
    return wait_for_still(driver, shot)


def run(program, photograph, artefacts):
    with program_session(program, artefacts, "discard-memory-home-", failure_screenshot=True) as session:
        driver = session.driver
        app, _ = session.start()
        started = wait_for_view(driver, app)
        window = Window(driver, app, started)
        empty = close_welcome(driver, driver.screenshot(), "Cycles")
        levels = []
        for cycle in range(1, CYCLES + 1):
            import_photograph(driver, photograph, empty)
            shown = add_normal_to_height(window, driver)
            empty = discard_by_new_project(driver, shown)
            window.wait_for_steady(SPHERE_BOX, 300)
            check(app.process.poll() is None, "the program ended in cycle %d" % cycle)
            levels.append(resident_mb(app.process.pid))
            print("cycle %d: %.0f MB" % (cycle, levels[-1]), flush=True)
            driver.keep(shown, "cycle_%02d" % cycle)
        # The textures of the last work discarded are given back at the 3D
        # view's next frames, so one cycle's level swings by tens of MB: the
        # end is the least of the last cycles, which memory held for good
        # raises as much as the last one.
        growth = min(levels[-SETTLING_CYCLES:]) - levels[WARM_CYCLE - 1]
        check(growth <= ALLOWED_GROWTH_MB, "%d cycles of work discarded held %.0f MB more than %d did (%s)"
              % (CYCLES, growth, WARM_CYCLE, ", ".join("%.0f" % level for level in levels)))
        check_no_qml_warnings(app.text())
        return 0


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    program, photograph, artefacts = sys.argv[1:]
    return run_test(lambda: run(program, photograph, artefacts), artefacts, "the program's log")


if __name__ == "__main__":
    sys.exit(main())
