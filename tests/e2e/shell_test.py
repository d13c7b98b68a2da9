#!/usr/bin/env python3
"""The main window as a user meets it, on the real program in a private X
display driven with X input events only: the welcome screen of a first start
and of a start whose remembered project is gone or is no project,
the four labs (Create first) against reference screenshots, what a lab change
keeps of the left panel and the line it logs, the Tab key and the "3D", "2D",
"3D & 2D" buttons, Ctrl+D with and without the debug option, and the fail-safe window
of a library written by another program: "Close" leaves it, "Backup &
Restart" keeps it aside and opens the main window. No QML warning may reach
the log.

Usage: shell_test.py <program> <references folder> <artefacts folder>
Set TEV_E2E_UPDATE_REFERENCES=1 to write the reference screenshots instead.
"""
import contextlib
import copy
import json
import os
import shutil
import sys
import tempfile

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11driver import Display, Driver, difference_share  # noqa: E402
from program import (BAR_W, HEADER_H, LAB_TABS, PANEL_W, VIEW_BUTTONS, VIEW_LEFT,  # noqa: E402
                     VIEW_RIGHT, WINDOW_H, WINDOW_W, Failure, Program, check, check_no_qml_warnings, mean_colour,
                     new_project, quit_from_file_menu, region, run_test, wait_for_change, wait_for_still, wait_for_view,
                     wait_for_welcome_closed, wait_for_window_painted)

# Per pixel, the largest channel difference taken as equal, and the share of
# other pixels a screenshot may hold against its reference.
PIXEL_TOLERANCE = 24
DIFFERING_SHARE = 0.01
LEFT_BUTTON_X = BAR_W // 2
PANEL_COLOUR = (0x26, 0x28, 0x2c)
# The left panel, below its title.
LEFT_PANEL_BOX = (BAR_W + 4, HEADER_H + 30, BAR_W + PANEL_W - 4, HEADER_H + 400)
# A strip across the upper part of the view, where the sphere is lit.
VIEW_STRIP = (VIEW_LEFT + 20, HEADER_H + 100, VIEW_RIGHT - 20, HEADER_H + 120)
# The lower right corner of the 3D view (above the material library and its
# handle), where the debug option's frame rate shows in white.
VIEW_BOTTOM = WINDOW_H - 150 - 5
FRAME_RATE_BOX = (VIEW_RIGHT - 72, VIEW_BOTTOM - 40, VIEW_RIGHT, VIEW_BOTTOM)


class References:
    def __init__(self, folder, update):
        self.folder = folder
        self.update = update

    def wait_match(self, driver, name, box=(0, 0, WINDOW_W, WINDOW_H), timeout=60):
        """Waits until the screen shows the reference `name` in `box`; that
        screenshot. Rewriting the references, the screen is first let stop
        changing."""
        path = os.path.join(self.folder, name + ".png")
        if self.update:
            shot = wait_for_still(driver, driver.screenshot(), box)
            shot.crop(box).convert("RGB").save(path)
            return shot
        check(os.path.exists(path), "no reference " + path)
        with Image.open(path) as stored:
            reference = stored.convert("RGB")
        check(reference.size == (box[2] - box[0], box[3] - box[1]),
              "%s: a box of %s against a reference of %s" % (name, box, reference.size))
        last = [1.0]

        def matching():
            shot = driver.screenshot()
            last[0] = difference_share(shot.crop(box).convert("RGB"), reference, PIXEL_TOLERANCE)
            return shot if last[0] <= DIFFERING_SHARE else None
        shot = driver.wait_for(matching, timeout, 0.2)
        check(shot is not None, "%s differs from its reference in %.2f %% of its pixels" % (name, 100 * last[0]))
        return shot


def left_panel_open(shot):
    """The left panel is open when the place it takes near its right edge
    shows the panels' background."""
    inside = mean_colour(region(shot, (BAR_W + PANEL_W - 12, HEADER_H + 560, BAR_W + PANEL_W - 4, HEADER_H + 620)))
    return max(abs(a - b) for a, b in zip(inside, PANEL_COLOUR)) <= 3


def frame_rate_shown(shot):
    """Whether white figures show where the 3D view writes its frame rate."""
    corner = region(shot, FRAME_RATE_BOX).convert("RGB")
    return sum(1 for pixel in corner.getdata() if min(pixel) >= 200) >= 6


def quit_cleanly(driver, app, who):
    """Quits from the File menu: the program ends with 0 and has logged no
    QML warning."""
    quit_from_file_menu(driver, app, who)
    check_no_qml_warnings(app.text())


