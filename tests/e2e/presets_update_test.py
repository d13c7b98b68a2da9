#!/usr/bin/env python3
"""The export presets of a newer program, as a user meets them: the real
program in a private X display, started from a program folder of its own
whose "Normal With Green Flipped" preset is cooked again by cruccooker
between two starts (other bytes, the same graph, as a newer build ships it),
checked on EXPORT's "Presets offered" and on the names the user's settings
keep for them.

- First start: a new project; Explore's EXPORT offers the three presets;
  File > Quit.
- The preset cooked again into the program folder.
- Second and third start: EXPORT offers the three presets again under their
  own names. Before, the newer version showed beside the older one, as
  "Normal With Green Flipped (1)", at every start from then on.
No QML warning may reach the log. Every step leaves a screenshot in the
artefacts folder, kept when the test fails.

Usage: presets_update_test.py <program> <cruccooker> <export presets sources folder> <artefacts folder>
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11driver import Display, Driver  # noqa: E402
from program import (LAB_TABS, Program, check, check_no_qml_warnings, quit_from_file_menu,  # noqa: E402
                     region, run_test, wait_for_still, wait_for_view)
from panels import data_folder  # noqa: E402
from photo_materials_test import new_empty_project  # noqa: E402

PRESET = "normal_green_flipped"
NAMES = {"Normal With Green Flipped", "Packed Occlusion Roughness Metallic", "Specular Glossiness"}
# EXPORT's "Presets offered": the check boxes of its first two rows, two to a
# row, where each row is one line high. Three presets fill three of the four;
# six fill them all. A name that takes more lines grows its row (preset_boxes).
PRESET_BOXES = [(1255, 751), (1408, 751), (1255, 782), (1408, 782)]
PRESETS_BOX = (1240, 735, 1600, 800)


def program_folder(program, root):
    """A folder that holds the program as the build's does: its executable
    linked (the program finds its resources beside the file it runs from),
    the rest of the build's folder linked entry by entry, and a copy of the
    export presets, which the test writes again."""
    source = os.path.dirname(os.path.abspath(program))
    folder = os.path.join(root, "bin")
    os.makedirs(folder)
    for name in os.listdir(source):
        if name not in ("Resources", os.path.basename(program)):
            os.symlink(os.path.join(source, name), os.path.join(folder, name))
    try:
        os.link(program, os.path.join(folder, os.path.basename(program)))
    except OSError:
        shutil.copy2(program, os.path.join(folder, os.path.basename(program)))
    resources = os.path.join(folder, "Resources")
    os.makedirs(os.path.join(resources, "assets"))
    for name in os.listdir(os.path.join(source, "Resources")):
        if name != "assets":
            os.symlink(os.path.join(source, "Resources", name), os.path.join(resources, name))
    for name in os.listdir(os.path.join(source, "Resources", "assets")):
        target = os.path.join(source, "Resources", "assets", name)
        if name == "ExportPresets":
            shutil.copytree(target, os.path.join(resources, "assets", name))
        else:
            os.symlink(target, os.path.join(resources, "assets", name))
    return os.path.join(folder, os.path.basename(program))


def box_checked(shot, place):
    """A checked box: its blue fill covers much of the square around it."""
    x, y = place
    pixels = list(region(shot, (x - 7, y - 7, x + 7, y + 7)).convert("RGB").getdata())
    return sum(1 for red, _, blue in pixels if blue > red + 60) > len(pixels) // 4


def preset_boxes(shot):
    """The middles of the first two rows' boxes on the screen. A name longer
    than its half of the panel goes on to further lines and its row grows, the
    boxes centred on it: the rows are the runs of a checked box's blue down
    the first column. Where that column shows fewer than two, the rows of one
    line each."""
    x = PRESET_BOXES[0][0]
    top, bottom = PRESETS_BOX[1], PRESETS_BOX[3] + 40
    strip = region(shot, (x - 7, top, x + 7, bottom)).convert("RGB").load()
    filled = [sum(1 for column in range(14) if strip[column, row][2] > strip[column, row][0] + 60) > 7
              for row in range(bottom - top)]
    middles, start = [], None
    for row, blue in enumerate(filled + [False]):
        if blue and start is None:
            start = row
        elif not blue and start is not None:
            if row - start >= 8:
                middles.append(top + (start + row - 1) // 2)
            start = None
    if len(middles) < 2:
        return PRESET_BOXES
    return [(x, middles[0]), (PRESET_BOXES[1][0], middles[0]), (x, middles[1]), (PRESET_BOXES[1][0], middles[1])]


def offered_names(home):
    """The names the settings keep for the presets EXPORT offers."""
    with open(os.path.join(data_folder(home), "userSettings.json"), encoding="utf-8") as handle:
        fields = json.load(handle)["CrucivelObject"]["Fields"]
    return [pair["second"]["value"] for pair in fields["exportFilterDisplayNames"]["content"]["value"]]


def three_presets_shown(driver, app, kept, told=""):
    """Explore's EXPORT, once the program has looked through its presets'
    folder: the screenshot once it offers three presets and stands still
    (kept as `kept`). A failure's message starts with `told`."""
    check(driver.wait_for(lambda: "syncCollection(): file://" in app.text() and "/ExportPresets" in app.text(), 60),
          "%sthe program did not look through its export presets" % told)
    driver.click(*LAB_TABS["Explore"])

    def three_shown():
        shot = driver.screenshot()
        checked = [box_checked(shot, place) for place in preset_boxes(shot)]
        return shot if checked == [True, True, True, False] else None
    shown = driver.wait_for(three_shown, 30)
    if shown is None:
        driver.screenshot(kept)
        check(False, "%sEXPORT does not offer three presets" % told)
    shown = wait_for_still(driver, shown, PRESETS_BOX)
    driver.keep(shown, kept)
    return shown


