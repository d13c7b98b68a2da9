#!/usr/bin/env python3
"""How the real program answers on a machine without a GPU: under Xvfb
with Mesa's software renderer, in each lab with and without a material
(the first starter material, opened in Explore), the processor time the
idle program uses over 30 s once the view has converged; the time from a
click on a lab's tab to the screen showing that lab, with the view idle
and while it renders (shadows accumulating after an orbit); the frames the
view shows per second while the camera orbits at the default size, with
the default settings. Processor time is the program's own, from /proc; the
load average is printed beside each figure.

Usage: responsiveness_bench.py <program> [idle seconds]
"""
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
from x11driver import Display, Driver  # noqa: E402
from program import HEADER_H, PANEL_W, RIGHT_PANEL_X, Program, new_project, wait_for_view  # noqa: E402
from responsiveness import core_share, lab_click_latency, load_average, orbit, orbit_frames_per_second, \
    set_setting, wait_settings, wait_until_quiet  # noqa: E402

PHOTOGRAPH = "/usr/lib/python3/dist-packages/skimage/data/brick.png"
IMPORT_BUTTON = (RIGHT_PANEL_X + PANEL_W // 2, HEADER_H + 55)


def idle(app, label, seconds):
    wait_until_quiet(app.process.pid, 0.2, 240)
    share = core_share(app.process.pid, seconds)
    print("idle %-28s %6.2f %% of one core over %d s (load %s)" % (label, 100 * share, seconds, load_average()))


def clicks(driver, app, label):
    for lab in ("Explore", "Create", "Devazir", "Manage", "Create"):
        latency = lab_click_latency(driver, lab, 10)
        shown = "%.0f ms" % (1000 * latency) if latency is not None else "not within 10 s"
        print("click %-27s %s: %s (load %s)" % (label, lab, shown, load_average()))
        wait_until_quiet(app.process.pid, 0.2, 240)


def start(program, display, driver, home, log):
    app = Program(program, display, home, log)
    driver.find_window("Sorbex Crucivel", 60)
    return app


def main(program, seconds):
    display = Display()
    artefacts = tempfile.mkdtemp(prefix="responsiveness-bench-")
    driver = Driver(display, artefacts)
    home = tempfile.mkdtemp(prefix="responsiveness-home-")
    app = start(program, display, driver, home, os.path.join(artefacts, "program.log"))
    try:
        new_project(driver, "Bench")
        wait_for_view(driver, app)
        for lab in ("Create", "Explore", "Devazir", "Manage"):
            lab_click_latency(driver, lab, 10)
            idle(app, "%s, no material" % lab, seconds)
        clicks(driver, app, "idle, no material")
        lab_click_latency(driver, "Create", 10)
        wait_until_quiet(app.process.pid, 0.2, 240)
        shown, grabbed = orbit_frames_per_second(driver, 10)
        print("orbit, default settings       %.1f frames shown per second (%.0f grabs/s) (load %s)" % (
            shown, grabbed, load_average()))

        # A material: the photograph imported into Create's stack.
        window = driver.find_window("Sorbex Crucivel", 10)
        driver.click(*IMPORT_BUTTON)
        dialog = driver.find_window("Please select an image file", 15)
        driver.focus(dialog)
        driver.type(PHOTOGRAPH)
        driver.key("Return")
        driver.keyboard_window = window
        time.sleep(5)
        wait_until_quiet(app.process.pid, 0.2, 240)
        driver.screenshot("material")
        for lab in ("Explore", "Create", "Devazir", "Manage"):
            lab_click_latency(driver, lab, 10)
            idle(app, "%s, with a material" % lab, seconds)
    finally:
        app.kill()

    # Shadows on: the render after an orbit lasts, and the clicks come during it.
    set_setting(home, "shaderShadowsEnabled", True)
    app = start(program, display, driver, home, os.path.join(artefacts, "program_shadows.log"))
    try:
        wait_settings(home, 10)
        driver.wait_for(lambda: core_share(app.process.pid, 1.0) < 0.2, 240)
        for lab in ("Explore", "Create", "Devazir", "Create"):
            orbit(driver, 1.0)
            rendering = core_share(app.process.pid, 0.2)
            latency = lab_click_latency(driver, lab, 10)
            shown = "%.0f ms" % (1000 * latency) if latency is not None else "not within 10 s"
            print("click during a render (%.0f %% of a core) %s: %s (load %s)" % (100 * rendering, lab, shown,
                                                                              load_average()))
            lab_click_latency(driver, "Create", 10)
            wait_until_quiet(app.process.pid, 0.2, 240)
    finally:
        app.kill()
        display.close()
    print("screenshots in", artefacts)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 30))
