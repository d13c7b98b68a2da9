#!/usr/bin/env python3
"""The program keeps the user's work: the real program in a private X
display, driven with X input events only, checked on the screen's pixels and
on the files it writes.

- A photograph's three-layer stack in a new project, never saved: File > Quit
  asks "Save", "Discard" or "Cancel". Cancel keeps the program and the stack;
  Discard quits and writes nothing into "createdMaterials".
- The same again, answered with Save: the program quits once the stack is
  written into "createdMaterials" and into the user's library; started again,
  RESOURCES shows it and a double click opens its layers.
- A SIGTERM with an unsaved stack (of another photograph): the program ends
  as Quit does (code 0, without the question) and the stack is in
  "createdMaterials" and in the library.
No QML warning may reach the log. Every step leaves a screenshot in the
artefacts folder, kept when the test fails.

Usage: keep_work_test.py <program> <photograph> <other photograph> <artefacts folder>
"""
import os
import shutil
import signal
import sys
import tempfile


sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11driver import Display, Driver, difference_share  # noqa: E402
from program import (Failure, Program, check, check_no_qml_warnings, new_project, region, run_test,  # noqa: E402
                     wait_for_change, wait_for_still, wait_for_view, wait_for_welcome_closed, quit_from_file_menu,
                     question_shown, FILE_MENU, QUESTION_BOX, QUESTION_CANCEL, QUESTION_DISCARD, QUESTION_SAVE,
                     QUIT_BOX, QUIT_ITEM)
from panels import (FIRST_CELL, FIRST_PICTURE, LAYER_ROWS, import_photograph, in_library,  # noqa: E402
                    saved_stacks)


def ask_to_quit(driver, app):
    """File > Quit; the screenshot once the question shows."""
    closed = driver.screenshot()
    driver.click(*FILE_MENU)
    check(wait_for_change(driver, closed, QUIT_BOX, share=0.02) is not None, "the File menu did not open")
    driver.click(*QUIT_ITEM)
    def asked():
        shot = driver.screenshot()
        return shot if question_shown(shot) else None
    question = driver.wait_for(asked, 20)
    check(question is not None, "Quit with an unsaved stack asked nothing")
    check(app.process.poll() is None, "the program ended without asking")
    return wait_for_still(driver, question, QUESTION_BOX)


def start(driver, program, display, home, artefacts, name):
    app = Program(program, display, home, os.path.join(artefacts, name + ".log"))
    window = driver.find_window("Sorbex Crucivel", 30)
    check(window is not None, "the main window did not show (%s)" % name)
    driver.focus(window)
    wait_for_view(driver, app)
    return app


def new_stack(driver, photograph, name):
    """A new project from the welcome screen of a first start, and the
    photograph's stack in it."""
    welcome = driver.screenshot()
    new_project(driver, name)
    created = wait_for_welcome_closed(driver, welcome)
    check(created is not None, "the welcome screen did not close")
    return import_photograph(driver, photograph, wait_for_still(driver, created))


def run(program, photograph, other_photograph, artefacts):
    display = Display()
    home = tempfile.mkdtemp(prefix="keep-home-")
    app = None
    driver = None
    try:
        driver = Driver(display, artefacts)
        app = start(driver, program, display, home, artefacts, "first")
        driver.keep(new_stack(driver, photograph, "Keep"), "stack")

        # Cancel: the program and its stack stay.
        question = ask_to_quit(driver, app)
        driver.keep(question, "question")
        driver.click(*QUESTION_CANCEL)
        cancelled = wait_for_change(driver, question, QUESTION_BOX, share=0.2)
        check(cancelled is not None and not question_shown(cancelled), "Cancel left the question open")
        check(app.process.poll() is None, "Cancel ended the program")
        driver.keep(cancelled, "cancelled")

        # Discard: the program ends and writes no stack.
        driver.keep(ask_to_quit(driver, app), "question_again")
        driver.click(*QUESTION_DISCARD)
        code = app.wait(120)
        check(code == 0, "Discard did not quit cleanly (%s)" % code)
        check(saved_stacks(home) == [], "Discard wrote %s" % saved_stacks(home))
        check_no_qml_warnings(app.text())

        # Save: the stack is written, joins the library, and the program ends.
        app = start(driver, program, display, home, artefacts, "second")
        empty_library = wait_for_still(driver, driver.screenshot("second_start"))
        stack = import_photograph(driver, photograph, empty_library)
        driver.keep(stack, "second_stack")
        driver.keep(ask_to_quit(driver, app), "question_save")
        driver.click(*QUESTION_SAVE)
        code = app.wait(120)
        check(code == 0, "Save did not quit cleanly (%s)" % code)
        stacks = saved_stacks(home)
        check(len(stacks) == 1, "Save wrote %s" % stacks)
        check(in_library(home, artefacts, stacks[0]), "the saved stack is in no collection")
        check_no_qml_warnings(app.text())

        # Found again: RESOURCES shows it, and a double click opens its three
        # layers.
        app = start(driver, program, display, home, artefacts, "third")
        driver.screenshot("third_start")

        # The collection was empty on the second start: the cell is new.
        def listed():
            shot = driver.screenshot()
            # The cell's field is a few levels darker than the panel.
            return shot if difference_share(region(shot, FIRST_PICTURE), region(empty_library, FIRST_PICTURE),
                                            6) > 0.5 else None
        third = driver.wait_for(listed, 30)
        check(third is not None, "RESOURCES does not show the saved stack")
        driver.keep(third, "listed")
        driver.click(*FIRST_CELL, repeat=2)

        def layers_shown():
            shot = driver.screenshot()
            return shot if difference_share(region(shot, LAYER_ROWS), region(third, LAYER_ROWS), 6) > 0.3 else None
        opened = driver.wait_for(layers_shown, 30)
        check(opened is not None, "the saved stack opened without its layers")
        driver.keep(opened, "reopened")

        check_no_qml_warnings(app.text())
        quit_from_file_menu(driver, app)

        # SIGTERM: the project's new unsaved stack is kept without a question.
        # It is made of another photograph: a stack of the same content is
        # the same asset of the library.
        app = start(driver, program, display, home, artefacts, "fourth")
        before = wait_for_still(driver, driver.screenshot("fourth_start"))
        driver.keep(import_photograph(driver, other_photograph, before), "fourth_stack")
        app.process.send_signal(signal.SIGTERM)
        code = app.wait(120)
        check(code == 0, "the SIGTERM did not end the program as Quit does (%s)" % code)
        check("SIGTERM received: the program ends as Quit does" in app.text(), "the SIGTERM was not taken")
        stacks = saved_stacks(home)
        check(len(stacks) == 2, "the SIGTERM left %s" % stacks)
        check(all(in_library(home, artefacts, path) for path in stacks), "a saved stack is in no collection")
        check_no_qml_warnings(app.text())
        return 0
    except Failure:
        if driver:
            driver.screenshot("failure")
        raise
    finally:
        print("load average %.1f, %d processors" % (os.getloadavg()[0], os.cpu_count()))
        if app:
            app.kill()
        display.close()
        shutil.rmtree(home, ignore_errors=True)


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    program, photograph, other_photograph, artefacts = sys.argv[1:]
    return run_test(lambda: run(program, photograph, other_photograph, artefacts), artefacts, "the program's logs")


if __name__ == "__main__":
    sys.exit(main())
