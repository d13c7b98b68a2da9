#!/usr/bin/env python3
"""Files of another user's that cost him no disk, met by the real program in a
private X display: sparse files, a real file's bytes followed by a hole of
gigabytes (as `truncate -s` leaves it). What the window costs for them is
measured against a small file met the same way in the same run, with what
the machine took of the span given back (machine_delay's control).

- drop: a 2 GiB sparse photograph (a real PNG, then the hole) dropped on
  Explore's view is answered within a second of the drop of the PNG alone,
  and all join the user's collection (the library lists them after Quit);
- start: a materials folder whose sub-folder holds a 16 GiB sparse archive:
  the main window shows within two seconds of a start over the same folder
  with a 4 KiB file in its place, at the first start and at a later one (the
  library knows the file then).
No QML warning may reach the log.

Usage: sparse_files_test.py <program> <photograph> <PNG photograph> <artefacts folder>
"""
import json
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11driver import Display, Driver  # noqa: E402
from machine_delay import Span, program_processes  # noqa: E402
from program import (Program, check, check_no_qml_warnings, new_project, quit_from_file_menu,  # noqa: E402
                     run_test, wait_for_change, wait_for_still, wait_for_view, wait_for_welcome_closed,
                     welcome_shown)
from panels import FIRST_PICTURE, data_folder, in_library  # noqa: E402
from keep_work_test import start  # noqa: E402
from viewport_drop_test import change_lab, drop  # noqa: E402

GIB = 1 << 30
# What the window may take of its own for the sparse file beyond the small
# one's: the drop is answered at once, a start is not held.
DROP_BOUND = 1.0
START_BOUND = 2.0
# Only ends a program that never shows its window.
START_HANG_BOUND = 180


def sparse_copy(source, path, size):
    """The source's bytes at `path`, then a hole up to `size` bytes."""
    shutil.copy(source, path)
    os.truncate(path, size)
    check(os.stat(path).st_blocks * 512 < 64 << 20, "%s is not sparse here" % path)


def timed_drop(driver, app, path, what):
    """The seconds the window took to answer the drop of the file on the view,
    and the control's Span over them."""
    span = Span(program_processes(app.process.pid, driver.display))
    began = time.monotonic()
    answer = drop(driver, app, path, "Explore")
    took = time.monotonic() - began
    check(answer.startswith("accepted"), "Explore refused %s (%s)" % (what, answer))
    print("%s: the drop was answered in %.2f s" % (what, took))
    return took, span


def dropped(program, photograph, png, artefacts):
    display = Display()
    home = tempfile.mkdtemp(prefix="sparse-drop-home-")
    folder = tempfile.mkdtemp(prefix="sparse-drop-")
    driver = Driver(display, artefacts)
    app = None
    try:
        small = os.path.join(folder, "wall " + os.path.basename(photograph))
        shutil.copy(photograph, small)
        whole = os.path.join(folder, "whole " + os.path.basename(png))
        shutil.copy(png, whole)
        sparse = os.path.join(folder, "sparse " + os.path.basename(png))
        sparse_copy(png, sparse, 2 * GIB)
        app = start(driver, program, display, home, artefacts, "sparse_drop")
        welcome = driver.screenshot()
        new_project(driver, "Drops")
        check(wait_for_welcome_closed(driver, welcome) is not None, "the welcome screen did not close")
        change_lab(driver, app, "Explore")
        wait_for_view(driver, app, "Explore's 3D view did not show")
        before = wait_for_still(driver, driver.screenshot())

        # The first drop makes the collection's first cell; the second is
        # the control, the PNG whose bytes the sparse file begins with.
        timed_drop(driver, app, small, "the first photograph")
        shown = wait_for_change(driver, before, FIRST_PICTURE, share=0.5, tolerance=8, timeout=60)
        check(shown is not None, "RESOURCES' grid shows no cell for the photograph dropped in Explore")
        wait_for_still(driver, driver.screenshot())
        control, _ = timed_drop(driver, app, whole, "the PNG photograph")
        wait_for_still(driver, driver.screenshot())

        took, span = timed_drop(driver, app, sparse, "the 2 GiB sparse photograph")
        ok, text = span.judge(took - control, DROP_BOUND)
        driver.keep(wait_for_still(driver, driver.screenshot()), "sparse_dropped")
        print("the sparse photograph's drop beyond the photograph's: " + text)
        check(ok, "the window answered the drop of a 2 GiB sparse photograph late: " + text)

        quit_from_file_menu(driver, app, "the program")
        check_no_qml_warnings(app.text())
        for path in (small, whole, sparse):
            check(in_library(home, artefacts, path), "the library does not list %s dropped in Explore" % path)
        return 0
    finally:
        if app:
            app.kill()
        display.close()
        shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(folder, ignore_errors=True)


