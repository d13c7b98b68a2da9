#!/usr/bin/env python3
"""Quit while an export runs: the real program in a private X display,
driven with X input events only, checked on the screen's pixels, the log and
the files written.

A photograph's stack in a new project, exported from EXPORT as TIFF at 4096
into a new folder; while the export runs, File > Quit asks about the stack
never saved (answered Save), then about the running export: "Cancel",
"Drop it" or "Finish it".
- Finish it: the program ends with 0 once the export has ended, and the
  folder holds every channel of the export, each of 4096.
- Drop it: the program ends with 0, the log says the export was dropped and
  holds no ERROR, and the folder holds nothing of it.
No QML warning may reach the log. Every step leaves a screenshot in the
artefacts folder, kept when the test fails.

Usage: quit_export_test.py <program> <photograph> <artefacts folder>
"""
import os
import sys


sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11driver import difference_share  # noqa: E402
from program import (EXPORT_BUTTON_Y, FILE_MENU, FORMAT_BOX_Y, HEADER_H, QUESTION_BOX, QUESTION_CANCEL,  # noqa: E402
                     QUESTION_DISCARD, QUESTION_SAVE, QUIT_BOUND, QUIT_BOX, QUIT_ITEM, RESOLUTION_BOX_Y,
                     RIGHT_PANEL_X, WINDOW_H, check, check_no_qml_warnings, program_session, question_shown, region,
                     run_test, start_new_project, wait_for_change, wait_for_still)
from panels import IMPORT_BUTTON, PANEL_W, SPHERE_BOX, Window, open_export_panel, type_export_folder  # noqa: E402
import export_memory_test as exports  # noqa: E402

# The question about the running export stands where the one about the
# stack does, its three buttons too ("Cancel", "Drop it", "Finish it" the
# highlighted one); its title and text tell it from the other.
EXPORT_QUESTION_CANCEL = QUESTION_CANCEL
EXPORT_QUESTION_DROP = QUESTION_DISCARD
EXPORT_QUESTION_FINISH = QUESTION_SAVE
QUESTION_WORDS_BOX = (595, 400, 1005, 465)
# The words of the log for an export that was stopped as the program quit.
DROPPED_WORDS = ('exportImages(): the export of "material" is dropped before its end.',
                 'was dropped before its end.')


def export_question_shown(shot, stack_question):
    """Whether the screenshot shows the question about the running export:
    a question with its highlighted button beside the two that are not, whose
    title and text are not those of the question about the stack."""
    return question_shown(shot) and difference_share(region(shot, QUESTION_WORDS_BOX),
                                                     region(stack_question, QUESTION_WORDS_BOX), 16) > 0.02


def export_then_quit(driver, app, created, photograph, folder, what):
    """The photograph's stack exported into `folder` at 4096; while the export
    runs, File > Quit, the stack's question answered Save: the question about
    the export, as it shows."""
    window = Window(driver, app, created)
    window.choose_file(IMPORT_BUTTON, photograph)
    window.wait_for_change(created, SPHERE_BOX, "the photograph's material did not show", 0.5, 60)
    window.wait_for_steady(SPHERE_BOX)
    panel_box = (RIGHT_PANEL_X, HEADER_H, RIGHT_PANEL_X + PANEL_W, WINDOW_H)
    open_export_panel(driver, window)
    exports.choose_in_list(driver, window, panel_box, FORMAT_BOX_Y, exports.FORMATS, exports.FORMATS.index("tif"),
                           "Format")
    exports.choose_in_list(driver, window, panel_box, RESOLUTION_BOX_Y, exports.SIZES, exports.SIZES.index(4096),
                           "Resolution")
    type_export_folder(driver, folder)
    driver.click(RIGHT_PANEL_X + PANEL_W // 2, EXPORT_BUTTON_Y)
    check(driver.wait_for(lambda: "Exporting a material to folder" in app.text(), 60), "the export did not start")
    closed = driver.screenshot()
    driver.click(*FILE_MENU)
    check(wait_for_change(driver, closed, QUIT_BOX, share=0.02) is not None, "the File menu did not open")
    driver.click(*QUIT_ITEM)
    check(driver.wait_for(lambda: question_shown(driver.screenshot()), 30), "Quit did not ask about the stack")
    stack_question = wait_for_still(driver, driver.screenshot(), QUESTION_BOX)
    driver.keep(stack_question, what + "_stack_question")
    driver.click(*QUESTION_SAVE)

    def asked():
        check(app.process.poll() is None, "the program ended without asking about the running export")
        check("file(s) exported" not in app.text(), "the export ended before Quit could ask about it")
        return export_question_shown(driver.screenshot(), stack_question)
    check(driver.wait_for(asked, 60), "Quit did not ask about the running export")
    shot = driver.screenshot()
    driver.keep(shot, what + "_export_question")
    return shot


def finished(program, photograph, artefacts):
    with program_session(program, artefacts, "quit-export-finish-", failure_screenshot=True) as session:
        driver = session.driver
        app, _ = session.start()
        created = start_new_project(driver, app, "Finish", kept=None)
        folder = os.path.join(session.home, "exported")
        export_then_quit(driver, app, created, photograph, folder, "finish")
        driver.click(*EXPORT_QUESTION_FINISH)
        code = app.wait(QUIT_BOUND + 300, "the program, quitting once its export has ended,")
        check(code == 0, "the program did not quit cleanly (%s)" % code)
        log = app.text()
        check("file(s) exported" in log, "the export did not end before the program: %s" % log.splitlines()[-5:])
        names = sorted(os.listdir(folder))
        check(len(names) >= 4 and all(name.endswith(".tif") for name in names), "the export wrote %s" % names)
        for name in names:
            size = exports.tiff_size(os.path.join(folder, name))
            check(size == (4096, 4096), "%s is %dx%d, not of 4096" % ((name,) + size))
        check(not any(words in log for words in DROPPED_WORDS), "a finished export was told as dropped")
        check("[ERROR]" not in log, "the log holds an error: %s" % [line for line in log.splitlines()
                                                                  if "[ERROR]" in line])
        check_no_qml_warnings(log)
        print("finish it: %d files written, the program ended with 0" % len(names), flush=True)


def dropped(program, photograph, artefacts):
    with program_session(program, artefacts, "quit-export-drop-", failure_screenshot=True) as session:
        driver = session.driver
        app, _ = session.start()
        created = start_new_project(driver, app, "Drop", kept=None)
        folder = os.path.join(session.home, "exported")
        export_then_quit(driver, app, created, photograph, folder, "drop")
        driver.click(*EXPORT_QUESTION_DROP)
        code = app.wait(QUIT_BOUND, "the program, quitting with its export dropped,")
        check(code == 0, "the program did not quit cleanly (%s)" % code)
        log = app.text()
        for words in DROPPED_WORDS:
            check(words in log, "the log does not say the export was dropped (%r)" % words)
        check("[ERROR]" not in log, "the log holds an error: %s" % [line for line in log.splitlines()
                                                                  if "[ERROR]" in line])
        check(os.listdir(folder) == [], "the dropped export left %s" % sorted(os.listdir(folder)))
        check_no_qml_warnings(log)
        print("drop it: nothing written, the program ended with 0", flush=True)


def run(program, photograph, artefacts):
    for case, name in ((finished, "finish"), (dropped, "drop")):
        folder = os.path.join(artefacts, name)
        os.makedirs(folder)
        case(program, photograph, folder)
    return 0


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    return run_test(lambda: run(*sys.argv[1:]), sys.argv[3], "the program's log")


if __name__ == "__main__":
    sys.exit(main())
