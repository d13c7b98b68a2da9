#!/usr/bin/env python3
"""The finest tessellation quality the settings hold is drawn within what the
3D view draws in a frame: a start whose settings have the Quality of VIEWER
SETTINGS at its end (1.000) shows the whole sphere as the default quality
does (no torn bands of patches), says in the log that it draws a coarser
quality, and answers a click on a lab's tab while the view is idle and while
it renders after an orbit, also with shadows, where each frame tessellates
the mesh in more passes: no thread waits long for the OpenGL gate behind
the 3D view's frame. Before the bound, the sphere took four minutes to
show, as torn rings, and the window took no click meanwhile. The latencies
are printed; their bound only tells a window that does not answer from one
slowed by other work on the machine.

Usage: tessellation_bound_test.py <program> <artefacts folder>
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11driver import Display, Driver, difference_share  # noqa: E402
from program import in_new_home, HEADER_H, Program, VIEW_CENTRE, check, check_no_qml_warnings, quit_from_file_menu, \
    region, run_test, wait_for_still, wait_for_view  # noqa: E402
from program import REAL_FRAME_BUDGET  # noqa: E402
from responsiveness import click_check, first_start, orbit, set_setting  # noqa: E402

CLICK_BOUND = 30.0
# The framed sphere's middle (the view above the collection strip).
SPHERE_CENTRE = (VIEW_CENTRE[0], HEADER_H + 350)
SPHERE_BOX = (SPHERE_CENTRE[0] - 180, SPHERE_CENTRE[1] - 180, SPHERE_CENTRE[0] + 180, SPHERE_CENTRE[1] + 180)
BOUND_SAID = "The tessellation quality 1.000 is drawn as "
# How long a thread may wait for the OpenGL gate (the window's render thread
# behind a 3D frame) on a machine with a processor to spare for each thread;
# stretched by the load. Before the frame's bound counted its shadow passes,
# a frame at the finest quality with shadows held the window 7-16 s at a load
# of 1.3 threads a processor.
HOLD_BOUND = 5.0
WAITED = re.compile(r"took the OpenGL gate after ([0-9.]+) s")


def longest_gate_wait(log):
    return max([float(m.group(1)) for m in WAITED.finditer(log)] + [0.0])


def sphere(driver, app, title):
    shot = wait_for_view(driver, app, "%s: the 3D view did not show the sphere" % title)
    shot = wait_for_still(driver, shot, SPHERE_BOX)
    driver.keep(shot, title)
    return region(shot, SPHERE_BOX)


def run_in(program, artefacts, home):
    display = Display()
    driver = Driver(display, artefacts)
    default_sphere = first_start(program, display, driver, home, artefacts, "Tessellation",
                                 lambda first: sphere(driver, first, "default_quality"))
    set_setting(home, "shaderDisplacementQuality", 1.0)
    app = Program(program, display, home, os.path.join(artefacts, "program.log"), environment=REAL_FRAME_BUDGET)
    try:
        check(driver.find_window("Sorbex Crucivel", 60) is not None, "no main window")
        finest_sphere = sphere(driver, app, "finest_quality")
        share = difference_share(default_sphere, finest_sphere, 16)
        print("the sphere at quality 1.000 differs from the default's in %.1f %% of its middle" % (100 * share))
        check(share < 0.05, "the sphere at quality 1.000 is not the default's whole sphere (%.1f %% of its middle "
                            "differs)" % (100 * share))
        check(BOUND_SAID in app.text(), "the log does not say the quality drawn")
        click_check(driver, app, "Explore", "idle", CLICK_BOUND)
        orbit(driver, 1.5)
        click_check(driver, app, "Create", "while the view renders", CLICK_BOUND)
        quit_from_file_menu(driver, app, "the second start")
        check_no_qml_warnings(app.text())
    finally:
        app.kill()
    # The cylinder's long thin triangles, seen from the shadows' light, make
    # the most patches; with shadows each frame tessellates the mesh for the
    # G-buffer, each shadow map and the shading, and the bound is the frame's.
    set_setting(home, "meshPath", "qrc:/meshes/cylinder.obj")
    set_setting(home, "meshChosenByUser", True)
    set_setting(home, "shaderShadowsEnabled", True)
    set_setting(home, "shaderShadowsNumberPerFrame", 2)
    app = Program(program, display, home, os.path.join(artefacts, "shadows.log"), environment=REAL_FRAME_BUDGET)
    try:
        check(driver.find_window("Sorbex Crucivel", 60) is not None, "no main window")
        driver.keep(wait_for_view(driver, app, "with shadows: the 3D view did not show the cylinder"), "shadows")
        click_check(driver, app, "Explore", "with shadows", CLICK_BOUND)
        orbit(driver, 1.5)
        click_check(driver, app, "Create", "with shadows, while the view renders", CLICK_BOUND)
        hold = longest_gate_wait(app.text())
        bound = HOLD_BOUND * max(1.0, os.getloadavg()[0] / os.cpu_count())
        print("with shadows: the longest wait for the OpenGL gate %.1f s (bound %.1f s at this load)" % (hold, bound))
        check(hold < bound, "with shadows a thread waited %.1f s for the OpenGL gate behind the 3D view's frame" % hold)
        quit_from_file_menu(driver, app)
        check_no_qml_warnings(app.text())
        return 0
    finally:
        app.kill()
        display.close()


def run(program, artefacts):
    return in_new_home("tessellation-home-", lambda home: run_in(program, artefacts, home))


if __name__ == "__main__":
    sys.exit(run_test(lambda: run(sys.argv[1], sys.argv[2]), sys.argv[2], "the program's log"))
