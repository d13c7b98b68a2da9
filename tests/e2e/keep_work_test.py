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
- Edits of a saved stack, in a home of their own: a photograph's stack saved
  from LAYERS as "Cork # stack", then its Normal Intensity raised: File >
  Quit asks, and Save writes the edit over the saved stack (still one stack).
  Started again, the stack opened from RESOURCES shows the raised value; a
  further edit and a SIGTERM write it over the stack again; the next start
  shows it, and with nothing edited Quit asks nothing. A new project ends
  the walk. The logs of this walk hold no ERROR and no word of the stack's
  structuring.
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
from program import (BAR_W, HEADER_H, PANEL_W, RIGHT_PANEL_X, Failure, Program, check,  # noqa: E402
                     check_no_qml_warnings, close_welcome, region, run_test, wait_for_change, wait_for_still,
                     wait_for_view, quit_from_file_menu, question_shown, welcome_shown, FILE_MENU,
                     QUESTION_BOX, QUESTION_CANCEL, QUESTION_DISCARD, QUESTION_SAVE, QUIT_BOX, QUIT_ITEM,
                     new_project_from_file_menu)
from panels import (FIRST_CELL, FIRST_PICTURE, LAYER_ROWS, LEFT_PANEL_BOX, PARAMETERS_BOX, SPHERE_BOX,  # noqa: E402
                    import_photograph, in_library, left_panel_open, open_left_panel, saved_stacks)

