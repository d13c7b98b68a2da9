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
- log_folder_of_another_user: File > Export log into a folder of another
  user's that anybody may change (a 0777 folder of "nobody"): the copy is
  refused in the words of the writer every export goes through, the window
  says so, and nothing is written there.
- export_folder_selected: EXPORT's folder dialog, a folder entered with a
  double click and a subfolder of it selected in the list with one click,
  then Choose: the photograph's material is exported into that subfolder
  (named with a space and a "#", which a file URL escapes), not into the
  folder the dialog showed; chosen again with nothing selected, the folder
  the dialog shows is taken.
No QML warning may reach the log. Every step leaves a screenshot in the
artefacts folder, kept when the test fails.

Usage: file_dialogs_test.py <program> <photograph> <artefacts folder> <case>
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11driver import Display, Driver  # noqa: E402
from program import (EXPORT_BUTTON_Y, FILE_MENU, FOLDER_FIELD_Y, PANEL_W, QUIT_BOX, RIGHT_PANEL_X, Failure, Program,  # noqa: E402
                     check, check_no_qml_warnings, error_message_shown, quit_from_file_menu, run_test,
                     start_new_project,
                     wait_for_change, wait_for_still, wait_for_window_painted)
from panels import IMPORT_BUTTON, SPHERE_BOX, Window, expected_state_warnings, open_export_panel  # noqa: E402
from ui_fuzz import EXPORT_LOG_TITLE, FILE_ITEMS  # noqa: E402


def log_copies(folder):
    return sorted(name for name in os.listdir(folder) if name.startswith("Log_") and name.endswith(".txt"))


def settled_dialog(driver, title, before, what):
    """The box of the dialog of `title` and its screenshot once painted
    over `before` and still."""
    dialog = driver.find_window(title, 30)
    check(dialog is not None, "%s dialog did not show" % what)
    geometry = driver.geometry(dialog)
    box = (geometry["X"], geometry["Y"], geometry["X"] + geometry["WIDTH"], geometry["Y"] + geometry["HEIGHT"])
    painted = wait_for_window_painted(driver, dialog, before)
    check(painted is not None, "%s dialog was not painted" % what)
    return box, wait_for_still(driver, painted, box)


def export_log_typed(driver, main, folder):
    """File > Export log with `folder` typed into its dialog while it is not
    the active window, then Return; the dialog closed."""
    closed = driver.screenshot()
    driver.click(*FILE_MENU)
    check(wait_for_change(driver, closed, QUIT_BOX, share=0.02) is not None, "the File menu did not open")
    driver.click(*FILE_ITEMS["export_log"])
    box, shown = settled_dialog(driver, EXPORT_LOG_TITLE, closed, "Export log's")
    driver.keep(shown, "dialog")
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


def log_folder_typed_inactive(driver, app, main):
    """The log's folder dialog takes the folder typed into it, not the first
    folder of its path nor its own folder."""
    start_new_project(driver, app, "Typed paths", kept=None)
    folder = os.path.join(app.home, "logs", "kept")
    os.makedirs(folder)
    export_log_typed(driver, main, folder)
    copied = driver.wait_for(lambda: log_copies(folder) or log_copies(app.home), 20)
    driver.keep(driver.screenshot(), "exported")
    check(copied, "the log was copied nowhere: %s" % [line for line in app.text().splitlines()
                                                      if "export the log" in line])
    check(not log_copies(app.home), "the log was copied into the folder the dialog opened in, %s, not into %s typed"
          % (app.home, folder))


def log_folder_of_another_user(driver, app, main):
    """The log is not copied into a folder another user can change: refused
    in words, and the window shows them."""
    if os.geteuid() != 0:
        raise Failure("the case needs root to give a folder to the user nobody")
    start_new_project(driver, app, "Their folder", kept=None)
    folder = os.path.join(app.home, "theirs")
    os.makedirs(folder)
    os.chown(folder, 65534, 65534)
    os.chmod(folder, 0o777)
    export_log_typed(driver, main, folder)
    refusal = "The log was not exported: Refusing to write '%s/Log_" % folder
    refused = driver.wait_for(lambda: refusal in app.text(), 20)
    check(refused, "no refusal in the log: %s" % [line for line in app.text().splitlines() if "log" in line.lower()])
    check("another user can change the folder '%s'" % folder in app.text(),
          "the refusal does not name the folder another user can change")
    shown = driver.wait_for(lambda: error_message_shown(driver.screenshot()), 20)
    check(shown is not None, "the window showed no error message")
    driver.keep(shown, "refused")
    check(not os.listdir(folder), "the log was written into the folder of another user: %s" % os.listdir(folder))


# EXPORT's folder dialog: its title, and the "…" button at the Folder
# field's right that opens it. In the dialog, from its top left, the middle
# of its list's first row; from its bottom right, its Choose button and its
# Directory field.
EXPORT_FOLDER_TITLE = "Please select the export folder"
EXPORT_BROWSE_BUTTON = (RIGHT_PANEL_X + PANEL_W - 60, FOLDER_FIELD_Y)
DIALOG_FIRST_ROW = (160, 73)
DIALOG_ROW_STEP = 19
DIALOG_CHOOSE = (58, 58)
DIALOG_NAME_FIELD = (350, 58)


