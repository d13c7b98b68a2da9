#!/usr/bin/env python3
"""The workflow a project is made with, as a user meets it: the real program
in a private X display, driven with X input events only, checked on the
files written and the program's log.

- specular_export: a project made on the welcome screen with the workflow
  "PBR Specular / Glossiness", a photograph's stack in it exported from
  EXPORT with its defaults: the files are that workflow's channels (diffuse,
  normal, specular, glossiness, height, ambient occlusion, opacity) and no
  metallic/roughness one; the diffuse is the photograph's colour, the
  specular the reflectance of a dielectric (the filter's metallic is 0), the
  glossiness follows the photograph.
No QML warning may reach the log. Every step leaves a screenshot in the
artefacts folder, kept when the test fails.

Usage: workflow_test.py <program> <photograph> <artefacts folder> <case>
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import numpy  # noqa: E402
from PIL import Image  # noqa: E402
from program import (NEW_PROJECT_BUTTON, PROJECT_NAME_FIELD, check, check_no_qml_warnings,  # noqa: E402
                     program_session, quit_from_file_menu, run_test, wait_for_change, wait_for_still,
                     wait_for_view, wait_for_welcome_closed)
from panels import IMPORT_BUTTON, SPHERE_BOX, Window, export_and_wait, open_export_panel  # noqa: E402
from panels import type_export_folder  # noqa: E402
import channels as levels  # noqa: E402

# The welcome screen's Workflow box; its list holds the data folder's
# workflows, "PBR Metallic / Roughness" first and "PBR Specular / Glossiness"
# second at a first start.
WORKFLOW_BOX = (613, 438)
SPECULAR_CHANNELS = {"diffuse", "normal", "specular", "glossiness", "height", "ambientOcclusion", "opacity"}
METALLIC_CHANNELS = {"baseColor", "metallic", "roughness", "specularLevel"}
# The reflectance of a dielectric, 0.04 in linear light, in sRGB 8-bit levels.
DIELECTRIC_LEVEL = 255.0 * (1.055 * 0.04 ** (1.0 / 2.4) - 0.055)


def specular_project(driver, app):
    """A new project of the specular/glossiness workflow from the welcome
    screen of a first start: the view once it has closed and stands still."""
    welcome = wait_for_view(driver, app)
    field = (PROJECT_NAME_FIELD[0] - 100, PROJECT_NAME_FIELD[1] - 7, PROJECT_NAME_FIELD[0] + 100,
             PROJECT_NAME_FIELD[1] + 7)
    driver.click(*PROJECT_NAME_FIELD)
    driver.type("Specular")
    check(wait_for_change(driver, welcome, field, share=0.01, timeout=10) is not None,
          "the project's name did not show in its field")
    closed = wait_for_still(driver, driver.screenshot())
    driver.click(*WORKFLOW_BOX)
    below = (WORKFLOW_BOX[0] - 100, WORKFLOW_BOX[1] + 16, WORKFLOW_BOX[0] + 100, WORKFLOW_BOX[1] + 120)
    check(wait_for_change(driver, closed, below, share=0.05, timeout=10) is not None,
          "the Workflow box's list did not open")
    for key in ["Up", "Up", "Down"]:
        driver.key(key)
    driver.key("Return")
    chosen = wait_for_still(driver, driver.screenshot())
    driver.keep(chosen, "workflow_chosen")
    driver.click(*NEW_PROJECT_BUTTON)
    created = wait_for_welcome_closed(driver, welcome)
    check(created is not None, "the welcome screen did not close")
    return wait_for_still(driver, created)


def specular_export(driver, app, photograph):
    created = specular_project(driver, app)
    window = Window(driver, app, created)
    window.choose_file(IMPORT_BUTTON, photograph)
    # The bricks' greys lie near the base material's: about half of the
    # sphere's pixels differ from it by more than the tolerance (0.4994 in a
    # run, where the check asked for more than a half).
    window.wait_for_change(created, SPHERE_BOX, "the photograph's material did not show", 0.25, 60)
    window.wait_for_steady(SPHERE_BOX)
    open_export_panel(driver, window)
    folder = os.path.join(app.home, "exported")
    type_export_folder(driver, folder)
    export_and_wait(driver, app, "exported")
    names = sorted(os.listdir(folder))
    files = {os.path.splitext(name)[0].rsplit("_", 1)[-1]: os.path.join(folder, name) for name in names}
    check(set(files) == SPECULAR_CHANNELS,
          "a project of the specular/glossiness workflow exported %s, not its channels %s"
          % (names, sorted(SPECULAR_CHANNELS)))
    check(not set(files) & METALLIC_CHANNELS, "metallic/roughness channels were exported: %s" % names)

    with Image.open(photograph) as picture:
        photo = numpy.asarray(picture.convert("RGB"), dtype=numpy.float64)
    diffuse = levels.values(files["diffuse"]) * 255.0
    specular = levels.values(files["specular"]) * 255.0
    glossiness = levels.values(files["glossiness"]) * 255.0
    # The light equalization keeps the photograph's mean: the diffuse of a
    # metallic 0 is the base colour, the photograph's colour.
    check(abs(diffuse.mean() - photo.mean()) < 12,
          "the diffuse's mean is %.1f levels, the photograph's %.1f" % (diffuse.mean(), photo.mean()))
    check(levels.spread(files["diffuse"]) >= levels.MIN_SPREAD_LEVELS, "the diffuse is flat")
    check(numpy.abs(specular - DIELECTRIC_LEVEL).max() <= 2,
          "the specular spans %.1f to %.1f levels, not a dielectric's %.1f"
          % (specular.min(), specular.max(), DIELECTRIC_LEVEL))
    # Glossiness is 1 - roughness, whose default is about one half, varied by
    # the photograph's luminance.
    check(abs(glossiness.mean() - 127.5) < 40, "the glossiness's mean is %.1f levels" % glossiness.mean())
    check(levels.spread(files["glossiness"]) >= levels.MIN_SPREAD_LEVELS, "the glossiness is flat")


CASES = {
    "specular_export": specular_export,
}


def run(program, photograph, artefacts, case):
    with program_session(program, artefacts, "workflow-home-", failure_screenshot=True) as session:
        driver = session.driver
        app, _ = session.start()
        app.home = session.home
        CASES[case](driver, app, photograph)
        quit_from_file_menu(driver, app)
        check_no_qml_warnings(app.text())
    return 0


def main():
    if len(sys.argv) != 5 or sys.argv[4] not in CASES:
        print(__doc__)
        return 2
    program, photograph, artefacts, case = sys.argv[1:]
    return run_test(lambda: run(program, photograph, artefacts, case), artefacts, "the program's log")


if __name__ == "__main__":
    sys.exit(main())
