#!/usr/bin/env python3
"""A stack saved on the way out, as the next start shows it: the real program
in a private X display, driven with X input events only, checked on the
screen's pixels and on the files it writes.

- picture_after_quit_save: a photograph's stack saved by File > Quit > Save,
  then, opened again, edited and saved the same way: after each restart
  RESOURCES shows the stack's picture (not its letter), and the thumbnail
  cache holds that one picture, none of the stack as it was before the edit.
- picture_after_sigterm: the same with a SIGTERM as the way out.
- view_right_after_save: a photograph's stack saved with LAYERS' Save, then
  edited and saved over: every screenshot from each click until the view has
  settled shows the sphere of the material, never the empty default one.
No QML warning may reach the log. Every step leaves a screenshot in the
artefacts folder, kept when the test fails.

Usage: saved_stack_test.py <program> <photograph> <artefacts folder> <case>
"""
import glob
import os
import shutil
import signal
import sys
import tempfile
import time
import types

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11driver import Display, Driver, difference_share  # noqa: E402
from program import (Failure, check, check_no_qml_warnings, new_project, quit_from_file_menu, region,  # noqa: E402
                     run_test, wait_for_still, wait_for_welcome_closed, QUESTION_SAVE)
from panels import (FIRST_PICTURE, IMPORT_BUTTON, SPHERE_BOX, Window, data_folder, in_library,  # noqa: E402
                    saved_stacks, thumbnail_rendered)
from keep_work_test import (SAVE_BUTTON, SAVE_NAME_FIELD, ask_to_quit, check_quiet_log, new_stack,  # noqa: E402
                            open_first_stack, select_first_layer, set_normal_intensity, start)


def thumbnails(home):
    return sorted(glob.glob(os.path.join(data_folder(home), "thumbnailCache", "*")))


def leave(driver, app, home, way, name):
    """Ends the program with its unsaved work kept: File > Quit answered with
    Save, or a SIGTERM; the one stack file is there."""
    if way == "quit":
        driver.keep(ask_to_quit(driver, app), name + "_question")
        driver.click(*QUESTION_SAVE)
    else:
        app.process.send_signal(signal.SIGTERM)
    code = app.wait(120, "the %s session, ending," % name)
    check(code == 0, "the %s session did not end cleanly (%s)" % (name, code))
    check_no_qml_warnings(app.text())
    check_quiet_log(app.text(), name)
    stacks = saved_stacks(home)
    check(len(stacks) == 1, "the way out of the %s session left %s" % (name, stacks))
    return stacks[0]


def picture_shown(driver, empty, name):
    """Waits until the first cell of RESOURCES shows a rendered picture;
    `empty` is a screenshot of the library before the stack was saved."""
    def listed():
        shot = driver.screenshot()
        return shot if difference_share(region(shot, FIRST_PICTURE), region(empty, FIRST_PICTURE), 6) > 0.5 else None
    cell = driver.wait_for(listed, 30)
    check(cell is not None, "RESOURCES does not show the saved stack (%s)" % name)
    pictured = driver.wait_for(lambda: (lambda shot: shot if thumbnail_rendered(shot, FIRST_PICTURE) else None)(
        driver.screenshot()), 120)
    driver.keep(pictured or driver.screenshot(), name + "_listed")
    check(pictured is not None, "RESOURCES shows the stack saved on the way out with its letter, not its picture "
          "(%s)" % name)
    return pictured


def in_session(artefacts, case):
    """Runs case(session) on a display and in a home of its own, with a
    driver; the program the case started last (`session.app`, None once it
    ended) is killed at the end, and a failure keeps a screenshot."""
    session = types.SimpleNamespace(display=Display(), home=tempfile.mkdtemp(prefix="saved-stack-home-"),
                                    driver=None, app=None)
    try:
        session.driver = Driver(session.display, artefacts)
        case(session)
        return 0
    except Failure:
        if session.driver:
            session.driver.screenshot("failure")
        raise
    finally:
        print("load average %.1f, %d processors" % (os.getloadavg()[0], os.cpu_count()))
        if session.app:
            session.app.kill()
        session.display.close()
        shutil.rmtree(session.home, ignore_errors=True)