def materials_settings(home, materials):
    """The home's settings name `materials` as the starter materials folder."""
    folder = data_folder(home)
    os.makedirs(folder, exist_ok=True)
    document = {"CrucivelObject": {"className": "Tev::Settings::UserSettingsDataObject", "classVersion": 400,
                                   "Fields": {"defaultMaterialsPath": {"className": "QString", "value": materials}}}}
    with open(os.path.join(folder, "userSettings.json"), "w") as handle:
        json.dump(document, handle)


def timed_start(program, display, artefacts, home, name, first):
    """Starts the program, times its main window and quits from the File
    menu (after a new project at a `first` start, whose welcome screen holds
    the window; a later one opens that project); the seconds until the
    window showed and the control's Span over them. The library is read,
    and the starter materials with it, before the window is made."""
    driver = Driver(display, artefacts)
    began = time.monotonic()
    app = Program(program, display, home, os.path.join(artefacts, name + ".log"))
    span = Span(program_processes(app.process.pid, display))
    try:
        window = driver.find_window("Sorbex Crucivel", START_HANG_BOUND)
        took = time.monotonic() - began
        check(window is not None, "%s: no main window" % name)
        print("%s: the main window showed %.2f s after the start" % (name, took))
        driver.focus(window)
        if first:
            welcome = driver.wait_for(lambda: (lambda s: s if welcome_shown(s) else None)(driver.screenshot()), 90)
            check(welcome is not None, "%s: the welcome screen did not show" % name)
            driver.keep(welcome, name)
            new_project(driver, "Walls")
            check(wait_for_welcome_closed(driver, welcome) is not None, "%s: the welcome screen did not close" % name)
        quit_from_file_menu(driver, app, name)
        check_no_qml_warnings(app.text())
        return took, span
    finally:
        app.kill()


def started(program, artefacts):
    display = Display()
    folder = tempfile.mkdtemp(prefix="sparse-start-")
    try:
        took = {}
        spans = {}
        homes = {}
        for kind, size in (("control", 4096), ("sparse", 16 * GIB)):
            materials = os.path.join(folder, kind, "materials")
            os.makedirs(os.path.join(materials, "Shared"))
            archive = os.path.join(materials, "Shared", "shared.vgrar")
            with open(archive, "wb"):
                pass
            os.truncate(archive, size)
            homes[kind] = os.path.join(folder, kind, "home")
            materials_settings(homes[kind], materials)
        for start_number in ("first", "later"):
            for kind in ("control", "sparse"):
                name = "%s_%s_start" % (start_number, kind)
                took[kind], spans[kind] = timed_start(program, display, artefacts, homes[kind], name,
                                                       start_number == "first")
            if start_number == "first":
                # A later start finds the archive known and says nothing of it.
                log = os.path.join(artefacts, "first_sparse_start.log")
                with open(log, errors="replace") as handle:
                    check("shared.vgrar" in handle.read(), "the start did not meet the sparse archive (%s)" % log)
            ok, text = spans["sparse"].judge(took["sparse"] - took["control"], START_BOUND)
            print("the %s start with the 16 GiB sparse archive beyond the control's: %s" % (start_number, text))
            check(ok, "the %s start with a 16 GiB sparse archive held the window: %s" % (start_number, text))
        return 0
    finally:
        display.close()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    program, photograph, png, artefacts = sys.argv[1:5]
    os.makedirs(artefacts, exist_ok=True)
    return run_test(lambda: dropped(program, photograph, png, artefacts) or started(program, artefacts),
                    artefacts=artefacts, what="the program's logs")


if __name__ == "__main__":
    sys.exit(main())
