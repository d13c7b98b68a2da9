#!/usr/bin/env python3
"""The main window as a user meets it, on the real program in a private X
display driven with X input events only: the welcome screen of a first start
and of a start whose remembered project is gone or is no project,
the four labs (Create first) against reference screenshots, what a lab change
keeps of the left panel and the line it logs, the Tab key and the "3D", "2D",
"3D & 2D" buttons, Ctrl+D with and without the debug option, a first start's
log without errors or repeated warnings, and the fail-safe window
of a library written by another program: "Close" leaves it, "Backup &
Restart" keeps it aside and opens the main window. No QML warning may reach
the log.

Usage: shell_test.py <program> <references folder> <artefacts folder>
Set TEV_E2E_UPDATE_REFERENCES=1 to write the reference screenshots instead.
"""
import contextlib
import copy
import http.server
import json
import os
import shutil
import sys
import tempfile

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11driver import Display, Driver, difference_share  # noqa: E402
from program import (BAR_W, FILE_MENU, HEADER_H, LAB_TABS, PANEL_W, VIEW_BUTTONS, VIEW_LEFT,  # noqa: E402
                     VIEW_RIGHT, WINDOW_H, WINDOW_W, Failure, Program, check, check_no_qml_warnings, local_http_server,
                     mean_colour, new_project, quit_from_file_menu, region, run_test, wait_for_still, wait_for_view)
from responsiveness import wait_until_quiet  # noqa: E402

# Per pixel, the largest channel difference taken as equal, and the share of
# other pixels a screenshot may hold against its reference.
PIXEL_TOLERANCE = 24
DIFFERING_SHARE = 0.01
# Below this share of one core for a second, the program is taken as idle.
QUIET_SHARE = 0.2
LEFT_BUTTON_X = BAR_W // 2
PANEL_COLOUR = (0x26, 0x28, 0x2c)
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

    def match(self, shot, name, box=(0, 0, WINDOW_W, WINDOW_H)):
        image = shot.crop(box).convert("RGB")
        path = os.path.join(self.folder, name + ".png")
        if self.update:
            image.save(path)
            return
        check(os.path.exists(path), "no reference " + path)
        with Image.open(path) as reference:
            check(reference.size == image.size, "%s: %s against a reference of %s" % (name, image.size,
                                                                                      reference.size))
            share = difference_share(image, reference, PIXEL_TOLERANCE)
        check(share <= DIFFERING_SHARE, "%s differs from its reference in %.2f %% of its pixels" % (name,
                                                                                                   100 * share))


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


# The release notes of this very release, as the changelog service sends them:
# the update check of a first start finds nothing newer.
RELEASE_NOTES = b"""<?xml version="1.0" encoding="UTF-8"?>
<newsdb version="2"><news type="info"><textDoc><title>
<group title="2.1.0"><group title="New features"><list><text>Colour variations</text></list></group></group>
</title></textDoc></news></newsdb>
"""


@contextlib.contextmanager
def changelog_service(home):
    """A changelog service on 127.0.0.1 for the program of that home, whose
    application settings name it (in the group of the program's version and
    at the top, whichever the settings read)."""
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            found = self.path == "/sorbex-crucivel/newsdb-en_US-v2.xml"
            self.send_response(200 if found else 404)
            self.send_header("Content-Type", "application/xml")
            self.send_header("Content-Length", str(len(RELEASE_NOTES) if found else 0))
            self.end_headers()
            if found:
                self.wfile.write(RELEASE_NOTES)

        def log_message(self, *args):
            pass

    settings = "[2_x]\nonlineServices\\changelogHost=%s\n\n[onlineServices]\nchangelogHost=%s\n"
    with local_http_server(Handler, home, settings):
        yield


def check_first_start_log(log_text):
    """What a first start writes: no error (it has no settings file yet,
    which is no error either), no warning twice, and this release's
    version."""
    lines = log_text.splitlines()
    errors = [line for line in lines if line.startswith("[ERROR]")]
    check(not errors, "error lines in the log of a first start:\n" + "\n".join(errors[:10]))
    seen = {}
    for line in lines:
        if line.startswith("[WARNING]"):
            seen[line] = seen.get(line, 0) + 1
    repeated = ["%d x %s" % (count, line) for line, count in seen.items() if count > 1]
    check(not repeated, "warnings repeated in the log of a first start:\n" + "\n".join(repeated[:10]))
    check("[INFO][RuntimeInfo]softwareVersion: 2.1.0" in lines, "the version 2.1.0 is not in the log")
    check("[INFO][RuntimeInfo]softwareVersionName: Sorbex Crucivel-2.1.0-rc.2" in lines,
          "the version name Sorbex Crucivel-2.1.0-rc.2 is not in the log")