def saved_on_the_way_out(program, photograph, artefacts, way):
    def case(session):
        driver, display, home = session.driver, session.display, session.home
        app = session.app = start(driver, program, display, home, artefacts, "first")
        empty = new_stack(driver, photograph, "Kept")
        driver.keep(wait_for_still(driver, driver.screenshot()), "first_stack")
        stack = leave(driver, app, home, way, "first")
        check(in_library(home, artefacts, stack), "the stack kept on the way out is in no collection")

        # Restarted: its picture; an edit is kept the same way.
        app = session.app = start(driver, program, display, home, artefacts, "second")
        picture_shown(driver, empty, "second")
        first_pictures = thumbnails(home)
        check(len(first_pictures) == 1, "the thumbnail cache holds %s" % first_pictures)
        open_first_stack(driver, empty)
        select_first_layer(driver)
        driver.keep(set_normal_intensity(driver, 0.85), "second_edited")
        check(leave(driver, app, home, way, "second") == stack, "the edit was not kept over the stack")
        check(first_pictures[0] not in thumbnails(home), "the picture of the stack before the edit stays")

        # Restarted again: the picture of the stack as it was saved last, the
        # only one.
        app = session.app = start(driver, program, display, home, artefacts, "third")
        picture_shown(driver, empty, "third")
        pictures = thumbnails(home)
        check(len(pictures) == 1 and pictures != first_pictures,
              "the thumbnail cache holds %d pictures for one stack: %s" % (len(pictures), pictures))
        quit_from_file_menu(driver, app)
        check(thumbnails(home) == pictures, "the end left %s" % thumbnails(home))
        session.app = None
    return in_session(artefacts, case)


def watch_save(driver, window, home, material, empty, name):
    """Clicks LAYERS' Save and watches the sphere from the click until the
    stack is written and the view has settled (alike for three seconds,
    nothing rendering): every screenshot shows `material` there."""
    before = os.path.getmtime(saved_stacks(home)[0]) if saved_stacks(home) else None
    driver.click(*SAVE_BUTTON)
    previous = None
    settled_since = None
    shots = 0
    while True:
        shot = driver.screenshot()
        shots += 1
        away = difference_share(region(shot, SPHERE_BOX), region(material, SPHERE_BOX), 24)
        if away > 0.2:
            driver.keep(shot, name + "_left")
            raise Failure("right after Save (%s) the sphere left the material (%.0f %% of its pixels; %.0f %% like the "
                          "empty material)" % (name, 100 * away, 100 * (1 - difference_share(
                              region(shot, SPHERE_BOX), region(empty, SPHERE_BOX), 16))))
        stacks = saved_stacks(home)
        written = len(stacks) == 1 and (before is None or os.path.getmtime(stacks[0]) > before)
        still = previous is not None and window.idle(shot) and \
            difference_share(region(shot, SPHERE_BOX), region(previous, SPHERE_BOX), 8) < 0.002
        if written and still:
            settled_since = settled_since or time.time()
            if time.time() - settled_since >= 3:
                break
        else:
            settled_since = None
        check(shots < 3000, "the view did not settle after Save (%s)" % name)
        previous = shot
    driver.keep(shot, name)


def view_right_after_save(program, photograph, artefacts):
    def case(session):
        driver, display, home = session.driver, session.display, session.home
        app = session.app = start(driver, program, display, home, artefacts, "program")
        welcome = driver.screenshot()
        new_project(driver, "Saved")
        created = wait_for_welcome_closed(driver, welcome)
        check(created is not None, "the welcome screen did not close")
        created = wait_for_still(driver, created)
        window = Window(driver, app, created)
        window.choose_file(IMPORT_BUTTON, photograph)
        window.wait_for_change(created, SPHERE_BOX, "the photograph's material did not show", 0.5, 60)
        material = window.wait_for_steady(SPHERE_BOX)
        driver.keep(material, "material")
        check(difference_share(region(material, SPHERE_BOX), region(created, SPHERE_BOX), 16) > 0.5,
              "the material looks like the empty one")

        driver.click(*SAVE_NAME_FIELD)
        driver.type("Brick wall")
        watch_save(driver, window, home, material, created, "first_save")
        # Edited and saved over: the same again.
        select_first_layer(driver)
        set_normal_intensity(driver, 0.85)
        edited = window.wait_for_steady(SPHERE_BOX)
        driver.keep(edited, "edited")
        watch_save(driver, window, home, edited, created, "second_save")
        check(in_library(home, artefacts, saved_stacks(home)[0]), "the saved stack is in no collection")
        quit_from_file_menu(driver, app)
        check_no_qml_warnings(app.text())
        session.app = None
    return in_session(artefacts, case)


CASES = {"picture_after_quit_save": lambda *a: saved_on_the_way_out(*a, "quit"),
         "picture_after_sigterm": lambda *a: saved_on_the_way_out(*a, "sigterm"),
         "view_right_after_save": view_right_after_save}


def main():
    if len(sys.argv) != 5 or sys.argv[4] not in CASES:
        print(__doc__)
        return 2
    program, photograph, artefacts, case = sys.argv[1:]
    return run_test(lambda: CASES[case](program, photograph, artefacts), artefacts, "the program's logs")


if __name__ == "__main__":
    sys.exit(main())
