#!/usr/bin/env python3
"""The window answers whatever the 3D view draws: on the real program under
Xvfb with Mesa's software renderer, a start whose saved VIEWER SETTINGS are
heavy ones a user left (the cylinder, displacement mode 2 at amplitude 0.83
and Quality 1.0, 64 samples, double-sided, AO and normal maps from
photographs, 256 px) opens the File menu within 1 s after an orbit of the
view and after an edit of the stack (a layer's visibility switched), with a
photograph's stack open (1 s of the program's own: the time the machine
took of the wait, by the control of machine_delay, given back). Before the view's frames were bounded by what
they hold the driver, each took about 7 s beside a load of 8 and the menu
7.3 s already after the import (up to 108 s at a load of 20), at every
start, since the settings are saved. With "shadows", the same with the
shadows on, whose maps each tessellate the mesh again. The view tells the
user in a note over its foot that it draws less than the settings ask.

Usage: heavy_viewer_settings_test.py <program> <viewer settings> <photograph> <AO map> <normal map> <artefacts>
       [shadows]
"""
import json
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from machine_delay import Span, program_processes, wait_undelayed  # noqa: E402
from x11driver import Display, Driver, difference_share  # noqa: E402
from program import FILE_MENU, HEADER_H, QUIT_BOX, VIEW_LEFT, Program, check, check_no_qml_warnings, in_new_home, \
    quit_from_file_menu, region, run_test  # noqa: E402
from program import REAL_FRAME_BUDGET  # noqa: E402
from panels import LAYER_ROW_Y, import_photograph, wait_for_change_in  # noqa: E402
from responsiveness import first_start, load_average, orbit, settings_path  # noqa: E402
from ui_fuzz import VIEWS_BOTTOM, VISIBILITY_X  # noqa: E402

MENU_BOUND = 1.0
# The bound of the wait for the menu, there only to end a window that stopped
# answering: seconds the machine did not take.
MENU_HANG_BOUND = 120


def take_viewer_settings(home, heavy_path, ao_map, normal_map, shadows):
    """The heavy viewer keys into the settings the first start wrote, their
    photographs where the keys name them."""
    pictures = os.path.join(home, "Pictures")
    os.makedirs(pictures, exist_ok=True)
    shutil.copy(ao_map, os.path.join(pictures, "grass.png"))
    shutil.copy(normal_map, os.path.join(pictures, "crackedground_1-6.jpg"))
    with open(heavy_path) as handle:
        heavy = json.loads(handle.read().replace("OLD_HOME", home))["CrucivelObject"]["Fields"]
    with open(settings_path(home)) as handle:
        settings = json.load(handle)
    settings["CrucivelObject"]["Fields"].update(heavy)
    if shadows:
        settings["CrucivelObject"]["Fields"]["shaderShadowsEnabled"]["value"] = True
    with open(settings_path(home), "w") as handle:
        json.dump(settings, handle)


def red_view(driver):
    """The screenshot once the view shows the settings' flat red background
    in its corner, beside the cylinder; None before."""
    shot = driver.screenshot()
    red, green, blue = shot.convert("RGB").getpixel((VIEW_LEFT + 10, HEADER_H + 10))
    return shot if red > 150 and green < 80 and blue < 80 else None


# Inside the note at the view's foot, left, over the settings' red
# background (the cylinder ends well above it).
NOTE_BOX = (VIEW_LEFT + 14, VIEWS_BOTTOM - 28, VIEW_LEFT + 280, VIEWS_BOTTOM - 14)


def is_red(pixel):
    red, green, blue = pixel
    return red > 150 and green < 80 and blue < 80


def shows_note(shot):
    """The screenshot when the note shows at the view's foot: the box is the
    note's dark ground, no longer the background's red, with the light
    strokes of its words; None before."""
    pixels = list(region(shot, NOTE_BOX).convert("RGB").getdata())
    red = sum(1 for pixel in pixels if is_red(pixel)) / len(pixels)
    light = sum(1 for pixel in pixels if min(pixel) > 150) / len(pixels)
    return shot if red < 0.05 and light > 0.03 else None


def menu_latency(driver, app, what):
    """Clicks the File menu; the seconds until the screen shows it open,
    checked against the bound once the seconds the machine took of them
    (machine_delay's control over the same span) are given back, then
    closes it again."""
    closed = driver.screenshot()
    span = Span(program_processes(app.process.pid, driver.display))
    start = time.monotonic()
    driver.click(*FILE_MENU)
    shown, _ = wait_undelayed(lambda: difference_share(region(closed, QUIT_BOX), region(driver.screenshot(), QUIT_BOX),
                                                       16) > 0.02, MENU_HANG_BOUND, 0.0)
    opened = time.monotonic() - start if shown else None
    verdict = span.judge(opened, MENU_BOUND) if shown else None
    driver.keep(driver.screenshot(), "file_menu_%s" % what.replace(" ", "_"))
    check(opened is not None, "%s: the File menu did not open in %.0f s, of which the machine took %s"
          % (what, span.elapsed(), span.delay()))
    print("%s: the File menu showed after %s (load average %s)" % (what, verdict[1], load_average()))
    driver.key("Escape")
    check(driver.wait_for(lambda: difference_share(region(closed, QUIT_BOX), region(driver.screenshot(), QUIT_BOX),
                                                   16) < 0.02, 60, 0.1), "%s: the File menu did not close" % what)
    check(verdict[0], "%s: the File menu was slow to show: %s" % (what, verdict[1]))


def run_in(program, heavy, photograph, ao_map, normal_map, artefacts, shadows, home):
    display = Display()
    driver = Driver(display, artefacts)
    first_start(program, display, driver, home, artefacts, "Heavy")
    take_viewer_settings(home, heavy, ao_map, normal_map, shadows)
    app = Program(program, display, home, os.path.join(artefacts, "program.log"), environment=REAL_FRAME_BUDGET)
    try:
        check(driver.find_window("Sorbex Crucivel", 60) is not None, "no main window")
        shown = driver.wait_for(lambda: red_view(driver), 120)
        check(shown is not None, "the 3D view did not show the settings' background")
        stack = import_photograph(driver, photograph, shown)
        driver.keep(stack, "stack")
        noted = driver.wait_for(lambda: shows_note(driver.screenshot()), 120)
        check(noted is not None, "the 3D view drew less than the settings ask and no note said so")
        driver.keep(noted, "note")
        check(driver.wait_for(lambda: "The 3D view draws the tessellation" in app.text(), 60),
              "the note showed but the log tells of no coarser drawing")
        menu_latency(driver, app, "at the start")
        orbit(driver, 1.5)
        menu_latency(driver, app, "after an orbit")
        switch = (VISIBILITY_X - 9, LAYER_ROW_Y[0] - 9, VISIBILITY_X + 9, LAYER_ROW_Y[0] + 9)
        before = driver.screenshot()
        driver.click(VISIBILITY_X, LAYER_ROW_Y[0])
        wait_for_change_in(driver, before, switch, "the layer's visibility switch did not turn")
        menu_latency(driver, app, "after a visibility switch")
        quit_from_file_menu(driver, app)
        check_no_qml_warnings(app.text())
        return 0
    finally:
        app.kill()
        display.close()


def run(args, shadows):
    return in_new_home("heavy-viewer-home-", lambda home: run_in(*args, shadows, home))


if __name__ == "__main__":
    sys.exit(run_test(lambda: run(sys.argv[1:7], sys.argv[7:8] == ["shadows"]), sys.argv[6], "the program's log"))
