#!/usr/bin/env python3
"""Data folders of the user's own that another user has a hand in, met by the
real program in a private X display, driven with X input events only:

- backup_of_another_user: the asset backup folder is a link to a folder of
  the user "nobody". The project made in the session, a photograph's stack
  in it, is not backed up there; File > Quit still ends the program with 0,
  the log says why the backup was refused, and the library is saved with the
  project in it.
- stacks_into_another_users_folder: "createdMaterials" is a folder of
  "nobody", then a link to one. A photograph's stack saved from LAYERS is
  refused, and the message at the window's bottom says why, naming the
  folder; nothing is written there, and File > Quit (Discard) ends the
  program with 0.
No QML warning may reach the log. Needs root and the user "nobody" (65534).

Usage: damaged_folders_test.py <program> <photograph> <artefacts folder>
"""
import json
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11driver import Display, Driver  # noqa: E402
from program import (WINDOW_H, WINDOW_W, Failure, check, check_no_qml_warnings, error_message_shown,  # noqa: E402
                     new_project, quit_from_file_menu, run_test, wait_for_welcome_closed)
from panels import data_folder  # noqa: E402
from hostile_start_test import NOBODY  # noqa: E402
from keep_work_test import SAVE_BUTTON, SAVE_NAME_FIELD, new_stack, start  # noqa: E402

# What Qt says when an exception leaves one of its event handlers.
EVENT_LOOP_EXCEPTION = "Qt has caught an exception thrown from an event handler"
NOT_BACKED_UP = "is not backed up: "
CHANGEABLE = "another user can change the folder '%s'"
STACK_REFUSED = "saveTree(): the tree Cork stack is not saved: "
# "The stack could not be saved." alone fits in this width, its box included.
BARE_REFUSAL_W = 320
# The red of an error message at the window's bottom, and a row through the
# message however many lines it has.
ERROR_RED = (0x7a, 0x1f, 0x1f)
MESSAGE_ROW_Y = WINDOW_H - 16 - 8


def folder_of_nobody(prefix):
    """A new folder of the user "nobody" that only he may write."""
    folder = tempfile.mkdtemp(prefix=prefix)
    os.chown(folder, NOBODY, NOBODY)
    os.chmod(folder, 0o755)
    return folder


def message_width(shot):
    """The width of the red message box at the window's bottom."""
    rgb = shot.convert("RGB")
    red = [x for x in range(0, WINDOW_W, 2)
           if max(abs(a - b) for a, b in zip(rgb.getpixel((x, MESSAGE_ROW_Y)), ERROR_RED)) <= 4]
    return red[-1] - red[0] if red else 0


def nothing_in(folder, name):
    check(not os.listdir(folder), "%s: the program wrote %s into %s" % (name, os.listdir(folder), folder))


def backup_of_another_user(program, photograph, display, artefacts):
    name = "backup_of_another_user"
    home = tempfile.mkdtemp(prefix="damaged-backup-")
    theirs = folder_of_nobody("damaged-backup-theirs-")
    try:
        os.makedirs(data_folder(home))
        os.symlink(theirs, os.path.join(data_folder(home), "assetsBackup"))
        driver = Driver(display, artefacts)
        app = start(driver, program, display, home, artefacts, name)
        try:
            # The photograph's image is one the project's backup copies.
            driver.keep(new_stack(driver, photograph, "Walls"), name + "_stack")
            quit_from_file_menu(driver, app, name)
            text = app.text()
        except Failure:
            driver.screenshot(name + "_failure")
            raise
        finally:
            app.kill()
        check(EVENT_LOOP_EXCEPTION not in text, "%s: an exception left the event loop" % name)
        refusals = [line for line in text.splitlines() if NOT_BACKED_UP in line]
        check(refusals and CHANGEABLE % theirs in refusals[0],
              "%s: the log does not say why the project is not backed up: %s" % (name, refusals[:1]))
        check_no_qml_warnings(text)
        with open(os.path.join(data_folder(home), "crucivelDatabase.json"), encoding="utf-8") as handle:
            saved = json.load(handle)
        projects = [asset["Fields"]["name"]["value"] for asset in saved["CrucivelObject"]["Fields"]["assets"]["value"]
                    if asset["className"] == "Tev::Assets::ProjectAsset"]
        check(projects == ["Walls"], "%s: the saved library holds the projects %s" % (name, projects))
        nothing_in(theirs, name)
    finally:
        shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(theirs, ignore_errors=True)


def stacks_into_another_users_folder(program, photograph, display, artefacts):
    for name, linked in (("created_materials_of_nobody", False), ("created_materials_linked", True)):
        home = tempfile.mkdtemp(prefix="damaged-stacks-")
        theirs = folder_of_nobody("damaged-stacks-theirs-")
        try:
            os.makedirs(data_folder(home))
            created = os.path.join(data_folder(home), "createdMaterials")
            if linked:
                os.symlink(theirs, created)
                refused = theirs
            else:
                os.rename(theirs, created)
                theirs = refused = created
            driver = Driver(display, artefacts)
            app = start(driver, program, display, home, artefacts, name)
            try:
                new_stack(driver, photograph, "Cork")
                driver.click(*SAVE_NAME_FIELD)
                driver.type("Cork stack")
                driver.click(*SAVE_BUTTON)
                # The window says in red at its bottom why, the reason the
                # log gives: far wider than the bare refusal.
                shot = driver.wait_for(lambda: error_message_shown(driver.screenshot()), 60)
                check(shot is not None, "%s: the window does not say that the stack was not saved" % name)
                driver.keep(shot, name + "_refusal")
                check(driver.wait_for(lambda: STACK_REFUSED in app.text(), 10),
                      "%s: the log does not say why the stack was not saved" % name)
                told = [line for line in app.text().splitlines() if STACK_REFUSED in line][0]
                check(CHANGEABLE % refused in told, "%s: the refusal said: %s" % (name, told))
                width = message_width(shot)
                check(width > BARE_REFUSAL_W, "%s: the window's message is %d pixels wide, the bare refusal's width"
                      % (name, width))
                quit_from_file_menu(driver, app, name)
                check_no_qml_warnings(app.text())
            except Failure:
                driver.screenshot(name + "_failure")
                raise
            finally:
                app.kill()
            nothing_in(theirs, name)
        finally:
            shutil.rmtree(home, ignore_errors=True)
            shutil.rmtree(theirs, ignore_errors=True)


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    program, photograph, artefacts = sys.argv[1:]
    if os.geteuid() != 0:
        print("damaged_folders_test: needs root, to give folders to the user \"nobody\"; run it as root")
        return 1

    def run():
        display = Display()
        try:
            backup_of_another_user(program, photograph, display, artefacts)
            stacks_into_another_users_folder(program, photograph, display, artefacts)
            return 0
        finally:
            display.close()
    return run_test(run, artefacts, "the program's logs")


if __name__ == "__main__":
    sys.exit(main())