def wait_for_like(driver, like, box, message, timeout=90):
    """Waits until the screen shows in `box` what the screenshot `like` shows
    there; that screenshot."""
    shot = driver.wait_for(lambda: (lambda current: current if difference_share(
        region(current, box), region(like, box), PIXEL_TOLERANCE) < 0.02 else None)(driver.screenshot()), timeout, 0.1)
    check(shot is not None, message)
    return shot


def lab_selected(shot, name):
    """The lab's tab shows as the selected one (white)."""
    x, y = LAB_TABS[name]
    return min(mean_colour(region(shot, (x - 50, y - 6, x - 40, y + 6)))) >= 240


def change_lab(driver, app, name, before_log):
    """A click on the lab's tab; the screenshot once the lab change is logged,
    the tab shows selected and the screen has stopped changing."""
    driver.click(*LAB_TABS[name])
    check(driver.wait_for(lambda: len(app.text()) > before_log and "to lab \"%s\"" % name in app.text()[before_log:],
                          10), "no lab change to %s was logged" % name)
    selected = driver.wait_for(lambda: (lambda shot: shot if lab_selected(shot, name) else None)(driver.screenshot()),
                               20, 0.1)
    check(selected is not None, "the tab of %s does not show selected" % name)
    return wait_for_still(driver, selected)


def create_project(driver, welcome, name):
    """A new project from the welcome screen of the screenshot `welcome`; the
    screenshot once that screen has closed."""
    new_project(driver, name)
    created = wait_for_welcome_closed(driver, welcome)
    check(created is not None, "the welcome screen did not close")
    return created


def first_start(program, display, home, artefacts, references):
    driver = Driver(display, artefacts)
    app = Program(program, display, home, os.path.join(artefacts, "first_start.log"))
    try:
        window = driver.find_window("Sorbex Crucivel", 30)
        check(window is not None, "the main window did not show")
        driver.focus(window)
        wait_for_view(driver, app)
        welcome = references.wait_match(driver, "welcome")
        driver.keep(welcome, "welcome")

        create_project(driver, welcome, "Walls")
        create = references.wait_match(driver, "lab_create")
        driver.keep(create, "create")
        check(left_panel_open(create), "the left bar did not open its first panel")

        # FILTERS open in Create (in the place of RESOURCES); Explore has
        # none: the panel closes.
        driver.click(LEFT_BUTTON_X, HEADER_H + 6 + 18 + 40)
        filters = wait_for_change(driver, create, LEFT_PANEL_BOX, share=0.05)
        check(filters is not None and left_panel_open(filters), "FILTERS did not open")
        wait_for_still(driver, filters, LEFT_PANEL_BOX)
        explore = change_lab(driver, app, "Explore", len(app.text()))
        driver.screenshot("explore")
        check("Changing from lab \"Create\" (number 1) to lab \"Explore\" (number 0)" in app.text(),
              "the lab change line is not in the log")
        check(not left_panel_open(explore), "FILTERS stayed open in Explore")
        references.wait_match(driver, "lab_explore")

        # RESOURCES open in Explore stays open in Create.
        driver.click(LEFT_BUTTON_X, HEADER_H + 6 + 18)
        check(driver.wait_for(lambda: left_panel_open(driver.screenshot()), 5), "RESOURCES did not open")
        create_again = change_lab(driver, app, "Create", len(app.text()))
        check(left_panel_open(create_again), "RESOURCES closed on the way to Create")

        for name in ("Devazir", "Manage"):
            change_lab(driver, app, name, len(app.text()))
            driver.keep(references.wait_match(driver, "lab_" + name.lower()), name.lower())
        three_d = change_lab(driver, app, "Create", len(app.text()))

        # Ctrl+D without the debug option changes nothing, nor shows the frame
        # rate: it goes first, so that the view's return to 3D at the end
        # comes after the key was handled.
        check(not frame_rate_shown(three_d), "the frame rate shows without the debug option")
        driver.key("ctrl+d")

        # Tab cycles 3D, 2D, both, and back to 3D; the buttons pick the same.
        driver.key("Tab")
        two_d = wait_for_change(driver, three_d, VIEW_STRIP, share=0.3, tolerance=PIXEL_TOLERANCE, timeout=90)
        check(two_d is not None, "Tab did not leave the 3D view")
        two_d = wait_for_still(driver, two_d)
        driver.key("Tab")
        # The 3D half takes a few frames of the software renderer to show.
        both = wait_for_change(driver, two_d, VIEW_STRIP, share=0.02, tolerance=PIXEL_TOLERANCE, timeout=90)
        check(both is not None, "a second Tab did not show both views")
        both = wait_for_still(driver, both)
        driver.key("Tab")
        wait_for_like(driver, three_d, VIEW_STRIP, "three Tabs did not return to the 3D view")
        driver.screenshot("after_three_tabs")
        for name, like in (("2D", two_d), ("3D & 2D", both)):
            driver.click(*VIEW_BUTTONS[name])
            wait_for_like(driver, like, VIEW_STRIP, "the \"%s\" button does not show what Tab shows" % name)

        driver.click(*VIEW_BUTTONS["3D"])
        back = wait_for_like(driver, three_d, VIEW_STRIP,
                             "the \"3D\" button did not return to the 3D view as it was before Ctrl+D")
        back = wait_for_still(driver, back)
        driver.keep(back, "three_d_after_ctrl_d")
        check(difference_share(region(back, VIEW_STRIP), region(three_d, VIEW_STRIP), PIXEL_TOLERANCE) < 0.02,
              "Ctrl+D changed the 3D view")
        check(not frame_rate_shown(back), "Ctrl+D shows the frame rate without the debug option")

        quit_cleanly(driver, app, "the program")
    except Failure:
        driver.screenshot("failure")
        raise
    finally:
        app.kill()


