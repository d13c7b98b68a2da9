#!/usr/bin/env python3
"""What the views show and EXPORT writes is the material the stack holds:
the real program in a private X display, driven with X input events only,
checked on the screen's pixels, the files written and the program's log.

- undo_in_explore: a photograph imported, a second one imported onto its
  stack, then Ctrl+Z in the Explore lab: back in the Create lab the 3D and
  2D views show the first photograph's material as they showed it before
  the second import, never a frame of the second one, and EXPORT writes the
  first photograph's base colour. Then a parameter of Image to Material
  moved in LAYERS and undone in Explore: back in Create the 3D view shows
  the material as before the move, never the moved one, and EXPORT writes
  the channel it wrote before the move.
- portrait_photograph: a photograph of 256 x 512 pixels, made of a real one,
  imported: every render of a stack is square, and the window says that the
  photograph is fitted to the square material; EXPORT at 512 and at 2048
  writes square files of the photograph stretched to them. A square
  photograph (undo_in_explore's) gets no such word.
No QML warning may reach the log. Every step leaves a screenshot in the
artefacts folder, kept when the test fails.

Usage: stack_views_test.py <program> <photograph> <other photograph> <wall photograph> <artefacts folder> <case>
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import numpy  # noqa: E402
from PIL import Image  # noqa: E402

from x11driver import difference_share  # noqa: E402
from program import (FOLDER_FIELD_Y, HEADER_H, LAB_TABS, RESOLUTION_BOX_Y,  # noqa: E402
                     VIEW_BUTTONS, VIEW_CENTRE, WINDOW_H, WINDOW_W, check, check_no_qml_warnings,
                     program_session, quit_from_file_menu, region, run_test, start_new_project, wait_for_still)
from panels import (IMPORT_BUTTON, LAYER_ROW_X, LAYER_ROW_Y, PANEL_W, PARAMETERS_BOX, RIGHT_PANEL_X,  # noqa: E402
                    SPHERE_BOX, Window, export_and_wait, type_export_folder)
from channels import describe, difference, within_tolerance  # noqa: E402
from export_memory_test import EXPORT_PANEL_BUTTON, LAYERS_PANEL_BUTTON, SIZES, choose_in_list  # noqa: E402

# LAYERS: the end of "Ambient Occlusion Strength" of Image to Material.
AO_SLIDER_END = (RIGHT_PANEL_X + 194, HEADER_H + 534)
# The 2D view's middle, where the base colour's texture shows.
TEXTURE_BOX = (VIEW_CENTRE[0] - 150, VIEW_CENTRE[1] - 150, VIEW_CENTRE[0] + 150, VIEW_CENTRE[1] + 150)
# A message that is no error (Messaging.qml), above the window's foot.
NOTE_COLOUR = (0x2f, 0x4f, 0x2f)
# What the log says of a photograph fitted to the square material.
FITTED_WORDS = "is fitted to it"


def note_shown(shot):
    """Whether the screenshot shows a message that is no error: its box near
    the window's foot, in the middle, whatever its number of lines."""
    rgb = shot.convert("RGB")
    y = WINDOW_H - 16 - 5
    hits = sum(1 for x in range(WINDOW_W // 2 - 120, WINDOW_W // 2 + 120, 8)
               if max(abs(a - b) for a, b in zip(rgb.getpixel((x, y)), NOTE_COLOUR)) <= 4)
    return hits >= 20


def same_box(shot, reference, box):
    return difference_share(region(shot, box), region(reference, box), 16) < 0.01


def start_project(driver, app, photograph, shown=None, missing=""):
    """A new project and the photograph's stack in it; the window, the
    settled screenshot of the photograph's material and the first screenshot
    from the import on for which `shown` holds, when given (the test fails
    with `missing` when none comes), before the material is waited for."""
    created = start_new_project(driver, app, "Views", kept=None)
    window = Window(driver, app, created)
    window.choose_file(IMPORT_BUTTON, photograph)
    seen = None
    if shown:
        seen = driver.wait_for(lambda: (lambda shot: shot if shown(shot) else None)(driver.screenshot()), 60)
        check(seen is not None, missing)
    window.wait_for_change(created, SPHERE_BOX, "the photograph's material did not show", 0.5, 60)
    return window, window.wait_for_steady(SPHERE_BOX), seen


def to_lab(driver, app, name):
    entered = app.text().count('to lab "%s"' % name)
    driver.click(*LAB_TABS[name])
    check(driver.wait_for(lambda: app.text().count('to lab "%s"' % name) > entered, 10), "no change to %s" % name)


def undo_in_explore(window, driver, app, what):
    """The Explore lab entered, its view clicked (which takes the keys) and
    Ctrl+Z pressed once its view has settled: its sphere changes."""
    to_lab(driver, app, "Explore")
    explored = window.wait_for_steady(SPHERE_BOX)
    driver.keep(explored, what + "_explore")
    driver.click(*VIEW_CENTRE)
    driver.key("ctrl+z")
    undone = window.wait_for_change(explored, SPHERE_BOX, "%s: Ctrl+Z in Explore did not change its view" % what,
                                    0.05, 90)
    driver.keep(window.wait_for_steady(SPHERE_BOX), what + "_undone_in_explore")
    return undone


def back_in_create(window, driver, app, reference, left, box, what):
    """The Create lab entered again: the box shows what `reference` showed
    there, and no screenshot on the way shows what `left` (the state the
    stack left) showed."""
    to_lab(driver, app, "Create")
    # The first screenshot of the state left, and how many showed it.
    stale = [None, 0]

    def shown():
        shot = driver.screenshot()
        if same_box(shot, left, box):
            stale[0] = stale[0] or shot
            stale[1] += 1
        return shot if same_box(shot, reference, box) and window.idle(shot) else None
    shot = driver.wait_for(shown, 60, 0.1)
    if stale[0]:
        driver.keep(stale[0], what + "_stale")
    check(not stale[1], "%s: back in Create the view showed the state the stack had left (%d screenshots)"
          % (what, stale[1]))
    check(shot is not None, "%s: back in Create the view does not show the stack's state" % what)
    driver.keep(shot, what + "_back_in_create")
    return shot


def show_view(window, driver, name, box):
    """The view of that top-bar button shown; its settled screenshot."""
    before = driver.screenshot()
    driver.click(*VIEW_BUTTONS[name])
    window.wait_for_change(before, box, "the %s view did not show" % name, 0.02, 30, 8)
    return window.wait_for_steady(box)


def grey_levels(path, size):
    """The image as grey levels at size x size, as floats."""
    with Image.open(path) as image:
        return numpy.asarray(image.convert("L").resize((size, size), Image.BILINEAR), dtype=numpy.float64)


def correlation(a, b):
    return float(numpy.corrcoef(a.ravel(), b.ravel())[0, 1])


def channel_file(names, folder, usage):
    found = [name for name in names if os.path.splitext(name)[0].endswith("_" + usage)]
    check(found, "the export wrote no %s: %s" % (usage, names))
    return os.path.join(folder, found[0])


def export_open(shot):
    """Whether the right panel shows EXPORT: its Folder field, white where
    LAYERS shows its rows, above the folder's name that it may show."""
    rgb = shot.convert("RGB")
    return all(min(rgb.getpixel((RIGHT_PANEL_X + x, FOLDER_FIELD_Y - 13))) > 230 for x in (20, 100, 200))


def layers_open(shot):
    """Whether the right panel shows LAYERS: its light "Import photographs…"
    button, where EXPORT shows the dark row between "Target" and its box."""
    place = (RIGHT_PANEL_X + 12, IMPORT_BUTTON[1])
    return min(shot.convert("RGB").getpixel(place)) > 200 and not export_open(shot)


def right_panel(driver, button, wanted, what):
    """The right panel shown by the bar's button, unless it shows already
    (a lab change keeps the panel another lab left open). A bar button shows
    its name above it while hovered, over the button above: the pointer
    leaves the bar before and after the click, so that no name of another
    button takes it."""
    panel_box = (RIGHT_PANEL_X, HEADER_H, RIGHT_PANEL_X + PANEL_W, WINDOW_H)
    driver.xdotool("mousemove", "--sync", *VIEW_CENTRE)
    if wanted(wait_for_still(driver, driver.screenshot(), panel_box)):
        return
    driver.click(*button)
    driver.xdotool("mousemove", "--sync", *VIEW_CENTRE)
    check(driver.wait_for(lambda: wanted(driver.screenshot()), 90), "%s did not open" % what)
    wait_for_still(driver, driver.screenshot(), panel_box)


def exported_at(driver, app, window, folder, size, then_layers=True):
    """The stack exported from EXPORT at that size into the new folder, LAYERS
    shown again after it unless told; the names written."""
    right_panel(driver, EXPORT_PANEL_BUTTON, export_open, "EXPORT")
    panel_box = (RIGHT_PANEL_X, HEADER_H, RIGHT_PANEL_X + PANEL_W, WINDOW_H)
    driver.keep(choose_in_list(driver, window, panel_box, RESOLUTION_BOX_Y, SIZES, SIZES.index(size), "Resolution"),
                "export_at_%d" % size)
    type_export_folder(driver, folder)
    export_and_wait(driver, app, "exported_at_%d" % size)
    if then_layers:
        right_panel(driver, LAYERS_PANEL_BUTTON, layers_open, "LAYERS")
    return sorted(os.listdir(folder))


def undo_in_explore_case(driver, app, photograph, other, colour, artefacts):
    window, first, _ = start_project(driver, app, photograph)
    driver.keep(first, "first_photograph")
    check(not note_shown(driver.screenshot()) and FITTED_WORDS not in app.text(),
          "a square photograph was said to be fitted")
    first_2d = show_view(window, driver, "2D", TEXTURE_BOX)
    driver.keep(first_2d, "first_photograph_2d")
    show_view(window, driver, "3D", SPHERE_BOX)
    first = window.wait_for_same(first, SPHERE_BOX, "the 3D view did not show the first photograph's material again")

    # The second photograph covers the first under Image to Material.
    window.choose_file(IMPORT_BUTTON, other)
    window.wait_for_change(first, SPHERE_BOX, "the second photograph's material did not show", 0.2, 60)
    second = window.wait_for_steady(SPHERE_BOX)
    driver.keep(second, "second_photograph")
    second_2d = show_view(window, driver, "2D", TEXTURE_BOX)
    driver.keep(second_2d, "second_photograph_2d")
    check(not same_box(second_2d, first_2d, TEXTURE_BOX), "the 2D view shows the first photograph still")
    show_view(window, driver, "3D", SPHERE_BOX)

    undo_in_explore(window, driver, app, "import")
    back_in_create(window, driver, app, first, second, SPHERE_BOX, "import undone")
    show_view(window, driver, "2D", TEXTURE_BOX)
    back_in_create_2d = window.wait_for_steady(TEXTURE_BOX)
    driver.keep(back_in_create_2d, "import_undone_2d")
    check(same_box(back_in_create_2d, first_2d, TEXTURE_BOX),
          "import undone: the 2D view does not show the first photograph's base colour")
    show_view(window, driver, "3D", SPHERE_BOX)
    window.wait_for_same(first, SPHERE_BOX, "import undone: the 3D view did not come back")

    # What the view shows is what EXPORT writes.
    folder = os.path.join(app.home, "exported-after-import-undone")
    names = exported_at(driver, app, window, folder, 512)
    base = grey_levels(channel_file(names, folder, "baseColor"), 512)
    with_first = correlation(base, grey_levels(photograph, 512))
    with_second = correlation(base, grey_levels(other, 512))
    print("the base colour exported after the undo: correlation %.3f with the first photograph, %.3f with the second"
          % (with_first, with_second))
    check(with_first > 0.9 and with_second < 0.5,
          "the export after the undo is not the first photograph's material (correlation %.3f with it, %.3f with "
          "the second)" % (with_first, with_second))

    # A parameter moved in Create, undone in Explore.
    shot = driver.screenshot()
    driver.click(LAYER_ROW_X, LAYER_ROW_Y[0])
    window.wait_for_change(shot, PARAMETERS_BOX, "selecting Image to Material showed no parameters", 0.02, 10)
    before = window.wait_for_steady(SPHERE_BOX)
    driver.click(*AO_SLIDER_END)
    edited = window.wait_for_change(before, SPHERE_BOX, "moving Ambient Occlusion Strength did not change the sphere")
    edited = window.wait_for_steady(SPHERE_BOX)
    driver.keep(edited, "parameter_moved")
    undo_in_explore(window, driver, app, "parameter")
    back_in_create(window, driver, app, before, edited, SPHERE_BOX, "parameter undone")
    again = os.path.join(app.home, "exported-after-parameter-undone")
    names_again = exported_at(driver, app, window, again, 512)
    for usage in ("ambientOcclusion", "baseColor"):
        stats, reason = difference(channel_file(names_again, again, usage), channel_file(names, folder, usage))
        check(stats is not None, reason)
        print(describe(usage + " after the parameter's undo against before its move", stats))
        check(within_tolerance(stats), "the export after the parameter's undo is not the stack's state: %s"
              % describe(usage, stats))


def portrait_photograph(colour, artefacts):
    """A photograph of 256 x 512 pixels cut from a real one."""
    path = os.path.join(artefacts, "portrait.png")
    with Image.open(colour) as image:
        width, height = image.size
        cut = image.convert("RGB").crop(((width - height // 2) // 2, 0, (width + height // 2) // 2, height))
        cut.resize((256, 512), Image.LANCZOS).save(path)
    return path


def portrait_photograph_case(driver, app, photograph, other, colour, artefacts):
    portrait = portrait_photograph(colour, artefacts)
    # The note shows for a few seconds from the photograph's layer on, which
    # may come long before its material on a loaded machine.
    window, material, noted = start_project(driver, app, portrait, note_shown,
                                            "the window did not say that the photograph is fitted")
    driver.keep(noted, "portrait_noted")
    driver.keep(material, "portrait_material")
    check('The photograph "portrait.png" is 256 x 512 pixels' in app.text() and FITTED_WORDS in app.text(),
          "the log does not say that portrait.png is fitted: %s" % app.text().splitlines()[-3:])
    photo = Image.open(portrait).convert("L")
    for size in (512, 2048):
        folder = os.path.join(app.home, "exported-%d" % size)
        names = exported_at(driver, app, window, folder, size, then_layers=False)
        path = channel_file(names, folder, "baseColor")
        with Image.open(path) as exported:
            check(exported.size == (size, size), "the base colour exported at %d is %dx%d, not the square material"
                  % ((size,) + exported.size))
        base = grey_levels(path, 256)
        stretched = numpy.asarray(photo.resize((256, 256), Image.BILINEAR), dtype=numpy.float64)
        centre = numpy.asarray(photo.crop((0, 128, 256, 384)).resize((256, 256), Image.BILINEAR),
                               dtype=numpy.float64)
        with_stretched, with_centre = correlation(base, stretched), correlation(base, centre)
        print("at %d: correlation %.3f with the photograph stretched, %.3f with its middle square"
              % (size, with_stretched, with_centre))
        check(with_stretched > 0.8 and with_stretched > with_centre + 0.3,
              "at %d the base colour is not the photograph stretched to the square (correlation %.3f, %.3f with "
              "its middle square)" % (size, with_stretched, with_centre))


CASES = {"undo_in_explore": undo_in_explore_case, "portrait_photograph": portrait_photograph_case}


def run(program, photograph, other, colour, artefacts, case):
    with program_session(program, artefacts, "stack-views-home-", failure_screenshot=True) as session:
        driver = session.driver
        app, _ = session.start()
        app.home = session.home
        CASES[case](driver, app, photograph, other, colour, artefacts)
        quit_from_file_menu(driver, app)
        check_no_qml_warnings(app.text())
        return 0


def main():
    if len(sys.argv) != 7 or sys.argv[6] not in CASES:
        print(__doc__)
        return 2
    program, photograph, other, colour, artefacts, case = sys.argv[1:]
    return run_test(lambda: run(program, photograph, other, colour, artefacts, case), artefacts, "the program's log")


if __name__ == "__main__":
    sys.exit(main())
