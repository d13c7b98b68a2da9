#!/usr/bin/env python3
"""The file dialogs of the window's QML, which are Qt's widget dialog here:
the real program in a private X display, driven with X input events only,
checked on the files written and on the program's log.

- log_folder_typed_inactive: File > Export log, a whole path to a folder
  typed into the dialog's name field while the dialog is not the active
  window (the main window took the focus back, and the keys then follow the
  pointer, over the field: the state a loaded machine leaves the dialog in
  when its focus events come late), then Return: the copy of the log is
  written into that folder, and none into the folder the dialog opened in.
No QML warning may reach the log. Every step leaves a screenshot in the
artefacts folder, kept when the test fails.

Usage: file_dialogs_test.py <program> <artefacts folder> <case>
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11driver import Display, Driver  # noqa: E402
from program import (FILE_MENU, QUIT_BOX, Failure, Program, check, check_no_qml_warnings,  # noqa: E402
                     quit_from_file_menu, run_test, start_new_project, wait_for_change, wait_for_still,
                     wait_for_window_painted)
from panels import expected_state_warnings  # noqa: E402
from ui_fuzz import EXPORT_LOG_TITLE, FILE_ITEMS  # noqa: E402


def log_copies(folder):
    return sorted(name for name in os.listdir(folder) if name.startswith("Log_") and name.endswith(".txt"))


def log_folder_typed_inactive(driver, app, main):
    """The log's folder dialog takes the folder typed into it, not the first
    folder of its path nor its own folder."""
    start_new_project(driver, app, "Typed paths", kept=None)
    folder = os.path.join(app.home, "logs", "kept")
    os.makedirs(folder)
    closed = driver.screenshot()
    driver.click(*FILE_MENU)
    check(wait_for_change(driver, closed, QUIT_BOX, share=0.02) is not None, "the File menu did not open")
    driver.click(*FILE_ITEMS["export_log"])
    dialog = driver.find_window(EXPORT_LOG_TITLE, 30)
    check(dialog is not None, "Export log showed no dialog")
    geometry = driver.geometry(dialog)
    box = (geometry["X"], geometry["Y"], geometry["X"] + geometry["WIDTH"], geometry["Y"] + geometry["HEIGHT"])
    painted = wait_for_window_painted(driver, dialog, closed)
    check(painted is not None, "the log's dialog was not painted")
    driver.keep(wait_for_still(driver, painted, box), "dialog")
    # The dialog is the active window as it shows; the main window takes
    # that back, and the keys go to the name field under the pointer.
    driver.focus(main)
    driver.xdotool("mousemove", "--sync", box[0] + (box[2] - box[0]) // 2, box[3] - 58)
    driver.keys_to_pointer()
    driver.type(folder)
    driver.keep(wait_for_still(driver, driver.screenshot(), box), "typed")
    driver.key("Return")
    check(driver.wait_for(lambda: driver.find_window(EXPORT_LOG_TITLE, 0.1) is None, 20),
          "the dialog stayed open with %s typed" % folder)
    driver.focus(main)
    copied = driver.wait_for(lambda: log_copies(folder) or log_copies(app.home), 20)
    driver.keep(driver.screenshot(), "exported")
    check(copied, "the log was copied nowhere: %s" % [line for line in app.text().splitlines()
                                                      if "export the log" in line])
    check(not log_copies(app.home), "the log was copied into the folder the dialog opened in, %s, not into %s typed"
          % (app.home, folder))

CASES = {"log_folder_typed_inactive": log_folder_typed_inactive}


def run(program, artefacts, case):
    display = Display()
    home = tempfile.mkdtemp(prefix="file-dialogs-home-")
    app = None
    driver = None
    # The program's dialogs without a folder of their own open in its working
    # folder: the home, not the build's.
    os.chdir(home)
    try:
        driver = Driver(display, artefacts)
        app = Program(program, display, home, os.path.join(artefacts, "program.log"))
        app.home = home
        main = driver.find_window("Sorbex Crucivel", 30)
        check(main is not None, "the main window did not show")
        driver.focus(main)
        CASES[case](driver, app, main)
        quit_from_file_menu(driver, app)
        check_no_qml_warnings(app.text())
        check(not expected_state_warnings(app.text()), "warnings of expected states: %s"
              % expected_state_warnings(app.text()))
        return 0
    except Failure:
        if driver:
            driver.screenshot("failure")
        raise
    finally:
        if app:
            app.kill()
        display.close()
        os.chdir("/")
        shutil.rmtree(home, ignore_errors=True)


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in CASES:
        print(__doc__)
        return 2
    program, artefacts, case = sys.argv[1:]
    artefacts = os.path.abspath(artefacts)
    return run_test(lambda: run(program, artefacts, case), artefacts, "the program's log")


if __name__ == "__main__":
    sys.exit(main())