def drawn(shot):
    """Whether anything but the display's black shows: a window mapped but not
    yet drawn leaves it black."""
    return any(high > 0 for _, high in shot.convert("RGB").getextrema())


def settle(driver, app):
    """The screen once the program is quiet (the view has converged and
    the window has drawn its last change) and the screen has stopped
    changing. A program starved of processors also uses little of them: the
    window must have been drawn as well."""
    check(wait_until_quiet(app.process.pid, QUIET_SHARE, 120), "the program did not get quiet")
    check(driver.wait_for(lambda: drawn(driver.screenshot()), 120), "the window was never drawn")
    return wait_for_still(driver, driver.screenshot())


def change_lab(driver, app, name, before_log):
    driver.click(*LAB_TABS[name])
    check(driver.wait_for(lambda: len(app.text()) > before_log and "to lab \"%s\"" % name in app.text()[before_log:],
                          10), "no lab change to %s was logged" % name)
    return settle(driver, app)


def first_start(program, display, home, artefacts, references):
    with changelog_service(home):
        first_start_session(program, display, home, artefacts, references)


def first_start_session(program, display, home, artefacts, references):
    driver = Driver(display, artefacts)
    app = Program(program, display, home, os.path.join(artefacts, "first_start.log"),
                  environment={"no_proxy": "127.0.0.1", "NO_PROXY": "127.0.0.1"})
    try:
        window = driver.find_window("Sorbex Crucivel", 30)
        check(window is not None, "the main window did not show")
        driver.focus(window)
        wait_for_view(driver, app)
        references.match(settle(driver, app), "welcome")
        driver.screenshot("welcome")

        new_project(driver, "Walls")
        create = settle(driver, app)
        driver.screenshot("create")
        references.match(create, "lab_create")
        check(left_panel_open(create), "the left bar did not open its first panel")

        # FILTERS open in Create; Explore has none: the panel closes.
        driver.click(LEFT_BUTTON_X, HEADER_H + 6 + 18 + 40)
        check(driver.wait_for(lambda: left_panel_open(driver.screenshot()), 5), "FILTERS did not open")
        explore = change_lab(driver, app, "Explore", len(app.text()))
        driver.screenshot("explore")
        check("Changing from lab \"Create\" (number 1) to lab \"Explore\" (number 0)" in app.text(),
              "the lab change line is not in the log")
        check(not left_panel_open(explore), "FILTERS stayed open in Explore")
        references.match(explore, "lab_explore")

        # RESOURCES open in Explore stays open in Create.
        driver.click(LEFT_BUTTON_X, HEADER_H + 6 + 18)
        check(driver.wait_for(lambda: left_panel_open(driver.screenshot()), 5), "RESOURCES did not open")
        create_again = change_lab(driver, app, "Create", len(app.text()))
        check(left_panel_open(create_again), "RESOURCES closed on the way to Create")

        for name in ("Devazir", "Manage"):
            shot = change_lab(driver, app, name, len(app.text()))
            driver.screenshot(name.lower())
            references.match(shot, "lab_" + name.lower())
        change_lab(driver, app, "Create", len(app.text()))

        # Tab cycles 3D, 2D, both, and back to 3D; the buttons pick the same.
        three_d = settle(driver, app)
        phases = []
        for _ in range(2):
            driver.key("Tab")
            phases.append(settle(driver, app))
        # Back to the 3D view: its next frame, at the full width, comes when
        # the view has rendered it.
        driver.key("Tab")
        phases.append(driver.wait_for(
            lambda: (lambda shot: shot if difference_share(region(shot, VIEW_STRIP), region(three_d, VIEW_STRIP),
                                                           PIXEL_TOLERANCE) < 0.02 else None)(driver.screenshot()),
            10) or driver.screenshot())
        driver.screenshot("after_three_tabs")
        check(difference_share(region(phases[0], VIEW_STRIP), region(three_d, VIEW_STRIP), PIXEL_TOLERANCE) > 0.3,
              "Tab did not leave the 3D view")
        check(difference_share(region(phases[2], VIEW_STRIP), region(three_d, VIEW_STRIP), PIXEL_TOLERANCE) < 0.02,
              "three Tabs did not return to the 3D view")
        for name, index in (("2D", 0), ("3D & 2D", 1)):
            driver.click(*VIEW_BUTTONS[name])
            shot = settle(driver, app)
            check(difference_share(region(shot, VIEW_STRIP), region(phases[index], VIEW_STRIP), PIXEL_TOLERANCE)
                  < 0.02, "the \"%s\" button does not show what Tab shows" % name)

        # The "3D" button returns to the 3D view; Ctrl+D without the debug
        # option changes nothing, nor shows the frame rate.
        driver.click(*VIEW_BUTTONS["3D"])
        before = settle(driver, app)
        check(difference_share(region(before, VIEW_STRIP), region(three_d, VIEW_STRIP), PIXEL_TOLERANCE) < 0.02,
              "the \"3D\" button did not return to the 3D view")
        driver.key("ctrl+d")
        after = settle(driver, app)
        check(difference_share(region(after, VIEW_STRIP), region(before, VIEW_STRIP), PIXEL_TOLERANCE) < 0.02,
              "Ctrl+D changed the 3D view")
        check(not frame_rate_shown(before) and not frame_rate_shown(after),
              "the frame rate shows without the debug option")

        bug_report_over_a_closed_menu(driver, settle(driver, app))

        quit_cleanly(driver, app, "the program")
        check_first_start_log(app.text())
    except Failure:
        driver.screenshot("failure")
        raise
    finally:
        app.kill()