# CHANNEL SETTINGS' button on Create's left bar, the fourth; below the
# workflow's rows its panel lists the stack's other channels (the
# photograph's scans).
CREATE_CHANNEL_SETTINGS_BUTTON = (22, HEADER_H + 150)
OTHER_CHANNELS_BOX = (LEFT_PANEL_BOX[0], HEADER_H + 300, LEFT_PANEL_BOX[2], LEFT_PANEL_BOX[3] + 80)
# RESOURCES: its search field.
SEARCH_FIELD = (BAR_W + PANEL_W // 2, HEADER_H + 50)
# The first two cells of the grid while a search hides the collections.
SEARCH_RESULTS = (BAR_W + 10, HEADER_H + 110, BAR_W + 200, HEADER_H + 220)
# LAYERS: the first row of the list, the slider of "Image to Material"'s
# Normal Intensity (0 to 3), and the name field and button that save the
# stack.
FIRST_LAYER = (RIGHT_PANEL_X + 150, HEADER_H + 97)
NORMAL_ROW_Y = HEADER_H + 474
NORMAL_SLIDER_X = (RIGHT_PANEL_X + 135, RIGHT_PANEL_X + 219)
NORMAL_BOX = (RIGHT_PANEL_X + 8, NORMAL_ROW_Y - 10, RIGHT_PANEL_X + PANEL_W - 8, NORMAL_ROW_Y + 10)
SAVE_NAME_FIELD = (RIGHT_PANEL_X + 106, HEADER_H + 829)
SAVE_BUTTON = (RIGHT_PANEL_X + 259, HEADER_H + 829)
# What the stack's structuring says of a stack it cannot make sense of.
STRUCTURING_WORDS = ("cannot find the child node with id", "could not find a filter of type",
                     "instead of a filterImg", "TreeControl::getNode(): cannot find node with id")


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
    return import_photograph(driver, photograph, close_welcome(driver, driver.screenshot(), name))


def check_quiet_log(log_text, name):
    """No ERROR and nothing of the structuring in the log of a session."""
    lines = log_text.splitlines()
    errors = [line for line in lines if line.startswith("[ERROR]")]
    check(not errors, "the %s session logged %d errors, the first: %s" % (name, len(errors), errors[:1]))
    structuring = [line for line in lines if any(word in line for word in STRUCTURING_WORDS)]
    check(not structuring, "the %s session's structuring complained %d times: %s"
          % (name, len(structuring), structuring[:1]))


def channel_settings(driver, name):
    """CHANNEL SETTINGS opened in Create and closed again: the panel's
    screenshot."""
    shown = open_left_panel(driver, CREATE_CHANNEL_SETTINGS_BUTTON, "CHANNEL SETTINGS")
    driver.keep(shown, name)
    driver.click(*CREATE_CHANNEL_SETTINGS_BUTTON)
    check(driver.wait_for(lambda: not left_panel_open(driver.screenshot()), 10, 0.1),
          "CHANNEL SETTINGS did not close")
    wait_for_still(driver, driver.screenshot())
    return shown


def select_first_layer(driver):
    """The top layer (Image to Material) selected in LAYERS; the screenshot
    once its parameters show and the view has settled."""
    before = driver.screenshot()
    driver.click(*FIRST_LAYER)
    shown = wait_for_change(driver, before, PARAMETERS_BOX, share=0.02)
    check(shown is not None, "selecting the layer showed no parameters")
    return wait_for_still(driver, shown)


def set_normal_intensity(driver, share):
    """A click at `share` of the Normal Intensity slider; the screenshot
    once the sphere has changed and settled."""
    before = driver.screenshot()
    driver.click(int(NORMAL_SLIDER_X[0] + share * (NORMAL_SLIDER_X[1] - NORMAL_SLIDER_X[0])), NORMAL_ROW_Y)
    moved = wait_for_change(driver, before, NORMAL_BOX, share=0.01)
    check(moved is not None, "the Normal Intensity slider did not move")
    changed = wait_for_change(driver, before, SPHERE_BOX, share=0.01, tolerance=8, timeout=60)
    check(changed is not None, "raising Normal Intensity did not change the sphere")
    return wait_for_still(driver, changed)


def open_first_stack(driver, empty):
    """A double click on the first cell of RESOURCES once it shows (it
    differs from `empty`, a screenshot of the empty library); the screenshot
    once the stack's layers show."""
    def listed():
        shot = driver.screenshot()
        return shot if difference_share(region(shot, FIRST_PICTURE), region(empty, FIRST_PICTURE), 6) > 0.5 else None
    cell = driver.wait_for(listed, 30)
    check(cell is not None, "RESOURCES does not show the saved stack")
    driver.click(*FIRST_CELL, repeat=2)

    def layers_shown():
        shot = driver.screenshot()
        return shot if difference_share(region(shot, LAYER_ROWS), region(cell, LAYER_ROWS), 6) > 0.3 else None
    opened = driver.wait_for(layers_shown, 30)
    check(opened is not None, "the saved stack opened without its layers")
    return wait_for_still(driver, opened)


def shows_normal_intensity(shot, edited):
    """Whether the Normal Intensity row shows what it showed once edited."""
    return difference_share(region(shot, NORMAL_BOX), region(edited, NORMAL_BOX), 16) < 0.01


def edits_of_a_saved_stack(program, display, driver, photograph, artefacts):
    home = tempfile.mkdtemp(prefix="keep-edits-home-")
    app = None
    try:
        app = start(driver, program, display, home, artefacts, "edits_first")
        # The library is empty until the stack is saved.
        empty = new_stack(driver, photograph, "Cork")
        # CHANNEL SETTINGS lists the photograph's scan with the stack's other
        # channels before the stack is saved as after (it did only after).
        unsaved_channels = channel_settings(driver, "edits_channel_settings_unsaved")
        driver.click(*SAVE_NAME_FIELD)
        driver.type("Cork # stack")
        driver.click(*SAVE_BUTTON)
        check(driver.wait_for(lambda: len(saved_stacks(home)) == 1, 60), "Save in LAYERS wrote %s" % saved_stacks(home))
        path = saved_stacks(home)[0]
        with open(path, "rb") as handle:
            first_save = handle.read()
        check(driver.wait_for(lambda: in_library(home, artefacts, path), 30), "the saved stack is in no collection")
        driver.keep(wait_for_still(driver, driver.screenshot()), "edits_saved")
        saved_channels = channel_settings(driver, "edits_channel_settings_saved")
        changed = difference_share(region(unsaved_channels, OTHER_CHANNELS_BOX), region(saved_channels, OTHER_CHANNELS_BOX),
                                   16)
        check(changed < 0.01, "CHANNEL SETTINGS listed other channels after the save than before it (%.3f of its "
                              "lower rows differ)" % changed)

        select_first_layer(driver)
        raised = set_normal_intensity(driver, 0.85)
        driver.keep(raised, "edits_raised")
        driver.keep(ask_to_quit(driver, app), "edits_question")
        driver.click(*QUESTION_SAVE)
        code = app.wait(120, "the program, after Save of the edits,")
        check(code == 0, "Save of the edits did not quit cleanly (%s)" % code)
        check(saved_stacks(home) == [path], "the edits were not saved over the stack: %s" % saved_stacks(home))
        with open(path, "rb") as handle:
            second_save = handle.read()
        check(second_save != first_save, "the saved stack was not written again")
        check(in_library(home, artefacts, path), "the stack saved again is in no collection")
        check_no_qml_warnings(app.text())
        check_quiet_log(app.text(), "edits_first")

        # The edit is there again, and a second one goes on a SIGTERM.
        app = start(driver, program, display, home, artefacts, "edits_second")
        wait_for_still(driver, driver.screenshot("edits_second_start"))
        open_first_stack(driver, empty)
        shown = select_first_layer(driver)
        driver.keep(shown, "edits_reopened")
        check(shows_normal_intensity(shown, raised), "the saved stack opened without the raised Normal Intensity")
        lowered = set_normal_intensity(driver, 0.15)
        driver.keep(lowered, "edits_lowered")
        # A stack opened from RESOURCES in its place asks first, as Quit does,
        # and Cancel keeps the edit: it went without a word.
        driver.click(*FIRST_CELL, repeat=2)

        def asked():
            shot = driver.screenshot()
            return shot if question_shown(shot) else None
        question = driver.wait_for(asked, 20)
        check(question is not None, "opening a stack from RESOURCES over unsaved edits asked nothing")
        question = wait_for_still(driver, question, QUESTION_BOX)
        driver.keep(question, "edits_open_question")
        driver.click(*QUESTION_CANCEL)
        cancelled = wait_for_change(driver, question, QUESTION_BOX, share=0.2)
        check(cancelled is not None and not question_shown(cancelled), "Cancel left the question open")
        check(shows_normal_intensity(wait_for_still(driver, cancelled), lowered),
              "Cancel of the question did not keep the edit")
        app.process.send_signal(signal.SIGTERM)
        code = app.wait(120, "the program, sent SIGTERM,")
        check(code == 0, "the SIGTERM did not end the program as Quit does (%s)" % code)
        check(saved_stacks(home) == [path], "the SIGTERM's edits were not saved over the stack: %s"
              % saved_stacks(home))
        with open(path, "rb") as handle:
            check(handle.read() != second_save, "the SIGTERM did not write the edits over the stack")
        check_no_qml_warnings(app.text())
        check_quiet_log(app.text(), "edits_second")

        # Opened and left unedited: nothing to ask. A new project ends the walk.
        app = start(driver, program, display, home, artefacts, "edits_third")
        wait_for_still(driver, driver.screenshot("edits_third_start"))
        open_first_stack(driver, empty)
        shown = select_first_layer(driver)
        driver.keep(shown, "edits_kept")
        check(shows_normal_intensity(shown, lowered), "the stack opened without the edit of the SIGTERM")
        new_project_from_file_menu(driver, "After the edits")

        def emptied():
            shot = driver.screenshot()
            check(not question_shown(shot), "New project asked of a stack without edits")
            return shot if not welcome_shown(shot) and \
                difference_share(region(shot, LAYER_ROWS), region(shown, LAYER_ROWS), 6) > 0.3 else None
        emptied_shot = driver.wait_for(emptied, 30)
        check(emptied_shot is not None, "New project did not empty LAYERS")
        driver.keep(wait_for_still(driver, emptied_shot), "edits_new_project")
        closed = driver.screenshot()
        driver.click(*FILE_MENU)
        check(wait_for_change(driver, closed, QUIT_BOX, share=0.02) is not None, "the File menu did not open")
        driver.click(*QUIT_ITEM)

        def ended():
            check(not question_shown(driver.screenshot()), "Quit asked after a new project")
            return app.process.poll() is not None
        check(driver.wait_for(ended, 60), "Quit did not end the program")
        check(app.wait(120, "the program, quitting,") == 0, "Quit did not end the program cleanly")
        check(saved_stacks(home) == [path], "the walk left %s" % saved_stacks(home))
        check_no_qml_warnings(app.text())
        check_quiet_log(app.text(), "edits_third")
        app = None
    finally:
        if app:
            app.kill()
        shutil.rmtree(home, ignore_errors=True)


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
        code = app.wait(120, "the program, after Discard,")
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
        code = app.wait(120, "the program, after Save,")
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
        code = app.wait(120, "the program, sent SIGTERM,")
        check(code == 0, "the SIGTERM did not end the program as Quit does (%s)" % code)
        check("SIGTERM received: the program ends as Quit does" in app.text(), "the SIGTERM was not taken")
        stacks = saved_stacks(home)
        check(len(stacks) == 2, "the SIGTERM left %s" % stacks)
        check(all(in_library(home, artefacts, path) for path in stacks), "a saved stack is in no collection")
        check_no_qml_warnings(app.text())

        # Found again: a search of RESOURCES for "Unsaved" shows the stacks
        # kept (all are named so), where one for nothing shows none.
        app = start(driver, program, display, home, artefacts, "fifth")
        wait_for_still(driver, driver.screenshot("fifth_start"))
        driver.click(*SEARCH_FIELD)
        driver.type("Nothing of the kind")
        nothing = wait_for_still(driver, driver.screenshot())
        driver.keep(nothing, "searched_nothing")
        driver.key("ctrl+a", "BackSpace")
        driver.type("Unsaved")

        def found():
            shot = driver.screenshot()
            return shot if difference_share(region(shot, SEARCH_RESULTS), region(nothing, SEARCH_RESULTS), 6) > 0.1 \
                else None
        searched = driver.wait_for(found, 30)
        check(searched is not None, "a search of RESOURCES for \"Unsaved\" does not show the kept stacks")
        driver.keep(wait_for_still(driver, searched), "found")
        check_no_qml_warnings(app.text())
        quit_from_file_menu(driver, app)
        app = None

        edits_of_a_saved_stack(program, display, driver, photograph, artefacts)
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