def presets_offered(driver, app, home, what):
    """Explore's EXPORT offers the three presets: three boxes on the screen
    and the three names in the settings written on quitting, once the
    program has looked through its presets' folder."""
    shown = three_presets_shown(driver, app, "%s_presets" % what, "%s: " % what)
    check([box_checked(shown, place) for place in preset_boxes(shown)] == [True, True, True, False],
          "%s: EXPORT's presets changed once the panel stood still" % what)
    quit_from_file_menu(driver, app, what)
    for name in ("userSettings.json", "crucivelDatabase.json"):
        shutil.copy(os.path.join(data_folder(home), name), os.path.join(driver.artefacts, "%s_%s" % (what, name)))
    names = offered_names(home)
    print("%s: the presets offered: %s" % (what, ", ".join(names)))
    check(sorted(names) == sorted(NAMES), "%s: the settings name the presets %s" % (what, names))
    check_no_qml_warnings(app.text())


def run(program, cooker, sources, artefacts):
    display = Display()
    root = tempfile.mkdtemp(prefix="presets-update-")
    home = os.path.join(root, "home")
    os.makedirs(home)
    app = None
    try:
        copied = program_folder(program, root)
        driver = Driver(display, artefacts)
        app = Program(copied, display, home, os.path.join(artefacts, "program1.log"))
        window = driver.find_window("Sorbex Crucivel", 30)
        check(window is not None, "the main window did not show")
        driver.focus(window)
        new_empty_project(driver, app, "Presets")
        presets_offered(driver, app, home, "first_start")

        archive = os.path.join(os.path.dirname(copied), "Resources", "assets", "ExportPresets", PRESET + ".vgrar")
        with open(archive, "rb") as handle:
            before = handle.read()
        environment = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
        with open(os.path.join(artefacts, "cooker.log"), "w") as log:
            code = subprocess.run([cooker, os.path.join(sources, PRESET + ".vgr"), PRESET, archive],
                                  env=environment, stdout=log, stderr=subprocess.STDOUT, timeout=300).returncode
        check(code == 0, "cruccooker failed (%s), see cooker.log" % code)
        with open(archive, "rb") as handle:
            check(handle.read() != before, "the preset cooked again has the bytes it had")

        for start in (2, 3):
            app = Program(copied, display, home, os.path.join(artefacts, "program%d.log" % start))
            window = driver.find_window("Sorbex Crucivel", 30)
            check(window is not None, "the main window did not show on start %d" % start)
            driver.focus(window)
            wait_for_view(driver, app)
            presets_offered(driver, app, home, "start_%d" % start)
        return 0
    finally:
        if app:
            app.kill()
        display.close()
        shutil.rmtree(root, ignore_errors=True)


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    program, cooker, sources, artefacts = sys.argv[1:]
    return run_test(lambda: run(program, cooker, sources, artefacts), artefacts, "the program's logs")


if __name__ == "__main__":
    sys.exit(main())