# The File menu as it opens under its button, and its "Report a bug…" item.
FILE_MENU_BOX = (0, HEADER_H, 170, 350)
REPORT_BUG_ITEM = (40, 246)
BUG_REPORT_TITLE = "Bug Report"


def bug_report_over_a_closed_menu(driver, before):
    """File > "Report a bug…" shows its dialog over a window whose menu has
    closed: the dialog's own event loop once ran inside the item's handler,
    and the menu stayed drawn open behind it until the dialog went."""
    driver.click(*FILE_MENU)
    check(driver.wait_for(lambda: difference_share(region(driver.screenshot(), FILE_MENU_BOX),
                                                   region(before, FILE_MENU_BOX), PIXEL_TOLERANCE) > 0.3, 10),
          "the File menu did not open")
    driver.click(*REPORT_BUG_ITEM)
    dialog = driver.find_window(BUG_REPORT_TITLE, 30)
    check(dialog is not None, "Report a bug… showed no dialog")
    closed = driver.wait_for(lambda: difference_share(region(driver.screenshot(), FILE_MENU_BOX),
                                                      region(before, FILE_MENU_BOX), PIXEL_TOLERANCE) < 0.02, 10)
    driver.screenshot("bug_report")
    check(closed, "the File menu stays drawn open behind the bug report dialog")
    driver.focus(dialog)
    driver.key("Escape")
    check(driver.wait_for(lambda: driver.find_window(BUG_REPORT_TITLE, 0.1) is None, 10),
          "the bug report dialog did not close on Escape")
    driver.focus(driver.find_window("Sorbex Crucivel", 10))


def debug_option(program, display, artefacts):
    """Started with "-d", Ctrl+D shows the 3D view's frame rate and the debug
    window, and hides them again."""
    home = tempfile.mkdtemp(prefix="shell-debug-")
    driver = Driver(display, artefacts)
    app = Program(program, display, home, os.path.join(artefacts, "debug.log"), ["-d"])
    try:
        window = driver.find_window("Sorbex Crucivel", 30)
        check(window is not None, "the main window did not show")
        driver.focus(window)
        wait_for_view(driver, app)
        new_project(driver, "Debug")
        check(not frame_rate_shown(settle(driver, app)), "the frame rate shows before Ctrl+D")
        driver.key("ctrl+d")
        check(driver.wait_for(lambda: frame_rate_shown(driver.screenshot()), 10),
              "Ctrl+D with the debug option did not show the frame rate")
        check(driver.find_window("^Debug$", 10) is not None, "Ctrl+D with the debug option did not show the debug window")
        driver.screenshot("debug_frame_rate")
        driver.key("ctrl+d")
        check(driver.wait_for(lambda: not frame_rate_shown(driver.screenshot()), 10),
              "a second Ctrl+D did not hide the frame rate")
        check(driver.wait_for(lambda: not driver.xdotool("search", "--onlyvisible", "--name", "^Debug$"), 10),
              "a second Ctrl+D left the debug window open")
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
                shot = settle(driver, app)
                driver.screenshot("stale_" + tag)
                references.match(shot, "welcome")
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
        app = Program(program, display, home, os.path.join(artefacts, name + ".log"))
        try:
            window = driver.find_window("Sorbex Crucivel", 30)
            check(window is not None, "the fail-safe window did not show")
            settle(driver, app)
            yield data, driver, app, driver.geometry(window)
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
        shot = driver.screenshot("fail_safe")
        references.match(shot, "fail_safe", (geometry["X"], geometry["Y"], geometry["X"] + 600,
                                             geometry["Y"] + 250))
        # "Close" ends the program and leaves the library as it was.
        driver.click(geometry["X"] + 600 - 20 - 30, geometry["Y"] + 250 - 20 - 15)
        check(app.wait(120, "the program, after \"Close\",") is not None, "\"Close\" did not end the program")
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
        wait_for_view(driver, app)
        driver.screenshot("restarted")
        new_project(driver, "Fresh")
        settle(driver, app)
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
