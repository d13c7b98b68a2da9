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
- Cancel: the window stays; another photograph imported into the stack,
  File > Quit asks about the stack again (an answer holds for its Quit only).
- Finish it, then another photograph imported while the export runs: the
  program does not end without asking about that layer, and an export the
  edit made fail is told in the window, the program staying.
- The control: a stack saved from LAYERS as "Kept", another photograph
  imported, File > Quit asks about the stack.
No QML warning may reach the log. Every step leaves a screenshot in the
artefacts folder, kept when the test fails.

Usage: quit_export_test.py <program> <photograph> <other photograph> <artefacts folder>
"""
import os
import sys


sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11driver import difference_share  # noqa: E402
from program import (EXPORT_BUTTON_Y, FILE_MENU, FORMAT_BOX_Y, HEADER_H, QUESTION_BOX, QUESTION_CANCEL,  # noqa: E402
                     QUESTION_DISCARD, QUESTION_SAVE, QUIT_BOUND, QUIT_BOX, QUIT_ITEM, RESOLUTION_BOX_Y,
                     RIGHT_PANEL_X, WINDOW_H, check, check_no_qml_warnings, error_message_shown, program_session,
                     question_shown, region, run_test, start_new_project, wait_for_change, wait_for_still)
from panels import (IMPORT_BUTTON, LAYER_ROWS, LAYERS_PANEL_BUTTON, PANEL_W, RIGHT_PANEL_BOX, SPHERE_BOX,  # noqa: E402
                    Window, open_export_panel, saved_stacks, type_export_folder)
from keep_work_test import SAVE_BUTTON, SAVE_NAME_FIELD  # noqa: E402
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
    return Questions(stack_question, shot)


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


class Questions:
    """Screenshots of the two questions of a case's first Quit, which tell
    them apart at the next; None where no export ran (any question is the
    stack's)."""
    def __init__(self, stack, export):
        self.stack = stack
        self.export = export

    def about_stack(self, shot):
        return question_shown(shot) and (self.export is None or difference_share(
            region(shot, QUESTION_WORDS_BOX), region(self.export, QUESTION_WORDS_BOX), 16) > 0.02)

    def about_export(self, shot):
        return self.stack is not None and export_question_shown(shot, self.stack)


NO_EXPORT = Questions(None, None)


def import_into_stack(driver, app, photograph, what):
    """LAYERS opened and the other photograph imported into the stack; the
    screenshot once its layer shows in the list."""
    before = wait_for_still(driver, driver.screenshot(), RIGHT_PANEL_BOX)
    driver.click(*LAYERS_PANEL_BUTTON)
    layers = wait_for_change(driver, before, RIGHT_PANEL_BOX, share=0.05)
    check(layers is not None, "LAYERS did not open")
    layers = wait_for_still(driver, layers, RIGHT_PANEL_BOX)
    Window(driver, app, layers).choose_file(IMPORT_BUTTON, photograph)
    shown = wait_for_change(driver, layers, LAYER_ROWS, share=0.05, timeout=120)
    check(shown is not None, "the other photograph's layer did not show")
    driver.keep(shown, what + "_imported")
    return shown


def quit_asks_about_stack(driver, app, questions, what, why):
    """File > Quit: the question about the stack shows (kept), not the
    program's end nor the question about the export; answered Discard."""
    closed = driver.screenshot()
    driver.click(*FILE_MENU)
    check(wait_for_change(driver, closed, QUIT_BOX, share=0.02) is not None, "the File menu did not open")
    driver.click(*QUIT_ITEM)

    def asked():
        check(app.process.poll() is None, "the program ended without asking about %s" % why)
        shot = driver.screenshot()
        check(not questions.about_export(shot), "Quit asked about the export, not about %s" % why)
        return shot if questions.about_stack(shot) else None
    shot = driver.wait_for(asked, 60)
    check(shot is not None, "Quit asked nothing about %s" % why)
    driver.keep(wait_for_still(driver, shot, QUESTION_BOX), what + "_asked_again")
    driver.click(*QUESTION_DISCARD)


def end_dropping_any_export(driver, app, questions, what):
    """The program's end after the last answer: an export still running is
    dropped at its question; the program ends with 0."""
    def ended_or_asked():
        if app.process.poll() is not None:
            return "ended"
        return "asked" if questions.about_export(driver.screenshot()) else None
    if driver.wait_for(ended_or_asked, QUIT_BOUND) == "asked":
        driver.keep(driver.screenshot(), what + "_export_asked_again")
        driver.click(*EXPORT_QUESTION_DROP)
    code = app.wait(QUIT_BOUND, "the program, quitting,")
    check(code == 0, "the program did not quit cleanly (%s)" % code)
    check_no_qml_warnings(app.text())


def cancelled(program, photograph, other, artefacts):
    with program_session(program, artefacts, "quit-export-cancel-", failure_screenshot=True) as session:
        driver = session.driver
        app, _ = session.start()
        created = start_new_project(driver, app, "Cancel", kept=None)
        questions = export_then_quit(driver, app, created, photograph, os.path.join(session.home, "exported"),
                                           "cancel")
        driver.click(*EXPORT_QUESTION_CANCEL)
        check(driver.wait_for(lambda: not question_shown(driver.screenshot()), 30), "Cancel left the question")
        check(app.process.poll() is None, "Cancel ended the program")
        import_into_stack(driver, app, other, "cancel")
        quit_asks_about_stack(driver, app, questions, "cancel",
                              "the layer imported after Cancel")
        end_dropping_any_export(driver, app, questions, "cancel")
        print("cancel: the next Quit asked about the stack again", flush=True)


def waited(program, photograph, other, artefacts):
    with program_session(program, artefacts, "quit-export-wait-", failure_screenshot=True) as session:
        driver = session.driver
        app, _ = session.start()
        created = start_new_project(driver, app, "Wait", kept=None)
        questions = export_then_quit(driver, app, created, photograph, os.path.join(session.home, "exported"),
                                           "wait")
        driver.click(*EXPORT_QUESTION_FINISH)
        check(driver.wait_for(lambda: app.process.poll() is not None or not question_shown(driver.screenshot()), 30),
              "Finish it left the question")
        check("file(s) exported" not in app.text(), "the export ended before the edit could be made while it ran")
        import_into_stack(driver, app, other, "wait")
        why = "the layer imported while the program waited for its export"

        def outcome():
            check(app.process.poll() is None, "the program ended without asking about %s" % why)
            shot = driver.screenshot()
            if questions.about_stack(shot):
                return "asked"
            return "told" if error_message_shown(shot) else None
        ended = driver.wait_for(outcome, QUIT_BOUND + 300)
        check(ended is not None, "the export's end was neither asked about nor told")
        driver.keep(driver.screenshot(), "wait_" + ended)
        log = app.text()
        if ended == "told":
            # The edit made the export fail: told, and the window stays as
            # it was, so that the next Quit asks about the stack.
            check("exportImages(): the export failed" in log, "a failure shown that the log does not hold")
            quit_asks_about_stack(driver, app, questions, "wait", why)
        else:
            check("file(s) exported" in log, "asked about the stack before the export ended")
            driver.click(*QUESTION_DISCARD)
        end_dropping_any_export(driver, app, questions, "wait")
        print("finish it, then an edit: %s" % ("the failed export told, then asked at Quit" if ended == "told"
                                               else "asked about the edit after the export"), flush=True)


def control(program, photograph, other, artefacts):
    """A stack saved from LAYERS, then edited: Quit asks (held before)."""
    with program_session(program, artefacts, "quit-export-control-", failure_screenshot=True) as session:
        driver = session.driver
        app, _ = session.start()
        created = start_new_project(driver, app, "Control", kept=None)
        window = Window(driver, app, created)
        window.choose_file(IMPORT_BUTTON, photograph)
        window.wait_for_change(created, SPHERE_BOX, "the photograph's material did not show", 0.5, 60)
        window.wait_for_steady(SPHERE_BOX)
        driver.click(*SAVE_NAME_FIELD)
        driver.key("ctrl+a")
        driver.type("Kept")
        driver.click(*SAVE_BUTTON)
        check(driver.wait_for(lambda: len(saved_stacks(session.home)) == 1, 60), "LAYERS' Save wrote no stack")
        before = wait_for_still(driver, driver.screenshot(), RIGHT_PANEL_BOX)
        window.choose_file(IMPORT_BUTTON, other)
        shown = wait_for_change(driver, before, LAYER_ROWS, share=0.05, timeout=120)
        check(shown is not None, "the other photograph's layer did not show")
        quit_asks_about_stack(driver, app, NO_EXPORT, "control", "the edit of the saved stack")
        end_dropping_any_export(driver, app, NO_EXPORT, "control")
        print("control: Quit after a LAYERS Save and an edit asked about the stack", flush=True)


def run(program, photograph, other, artefacts):
    for case, name in ((control, "control"), (cancelled, "cancel"), (waited, "wait")):
        folder = os.path.join(artefacts, name)
        os.makedirs(folder)
        case(program, photograph, other, folder)
    for case, name in ((finished, "finish"), (dropped, "drop")):
        folder = os.path.join(artefacts, name)
        os.makedirs(folder)
        case(program, photograph, folder)
    return 0


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    return run_test(lambda: run(*sys.argv[1:]), sys.argv[4], "the program's log")


if __name__ == "__main__":
    sys.exit(main())