def dialog_places(box):
    """The dialog's "Look in" box, which changes only as the dialog enters a
    folder, and its Directory field, which a selection fills, as boxes."""
    look_in = (box[0] + 100, box[1] + 12, box[0] + 450, box[1] + 34)
    name_field = (box[2] - DIALOG_NAME_FIELD[0] - 150, box[3] - DIALOG_NAME_FIELD[1] - 10,
                  box[2] - DIALOG_NAME_FIELD[0] + 150, box[3] - DIALOG_NAME_FIELD[1] + 10)
    return look_in, name_field


def enter_row(driver, box, shown, row, what):
    """The folder of the dialog's list row (0 the first) entered with a
    double click; the dialog's screenshot once it shows that folder."""
    look_in, _ = dialog_places(box)
    driver.click(box[0] + DIALOG_FIRST_ROW[0], box[1] + DIALOG_FIRST_ROW[1] + row * DIALOG_ROW_STEP, repeat=2)
    entered = wait_for_change(driver, shown, look_in, share=0.01)
    check(entered is not None, "a double click on the dialog's row did not enter %s" % what)
    entered = wait_for_still(driver, entered, box)
    driver.keep(entered, what + "_entered")
    return entered


def choose_export_folder(driver, main, before, pick):
    """EXPORT's folder dialog opened from its "…" button; `pick` is given
    the dialog's box and settled screenshot, then Choose is clicked: done
    once the dialog has closed."""
    driver.click(*EXPORT_BROWSE_BUTTON)
    box, shown = settled_dialog(driver, EXPORT_FOLDER_TITLE, before, "EXPORT's folder")
    pick(box, shown)
    driver.click(box[2] - DIALOG_CHOOSE[0], box[3] - DIALOG_CHOOSE[1])
    check(driver.wait_for(lambda: driver.find_window(EXPORT_FOLDER_TITLE, 0.1) is None, 20),
          "EXPORT's folder dialog stayed open after Choose")
    driver.focus(main)


def export_into(driver, app, folder, what):
    """EXPORT's Export clicked: its end in the log, exported or refused, is
    the export into the folder, which holds files then."""
    logged = len(app.text().splitlines())
    driver.click(RIGHT_PANEL_X + PANEL_W // 2, EXPORT_BUTTON_Y)

    def ended():
        return [line for line in app.text().splitlines()[logged:] if "exportImages(): " in line]
    outcome = driver.wait_for(ended, 300)
    driver.keep(driver.screenshot(), "exported_" + what)
    check(outcome, "the export did not end: %s" % app.text().splitlines()[-3:])
    check("file(s) exported" in outcome[0] and os.listdir(folder),
          "the export into the %s %s wrote nothing there: %s" % (what, folder, outcome[0]))


def export_folder_selected(driver, app, main):
    """EXPORT's folder dialog gives the folder selected in its list, not the
    one it shows, and the one it shows when nothing is selected."""
    created = start_new_project(driver, app, "Chosen folders", kept=None)
    window = Window(driver, app, created)
    window.choose_file(IMPORT_BUTTON, app.photograph)
    window.wait_for_change(created, SPHERE_BOX, "the photograph's material did not show", 0.5, 60)
    window.wait_for_steady(SPHERE_BOX)
    # The home holds no other folder the dialog lists: "exports" is its
    # first row, and "chosen #1" that of "exports", before "other".
    exports = os.path.join(app.home, "exports")
    chosen = os.path.join(exports, "chosen #1")
    os.makedirs(chosen)
    os.makedirs(os.path.join(exports, "other"))
    panel = open_export_panel(driver, window)
    driver.keep(panel, "export_panel")

    def subfolder_selected(box, shown):
        entered = enter_row(driver, box, shown, 0, "exports")
        _, name_field = dialog_places(box)
        driver.click(box[0] + DIALOG_FIRST_ROW[0], box[1] + DIALOG_FIRST_ROW[1])
        # The selected folder's name fills the Directory field.
        selected = wait_for_change(driver, entered, name_field, share=0.01)
        check(selected is not None, "one click on the first row selected nothing")
        driver.keep(wait_for_still(driver, selected, box), "subfolder_selected")
    choose_export_folder(driver, main, panel, subfolder_selected)
    export_into(driver, app, chosen, "selected")
    check(sorted(os.listdir(exports)) == ["chosen #1", "other"],
          "the export into the selected \"chosen #1\" wrote into %s too: %s" % (exports, sorted(os.listdir(exports))))

    # Entered, with nothing selected, the folder the dialog shows is chosen.
    other = os.path.join(exports, "other")

    def entered_alone(box, shown):
        # The dialog opens where it was left, in "exports"; "other" is its
        # second row.
        enter_row(driver, box, shown, 1, "other")
    before = wait_for_still(driver, driver.screenshot())
    choose_export_folder(driver, main, before, entered_alone)
    export_into(driver, app, other, "entered")


CASES = {"log_folder_typed_inactive": log_folder_typed_inactive, "log_folder_of_another_user": log_folder_of_another_user,
         "export_folder_selected": export_folder_selected}


def run(program, photograph, artefacts, case):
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
        app.photograph = photograph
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
    if len(sys.argv) != 5 or sys.argv[4] not in CASES:
        print(__doc__)
        return 2
    program, photograph, artefacts, case = sys.argv[1:]
    artefacts = os.path.abspath(artefacts)
    return run_test(lambda: run(program, photograph, artefacts, case), artefacts, "the program's log")


if __name__ == "__main__":
    sys.exit(main())
