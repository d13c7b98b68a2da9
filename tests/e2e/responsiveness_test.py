#!/usr/bin/env python3
"""The window stays responsive without a GPU: on the real program under
Xvfb with Mesa's software renderer, once the 3D view has converged the idle
program uses at most a fifth of one core over 10 s, and a click on a lab's
tab is on the screen within 2 s, with the view idle and while it renders
(the shadows accumulating after an orbit). Processor time is the program's
own, from /proc.

Usage: responsiveness_test.py <program> <artefacts folder>
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11driver import Display, Driver  # noqa: E402
from program import in_new_home, Program, check, check_no_qml_warnings, quit_from_file_menu, run_test, \
    wait_for_view  # noqa: E402
from program import REAL_FRAME_BUDGET  # noqa: E402
from responsiveness import click_check, core_share, demanded_share, first_start, load_average, orbit, set_setting, \
    tab_selected, wait_until_quiet  # noqa: E402

IDLE_SHARE = 0.20
IDLE_SECONDS = 10
CLICK_BOUND = 2.0
# Start-up (the first frames, the library's scan) ends within this.
QUIET_TIMEOUT = 240


def idle_check(app, what):
    check(wait_until_quiet(app.process.pid, IDLE_SHARE, QUIET_TIMEOUT),
          "%s: the program never went quiet" % what)
    # The processor time of the program's own threads: other work on the
    # machine adds nothing to it, so it needs no control.
    share = core_share(app.process.pid, IDLE_SECONDS)
    print("%s: %.1f %% of one core over %d s (load average %s)" % (what, 100 * share, IDLE_SECONDS,
                                                                   load_average()))
    check(share <= IDLE_SHARE, "%s: the idle program used %.1f %% of one core over %d s" % (
        what, 100 * share, IDLE_SECONDS))


def run_in(program, artefacts, home):
    display = Display()
    driver = Driver(display, artefacts)
    # A first start makes the project and, quitting, writes the settings;
    # the second opens the project again, with the shadows on: the view
    # accumulates them over many frames after each camera move, which is the
    # render the clicks must not wait for.
    first_start(program, display, driver, home, artefacts, "Responsiveness")
    set_setting(home, "shaderShadowsEnabled", True)
    app = Program(program, display, home, os.path.join(artefacts, "program.log"), environment=REAL_FRAME_BUDGET)
    try:
        check(driver.find_window("Sorbex Crucivel", 60) is not None, "no main window")
        try:
            driver.keep(wait_for_view(driver, app), "view")
        except Exception:
            driver.screenshot("no_view")
            raise
        idle_check(app, "Create, idle")
        click_check(driver, app, "Explore", "idle", CLICK_BOUND)
        idle_check(app, "Explore, idle")

        orbit(driver, 1.5)
        # Rendering is told from idle by the idle bound on what the program
        # asks of the machine (the time it ran and the time it waited to
        # run), not by the share of a core it gets, which beside other work
        # may be a fraction of what it asks.
        share = demanded_share(app.process.pid, 0.3)
        check(share > IDLE_SHARE, "the view did not render after the orbit (it asked %.0f %% of a core)"
              % (100 * share))
        click_check(driver, app, "Create", "while the view renders", CLICK_BOUND)
        check(tab_selected(driver.screenshot(), "Create"), "Create is not the lab shown")
        idle_check(app, "Create, after the shadows converged")
        quit_from_file_menu(driver, app)
        check_no_qml_warnings(app.text())
        return 0
    finally:
        app.kill()
        display.close()


def run(program, artefacts):
    return in_new_home("responsiveness-home-", lambda home: run_in(program, artefacts, home))


if __name__ == "__main__":
    sys.exit(run_test(lambda: run(sys.argv[1], sys.argv[2]), sys.argv[2], "the program's log"))