def debug_option(program, display, artefacts):
    """Started with "-d", Ctrl+D shows the 3D view's frame rate and hides it
    again."""
    home = tempfile.mkdtemp(prefix="shell-debug-")
    driver = Driver(display, artefacts)
    app = Program(program, display, home, os.path.join(artefacts, "debug.log"), ["-d"])
    try:
        window = driver.find_window("Sorbex Crucivel", 30)
        check(window is not None, "the main window did not show")
        driver.focus(window)
        welcome = wait_for_view(driver, app)
        created = wait_for_still(driver, create_project(driver, welcome, "Debug"))
        check(not frame_rate_shown(created), "the frame rate shows before Ctrl+D")
        driver.key("ctrl+d")
        check(driver.wait_for(lambda: frame_rate_shown(driver.screenshot()), 10),
              "Ctrl+D with the debug option did not show the frame rate")
        driver.screenshot("debug_frame_rate")
        driver.key("ctrl+d")
        check(driver.wait_for(lambda: not frame_rate_shown(driver.screenshot()), 10),
              "a second Ctrl+D did not hide the frame rate")
        quit_cleanly(driver, app, "the program started with -d")
    except Failure:
        driver.screenshot("failure")
        raise
    finally:
        app.kill()
        shutil.rmtree(home, ignore_errors=True)


def stale_last_project(program, display, artefacts, references, first_home):
    """A remembered project that names no asset, or an asset of another kind
    (the user's collections): the welcome screen, as on a first start. The
    settings are those the first start saved (in `first_home`), so that only
    the remembered project differs from them."""
    saved = os.path.join(first_home, ".local", "share", "Quorvane", "Sorbex Crucivel", "userSettings.json")
    check(os.path.isfile(saved), "the first start saved no settings")
    with open(saved) as handle:
        first_settings = json.load(handle)
    for tag, remembered in (("missing", "project%3A00000000-0000-0000-0000-000000000000"),
                            ("collection", "collection%3A%2F%2Fcrucivellibrary")):
        home = tempfile.mkdtemp(prefix="shell-stale-")
        try:
            data = os.path.join(home, ".local", "share", "Quorvane", "Sorbex Crucivel")
            os.makedirs(data)
            settings = copy.deepcopy(first_settings)
            settings["CrucivelObject"]["Fields"]["lastOpenedProjectId"] = {"className": "QByteArray",
                                                                           "value": remembered}
            with open(os.path.join(data, "userSettings.json"), "w") as handle:
                json.dump(settings, handle)
            driver = Driver(display, artefacts)
            app = Program(program, display, home, os.path.join(artefacts, "stale_%s.log" % tag))
            try:
                window = driver.find_window("Sorbex Crucivel", 30)
                check(window is not None, "the main window did not show")
                driver.focus(window)
                wait_for_view(driver, app)
                driver.keep(references.wait_match(driver, "welcome"), "stale_" + tag)
                check_no_qml_warnings(app.text())
            except Failure:
                driver.screenshot("failure")
                raise
            finally:
                app.kill()
        finally:
            shutil.rmtree(home, ignore_errors=True)


