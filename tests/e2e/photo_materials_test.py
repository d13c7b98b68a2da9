#!/usr/bin/env python3
"""Materials made from real photographs as a user sees them in the 3D view:
on the real program in a private X display, driven with X input events only,
each photograph is imported with "Import photographs…" into the empty stack
of a new project, the sphere it shows is compared with its reference
screenshot, and Undo empties the stack for the next one. Then a photograph
imported onto the stack of another shows its own material, logging no error
or warning, and Undo takes it back. No QML warning may reach the log.

The references are <references>/photographs/<name>.png (the middle of the 3D
view); before/<name>.png beside them are the same views made by the
photograph filters' earlier defaults (an occlusion that was nearly a mask and
a height clipped at both ends), kept for comparison by eye and not checked.

Usage: photo_materials_test.py <program> <references folder> <artefacts folder> <photograph>...
Set TEV_E2E_UPDATE_REFERENCES=1 to write the reference screenshots instead
(TEV_E2E_REFERENCE_SUBFOLDER=before writes them into before/).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11driver import difference_share  # noqa: E402
from program import (HEADER_H, PANEL_W, RIGHT_PANEL_X, VIEW_CENTRE, VIEW_RIGHT, check,  # noqa: E402
                     import_in_dialog, new_project, program_session, quit_without_qml_warnings, region, run_test,
                     wait_for_view)

from PIL import Image  # noqa: E402

PIXEL_TOLERANCE = 24
DIFFERING_SHARE = 0.02
# The sphere's middle, where the material covers the whole box.
SPHERE_BOX = (VIEW_CENTRE[0] - 200, VIEW_CENTRE[1] - 200, VIEW_CENTRE[0] + 200, VIEW_CENTRE[1] + 200)
IMPORT_BUTTON = (RIGHT_PANEL_X + PANEL_W // 2, HEADER_H + 55)
BUSY_BOX = (VIEW_RIGHT - 60, HEADER_H + 4, VIEW_RIGHT - 4, HEADER_H + 60)
LAYER_ROWS = (RIGHT_PANEL_X + 10, HEADER_H + 80, RIGHT_PANEL_X + 40, HEADER_H + 200)


def name_of(photograph):
    return os.path.splitext(os.path.basename(photograph))[0]


class References:
    def __init__(self, folder, update):
        self.folder = folder
        self.update = update
        os.makedirs(folder, exist_ok=True)

    def match(self, view, name):
        path = os.path.join(self.folder, name + ".png")
        if self.update:
            view.save(path)
            return
        check(os.path.exists(path), "no reference " + path)
        with Image.open(path) as reference:
            check(reference.size == view.size, "%s: %s against a reference of %s" % (name, view.size, reference.size))
            share = difference_share(view, reference, PIXEL_TOLERANCE)
        check(share <= DIFFERING_SHARE, "%s differs from its reference in %.2f %% of its pixels" % (name, 100 * share))


def run(program, reference_folder, artefacts, photographs):
    update = os.environ.get("TEV_E2E_UPDATE_REFERENCES") == "1"
    subfolder = os.environ.get("TEV_E2E_REFERENCE_SUBFOLDER", "") if update else ""
    references = References(os.path.join(reference_folder, "photographs", subfolder), update)
    with program_session(program, artefacts, "photographs-home-") as session:
        driver = session.driver
        app, _ = session.start()
        empty = new_empty_project(driver, app, "Photographs")

        def idle(shot, reference_shot):
            return difference_share(region(shot, BUSY_BOX), region(reference_shot, BUSY_BOX), 24) < 0.02

        def import_onto(photograph, before, what):
            """Imports the photograph; the screenshot once the view has
            changed from `before`, shows no busy indicator and settled."""
            import_in_dialog(driver, IMPORT_BUTTON, photograph, before, what)

            def material_shown():
                check(app.process.poll() is None,
                      "%s: the program ended (exit code %s) before the material showed" % (what, app.process.poll()))
                shot = driver.screenshot()
                layers = difference_share(region(shot, LAYER_ROWS), region(before, LAYER_ROWS), 6) > 0.3
                changed = difference_share(region(shot, SPHERE_BOX), region(before, SPHERE_BOX), 24) > 0.3
                return shot if layers and changed and idle(shot, empty) else None
            if driver.wait_for(material_shown, 60, 0.1) is None:
                driver.screenshot(what + "_not_shown")
                stack = app.write_stacks(os.path.join(artefacts, "stacks.txt"))
                check(False, "%s: the material did not show%s" % (what, "; the main thread:\n" + stack if stack else ""))
            shown = driver.wait_for(lambda: settled(driver, empty), 60)
            check(shown is not None, "%s: the view did not settle" % what)
            driver.keep(shown, what)
            return shown

        def undo_to(view, what):
            driver.key("ctrl+z")

            def back():
                shot = driver.screenshot()
                same = difference_share(region(shot, SPHERE_BOX), region(view, SPHERE_BOX), PIXEL_TOLERANCE) < 0.02
                return shot if same and idle(shot, empty) else None
            check(driver.wait_for(back, 60, 0.1) is not None, what)

        for photograph in photographs:
            name = name_of(photograph)
            shown = import_onto(photograph, empty, name)
            references.match(region(shown, SPHERE_BOX).convert("RGB"), name)
            # Undo takes the import back: the empty stack's view again.
            undo_to(empty, "%s: Undo did not empty the stack" % name)

        # A second photograph imported onto a stack goes under its photograph
        # filter and covers the first photograph there: the sphere shows the
        # second photograph's material, as its own stack does, and the import
        # logs nothing. One Undo takes it back.
        if not update and len(photographs) > 1:
            first, second = name_of(photographs[1]), name_of(photographs[0])
            first_view = import_onto(photographs[1], empty, first)
            logged = len(app.text().splitlines())
            onto = import_onto(photographs[0], first_view, second + "_onto_" + first)
            references.match(region(onto, SPHERE_BOX).convert("RGB"), second)
            complaints = [line for line in app.text().splitlines()[logged:]
                          if line.startswith("[ERROR]") or line.startswith("[WARNING]")]
            check(not complaints, "importing %s onto the stack of %s logged %d errors and warnings, the first: %s"
                  % (second, first, len(complaints), complaints[:1]))
            undo_to(first_view, "Undo did not take %s off the stack of %s" % (second, first))
            undo_to(empty, "%s: Undo did not empty the stack" % first)

        quit_without_qml_warnings(driver, app)
        return 0


def new_empty_project(driver, app, name):
    """A new project of that name from the welcome screen of a first start;
    the view of its empty stack once the welcome screen has closed and the
    view stays the same (kept as "empty")."""
    welcome = wait_for_view(driver, app)
    new_project(driver, name)

    def empty_view():
        shot = settled(driver, None)
        closed = shot is not None and difference_share(region(welcome, (600, 300, 1000, 600)),
                                                       region(shot, (600, 300, 1000, 600)), 16) > 0.2
        return shot if closed else None
    empty = driver.wait_for(empty_view, 60)
    check(empty is not None, "the new project's view did not settle")
    driver.keep(empty, "empty")
    return empty


def import_until_shown(driver, app, path, empty, what, before=None, refusal="could not be read", sphere_tolerance=24,
                       ended=" after the import", not_shown="the material did not show", errors=True):
    """Imports the file with "Import photographs…"; the screenshot (kept as
    `what`) once the layer rows and the sphere differ from `before` (the
    empty stack's view unless given), nothing renders and the view has
    settled. Fails when the program ends, when the log says the file was
    refused (a line holding `refusal`) and, with `errors`, when the import
    logged an error."""
    compared = empty if before is None else before
    logged = len(app.text().splitlines())
    try:
        import_in_dialog(driver, IMPORT_BUTTON, path, before, what)
    except Exception:
        driver.screenshot(what + "_dialog")
        raise

    def material_shown():
        check(app.process.poll() is None, "%s: the program ended (exit code %s)%s" % (what, app.process.poll(), ended))
        refusals = [line for line in app.text().splitlines()[logged:] if refusal in line]
        check(not refusals, "%s was refused: %s" % (what, refusals[:1]))
        shot = driver.screenshot()
        layers = difference_share(region(shot, LAYER_ROWS), region(compared, LAYER_ROWS), 6) > 0.3
        changed = difference_share(region(shot, SPHERE_BOX), region(compared, SPHERE_BOX), sphere_tolerance) > 0.3
        idle = difference_share(region(shot, BUSY_BOX), region(empty, BUSY_BOX), 24) < 0.02
        return shot if layers and changed and idle else None
    if driver.wait_for(material_shown, 90, 0.1) is None:
        driver.screenshot(what + "_not_shown")
        check(False, "%s: %s" % (what, not_shown))
    shown = driver.wait_for(lambda: settled(driver, empty), 60)
    check(shown is not None, "%s: the view did not settle" % what)
    driver.keep(shown, what)
    if errors:
        complaints = [line for line in app.text().splitlines()[logged:] if line.startswith("[ERROR]")]
        check(not complaints, "%s: the import logged errors, the first: %s" % (what, complaints[:1]))
    return shown


def settled(driver, empty):
    """The screenshot once two taken in a row show the same view and the
    busy indicator is gone: the render that follows an edit has reached the
    screen."""
    first = driver.screenshot()
    second = driver.screenshot()
    same = difference_share(region(first, SPHERE_BOX), region(second, SPHERE_BOX), 2) == 0
    busy = empty is not None and difference_share(region(second, BUSY_BOX), region(empty, BUSY_BOX), 24) >= 0.02
    return second if same and not busy else None


def main():
    if len(sys.argv) < 5:
        print(__doc__)
        return 2
    program, reference_folder, artefacts = sys.argv[1:4]
    photographs = sys.argv[4:]
    return run_test(lambda: run(program, reference_folder, artefacts, photographs), artefacts, "the program's log")


if __name__ == "__main__":
    sys.exit(main())
