#!/usr/bin/env python3
"""Files a user adds to a collection with RESOURCES' "Add files…" on the real
program in a private X display, which the collection cannot take or the
program cannot render:

- a package cooked by cruccooker from a real photograph, added and opened
  from the material library by a double click, renders the photograph with
  no red message;
- oversize: that package with its JPEG frame declaring 16384 x 16384 pixels
  its bytes cannot hold, which the engine leaves transparent black (the
  default sphere): added and opened, the window's red message names the
  material and says, in words, what is wrong with its image;
- cut: that package with its JPEG stream's second half zeros, which the
  archive's reader refuses, so that the archive offers no material: the red
  message names the material and says its image is damaged;
- hidden: that package with its description holding 300,000 start tags in
  a processing instruction right after its declaration, which the
  description's screening refuses, so that the archive offers no material:
  the red message names the archive and says why in words (the program
  ended with a stack overflow once);
- unlinkable: a package cooked the same way whose pixel processor reads the
  value of a value processor (the fixtures' shaded_levels_jpeg.vgr beside
  the package), which the archive's reader takes and the linker cannot link,
  so that the material renders nothing: the red message names the material
  and says why in words;
- photograph: the photograph itself, which a collection does not take (a
  photograph becomes a material in Create): the red message names it and
  the collection stays empty.

The log says each refusal of a material once, and the program runs on to a
clean quit. No QML warning may reach the log.

Usage: add_files_test.py <program> <cruccooker> <damage tool> <package> <photograph> <artefacts folder>
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11driver import Display, Driver  # noqa: E402
from program import (HEADER_H, LAB_TABS, Failure, check, check_no_qml_warnings,  # noqa: E402
                     error_message_shown, new_project, quit_from_file_menu, run_test, take_file_in_dialog,
                     wait_for_change, wait_for_view, wait_for_welcome_closed)
from panels import LIBRARY_BOX, LIBRARY_FIRST, thumbnail_rendered  # noqa: E402
from keep_work_test import start  # noqa: E402

# RESOURCES (open in Explore): its collection tree's top row, the user's
# library; its Add menu's button and the menu's "Add files…" row.
LIBRARY_ROOT = (90, HEADER_H + 83)
ADD_BUTTON = (319, HEADER_H + 15)
ADD_FILES_ITEM = (ADD_BUTTON[0] + 40, ADD_BUTTON[1] + 26 + 24)
ADD_FILES_TITLE = "Please select files to add"
# EXPORT's name field in Explore, which takes the opened material's name.
EXPORT_NAME_BOX = (1250, HEADER_H + 210, 1540, HEADER_H + 240)
# The window's line of a refusal, in the log.
REFUSAL_LINE = "RenderRefusals]tell(): "

CASES = [
    # name, what is added, the material's name, the message's start, words
    # of the refusal's reason in the log (None: no refusal logged)
    ("sound", "sound", "Cracked ground", None, None),
    ("oversize", "oversize", "Cracked ground",
     'The material "Cracked ground" shows one of its images as transparent black: that image\'s JPEG data ',
     "declares 16384 x 16384 pixels, more than its"),
    ("cut", "cut", None, 'The material "Cracked ground" of "cut.vgrar" cannot be opened: ',
     "one of its images is damaged: its JPEG data is cut short or corrupted"),
    ("hidden", "hidden", None, 'The materials of "hidden.vgrar" cannot be opened: ',
     "its description is refused: Processing instructions are not accepted"),
    ("unlinkable", "unlinkable", "Cracked ground", 'The material "Cracked ground" cannot be rendered: ',
     "one of its pixel processors reads a value that another node computes, which this version cannot render."),
    ("photograph", "photograph", None, 'Not added: "photograph.jpg".', None),
]
# A material that renders nothing keeps the placeholder letter of its
# thumbnail in the library.
RENDERS_NOTHING = {"unlinkable"}


def cooked(cooker, damage_tool, package, photograph, folder, damage, name):
    """The package cooked from the photograph (the material named `name`),
    damaged as told; the archive's path."""
    package_name = "TintedLevelsJpeg"
    if damage == "unlinkable":
        package = os.path.join(os.path.dirname(package), "shaded_levels_jpeg.vgr")
        package_name = "ShadedLevelsJpeg"
    with open(package, encoding="utf-8") as handle:
        text = handle.read()
    text = text.replace('<format v="png"/>', '<format v="jpg"/>')
    text = text.replace("tinted_levels.resources/pattern.png", "photograph.jpg")
    text = re.sub(r'<label v="(Tinted|Shaded) levels"/>', '<label v="%s"/>' % name, text)
    shutil.copy(photograph, os.path.join(folder, "photograph.jpg"))
    if damage == "photograph":
        return os.path.join(folder, "photograph.jpg")
    with open(os.path.join(folder, "ground.vgr"), "w", encoding="utf-8") as handle:
        handle.write(text)
    archive = os.path.join(folder, "ground.vgrar")
    done = subprocess.run([os.path.abspath(cooker), "ground.vgr", package_name, archive], cwd=folder,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
    check(done.returncode == 0, "cruccooker did not cook the package:\n" + done.stdout)
    if damage in ("sound", "unlinkable"):
        return archive
    damaged = os.path.join(folder, damage + ".vgrar")
    done = subprocess.run([damage_tool, archive, damaged, damage], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, timeout=120)
    check(done.returncode == 0, "the archive was not damaged:\n" + done.stdout)
    return damaged


def add_file(driver, window, path):
    """The file added to the user's library with RESOURCES' Add files."""
    driver.click(*LIBRARY_ROOT)
    closed = driver.screenshot()
    driver.click(*ADD_BUTTON)
    menu = (ADD_BUTTON[0] - 8, ADD_BUTTON[1] + 14, ADD_BUTTON[0] + 160, ADD_BUTTON[1] + 90)
    check(wait_for_change(driver, closed, menu, share=0.2, timeout=10) is not None, "the Add menu did not open")
    driver.click(*ADD_FILES_ITEM)
    check(driver.find_window(ADD_FILES_TITLE, 30) is not None, "Add files opened no file dialog")
    # The dialog takes several files: a name in quotes is one of them.
    take_file_in_dialog(driver, '"%s"' % path, window, ADD_FILES_TITLE)


def one_case(program, archive, case, display, artefacts):
    name, damage, material, message, reason = case
    home = tempfile.mkdtemp(prefix="add-files-home-")
    driver = Driver(display, artefacts)
    app = start(driver, program, display, home, artefacts, name)
    try:
        window = driver.keyboard_window
        welcome = driver.screenshot()
        new_project(driver, "Cooked")
        check(wait_for_welcome_closed(driver, welcome) is not None, "%s: the welcome screen did not close" % name)
        driver.click(*LAB_TABS["Explore"])
        # The window takes no click until the lab has changed: its dimmer
        # over a shown 3D view took the clicks on RESOURCES' Add beside 32
        # busy loops.
        check(driver.wait_for(lambda: 'to lab "Explore"' in app.text(), 20), "%s: no change to Explore" % name)
        empty = wait_for_view(driver, app, "%s: Explore's 3D view did not show" % name)
        add_file(driver, window, archive)

        def told():
            check(app.process.poll() is None, "%s: the program ended (%s)" % (name, app.process.poll()))
            shot = driver.screenshot()
            return shot if error_message_shown(shot) else None
        if message:
            shot = driver.wait_for(told, 60, 0.1)
            if shot is None:
                driver.screenshot(name + "_not_told")
                raise Failure("%s: the window said nothing of the refused material" % name)
            driver.keep(shot, name + "_told")
        if material and name in RENDERS_NOTHING:
            check(not thumbnail_rendered(driver.screenshot(), LIBRARY_BOX),
                  "%s: the library shows a rendered thumbnail" % name)
        elif material:
            listed = driver.wait_for(lambda: thumbnail_rendered(driver.screenshot(), LIBRARY_BOX), 60, 0.2)
            check(listed, "%s: the material library shows no material" % name)
        if material:
            # Opened as a user opens a material: its name reaches EXPORT.
            before = driver.screenshot()
            driver.click(*LIBRARY_FIRST, repeat=2)
            opened = wait_for_change(driver, before, EXPORT_NAME_BOX, share=0.05, timeout=60)
            check(opened is not None, "%s: the material did not open" % name)
            shown = wait_for_view(driver, app, "%s: the opened material shows no sphere" % name)
            driver.keep(shown, name + "_opened")
            if not message:
                check(wait_for_change(driver, empty, (700, 300, 1000, 500), share=0.3, timeout=60),
                      "%s: the sphere shows no photograph" % name)
                check(not error_message_shown(driver.screenshot()), "%s: a red message over a sound material" % name)
        if not material and message:
            check(not thumbnail_rendered(driver.screenshot(), LIBRARY_BOX),
                  "%s: the collection shows a material" % name)
        quit_from_file_menu(driver, app, name)
        text = app.text()
        check_no_qml_warnings(text)
        lines = [line for line in text.splitlines() if REFUSAL_LINE in line]
        if not reason:
            check(not lines, "%s: a material was refused: %s" % (name, lines[:1]))
            return
        check(len(lines) == 1, "%s: the refusal was logged %d times: %s" % (name, len(lines), lines[:2]))
        said = lines[0].split(REFUSAL_LINE, 1)[1]
        check(said.startswith(message) and reason in said, "%s: the log says: %s" % (name, said))
    except Failure:
        driver.screenshot(name + "_failure")
        raise
    finally:
        app.kill()
        shutil.rmtree(home, ignore_errors=True)


def run(program, cooker, damage_tool, package, photograph, artefacts):
    display = Display()
    folder = tempfile.mkdtemp(prefix="add-files-")
    try:
        for case in CASES:
            own = os.path.join(folder, case[0])
            os.makedirs(own)
            archive = cooked(cooker, damage_tool, package, photograph, own, case[1], case[2] or "Cracked ground")
            one_case(program, archive, case, display, artefacts)
        return 0
    finally:
        display.close()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    if len(sys.argv) != 7:
        print(__doc__)
        return 2
    return run_test(lambda: run(*sys.argv[1:7]), artefacts=sys.argv[6], what="the program's logs")


if __name__ == "__main__":
    sys.exit(main())