def foreign_library(home):
    """A library written by another program; its folder."""
    data = os.path.join(home, ".local", "share", "Quorvane", "Sorbex Crucivel")
    os.makedirs(data)
    with open(os.path.join(data, "crucivelDatabase.json"), "w") as handle:
        json.dump({"SomethingElse": {"Fields": {}}}, handle)
    return data


@contextlib.contextmanager
def fail_safe_window(program, display, artefacts, name):
    """The program started on a foreign library in a fresh home, its fail-safe
    window shown: the library's folder, the driver, the program and the
    window's geometry. The log may hold no QML warning when the block ends."""
    home = tempfile.mkdtemp(prefix="shell-%s-" % name)
    try:
        data = foreign_library(home)
        driver = Driver(display, artefacts)
        empty = driver.screenshot()
        app = Program(program, display, home, os.path.join(artefacts, name + ".log"))
        try:
            window = driver.find_window("Sorbex Crucivel", 30)
            check(window is not None, "the fail-safe window did not show")
            geometry = driver.geometry(window)
            box = (geometry["X"], geometry["Y"], geometry["X"] + geometry["WIDTH"], geometry["Y"] + geometry["HEIGHT"])
            painted = wait_for_window_painted(driver, window, empty)
            check(painted is not None, "the fail-safe window was not painted")
            wait_for_still(driver, painted, box)
            yield data, driver, app, geometry
            check_no_qml_warnings(app.text())
        except Failure:
            driver.screenshot("failure")
            raise
        finally:
            app.kill()
    finally:
        shutil.rmtree(home, ignore_errors=True)


def fail_safe(program, display, artefacts, references):
    with fail_safe_window(program, display, artefacts, "fail_safe") as (data, driver, app, geometry):
        check((geometry.get("WIDTH"), geometry.get("HEIGHT")) == (600, 250),
              "the fail-safe window is %sx%s" % (geometry.get("WIDTH"), geometry.get("HEIGHT")))
        shot = references.wait_match(driver, "fail_safe", (geometry["X"], geometry["Y"], geometry["X"] + 600,
                                                           geometry["Y"] + 250))
        driver.keep(shot, "fail_safe")
        # "Close" ends the program and leaves the library as it was.
        driver.click(geometry["X"] + 600 - 20 - 30, geometry["Y"] + 250 - 20 - 15)
        check(app.wait(30) is not None, "\"Close\" did not end the program")
        check(os.listdir(data).count("crucivelDatabase.json") == 1, "\"Close\" changed the library")


def backup_and_restart(program, display, artefacts):
    """"Backup & Restart" keeps the foreign library aside and opens the main
    window on a fresh one, where a project can be made."""
    with fail_safe_window(program, display, artefacts, "backup") as (data, driver, app, geometry):
        driver.click(geometry["X"] + 410, geometry["Y"] + 210)

        def main_window():
            found = driver.find_window("Sorbex Crucivel", 0.1)
            size = driver.geometry(found) if found else {}
            return found if (size.get("WIDTH"), size.get("HEIGHT")) == (WINDOW_W, WINDOW_H) else None
        window = driver.wait_for(main_window, 30)
        check(window is not None, "no main window after \"Backup & Restart\"")
        backups = [name for name in os.listdir(data) if name.startswith("crucivelDatabase.json.bak.")]
        check(len(backups) == 1, "the foreign library was not kept aside: %s" % os.listdir(data))
        with open(os.path.join(data, backups[0])) as handle:
            check("SomethingElse" in handle.read(), "the backup is not the foreign library")
        driver.focus(window)
        welcome = wait_for_view(driver, app)
        driver.keep(welcome, "restarted")
        wait_for_still(driver, create_project(driver, welcome, "Fresh"))
        quit_from_file_menu(driver, app, "the restarted program")


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    program, reference_folder, artefacts = sys.argv[1:]
    references = References(reference_folder, os.environ.get("TEV_E2E_UPDATE_REFERENCES") == "1")

    def run():
        display = Display()
        home = tempfile.mkdtemp(prefix="shell-home-")
        try:
            first_start(program, display, home, artefacts, references)
            debug_option(program, display, artefacts)
            stale_last_project(program, display, artefacts, references, home)
            fail_safe(program, display, artefacts, references)
            backup_and_restart(program, display, artefacts)
            return 0
        finally:
            display.close()
            shutil.rmtree(home, ignore_errors=True)
    return run_test(run, artefacts, "the program's logs")

if __name__ == "__main__":
    sys.exit(main())
