#!/usr/bin/env python3
"""File > New project as a user meets it: the real program in a private X
display, driven with X input events only, checked on the screen's pixels and
on the library and settings it writes.

A project "Kiln" made on the welcome screen of a first start (the default
workflow). File > New project shows the welcome screen's page for a new
project; a name typed there and Escape make nothing: the window is as it
was, Open project… lists the one project. File > New project again, the
name "Yard" and the workflow "PBR Specular / Glossiness" chosen, Create
project: the page goes, Open project… lists Kiln and a project of another
name, and once the program has quit the library
holds "Kiln" of the metallic/roughness workflow and "Yard" of the
specular/glossiness one, and the settings remember "Yard" as the project
open. No QML warning may reach the log. Every step leaves a screenshot in
the artefacts folder, kept when the test fails.

Usage: new_project_test.py <program> <artefacts folder>
"""
import json
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11driver import difference_share  # noqa: E402
from program import (FILE_MENU, NEW_PROJECT_BUTTON, NEW_PROJECT_ITEM, QUIT_BOX, check,  # noqa: E402
                     check_no_qml_warnings, new_project_from_file_menu, program_session, quit_from_file_menu,
                     region, run_test, start_new_project, wait_for_change, wait_for_still, wait_for_welcome_closed,
                     welcome_shown)
from panels import data_folder  # noqa: E402

# The welcome screen's Workflow box: "PBR Metallic / Roughness" first,
# "PBR Specular / Glossiness" second at a first start.
WORKFLOW_BOX = (613, 438)
# File > Open project….
OPEN_PROJECT_ITEM = (NEW_PROJECT_ITEM[0], NEW_PROJECT_ITEM[1] + 40)
# The welcome screen's project list: the names of its first two rows (the
# most recently changed first), in bold left of the list's middle.
PROJECT_NAMES = [(796, 308 + 44 * k, 960, 323 + 44 * k) for k in range(2)]


def text_mask(shot, box):
    """The bright pixels of the box (the list's names are light on the
    page's grey), as a picture of 0 and 255."""
    return region(shot, box).convert("L").point(lambda level: 255 if level >= 150 else 0)


def ink(shot, box):
    return sum(1 for level in text_mask(shot, box).getdata() if level)


def open_project_list(driver, kept):
    """File > Open project…: the screenshot once the welcome screen shows
    and stands still (kept as `kept`); Escape closes it again."""
    shown = wait_for_still(driver, driver.screenshot())
    driver.click(*FILE_MENU)
    check(wait_for_change(driver, shown, QUIT_BOX, share=0.02) is not None, "the File menu did not open")
    driver.click(*OPEN_PROJECT_ITEM)
    listed = driver.wait_for(lambda: (lambda shot: shot if welcome_shown(shot) else None)(driver.screenshot()), 30)
    check(listed is not None, "File > Open project… showed no project list")
    listed = wait_for_still(driver, listed)
    driver.keep(listed, kept)
    driver.key("Escape")
    check(wait_for_welcome_closed(driver, listed) is not None, "Escape did not close the project list")
    return listed


def library_projects(home):
    """The library's projects: name -> (reference id, workflow file)."""
    with open(os.path.join(data_folder(home), "crucivelDatabase.json"), encoding="utf-8") as handle:
        saved = json.load(handle)
    projects = {}
    for asset in saved["CrucivelObject"]["Fields"]["assets"]["value"]:
        if asset["className"] != "Tev::Assets::ProjectAsset":
            continue
        fields = asset["Fields"]
        workflow = json.dumps(fields.get("workflow"))
        projects[fields["name"]["value"]] = (fields["assetHash"]["Fields"]["referenceID"]["value"], workflow)
    return projects


def remembered_project(home):
    with open(os.path.join(data_folder(home), "userSettings.json"), encoding="utf-8") as handle:
        settings = json.load(handle)
    return settings["CrucivelObject"]["Fields"].get("lastOpenedProjectId", {}).get("value", "")


def choose_specular(driver):
    """The Workflow box's second entry, "PBR Specular / Glossiness"."""
    shown = wait_for_still(driver, driver.screenshot())
    driver.click(*WORKFLOW_BOX)
    below = (WORKFLOW_BOX[0] - 100, WORKFLOW_BOX[1] + 16, WORKFLOW_BOX[0] + 100, WORKFLOW_BOX[1] + 120)
    check(wait_for_change(driver, shown, below, share=0.05, timeout=10) is not None,
          "the Workflow box's list did not open")
    for key in ["Up", "Up", "Down", "Return"]:
        driver.key(key)
    return wait_for_still(driver, driver.screenshot())


def run(program, artefacts):
    with program_session(program, artefacts, "new-project-home-", failure_screenshot=True) as session:
        driver = session.driver
        home = session.home
        app, _ = session.start()
        first = wait_for_still(driver, start_new_project(driver, app, "Kiln", kept="first_project"))
        listed = open_project_list(driver, "one_project")
        check(ink(listed, PROJECT_NAMES[0]) > 20, "Open project… does not list the first project")
        check(ink(listed, PROJECT_NAMES[1]) == 0, "Open project… lists a second project after the first")
        kiln_name = text_mask(listed, PROJECT_NAMES[0])
        kiln = remembered_project(home)
        check(kiln != "", "the first project is not remembered as the one open")

        # A name typed and a workflow chosen, then Escape: nothing is made.
        page = new_project_from_file_menu(driver, "Never made", create=False)
        driver.keep(page, "new_project_page")
        driver.keep(choose_specular(driver), "never_made_typed")
        driver.key("Escape")
        closed = wait_for_welcome_closed(driver, page)
        check(closed is not None, "Escape did not close the new project's page")
        closed = wait_for_still(driver, closed)
        driver.keep(closed, "never_made_closed")
        check(difference_share(closed, first, 8) < 0.01, "the window after Escape is not as it was before")
        listed = open_project_list(driver, "still_one_project")
        check(ink(listed, PROJECT_NAMES[1]) == 0, "Escape on the new project's page made a project")
        check(remembered_project(home) == kiln, "Escape on the new project's page changed the project open")

        # The same with Create project: the project is made and opened.
        page = new_project_from_file_menu(driver, "Yard", create=False)
        driver.keep(choose_specular(driver), "yard_typed")
        driver.click(*NEW_PROJECT_BUTTON)
        created = wait_for_welcome_closed(driver, page)
        check(created is not None, "Create project did not close the new project's page")
        driver.keep(wait_for_still(driver, created), "yard_created")
        listed = open_project_list(driver, "two_projects")
        check(all(ink(listed, box) > 20 for box in PROJECT_NAMES), "Open project… does not list two projects")
        # Kiln's row as it was drawn alone, and the new project's beside it.
        rows = [difference_share(text_mask(listed, box), kiln_name, 0) for box in PROJECT_NAMES]
        check(min(rows) < 0.01 < max(rows), "Open project… does not show Kiln and a project of another name")
        yard = remembered_project(home)
        check(yard not in ("", kiln), "the new project is not remembered as the one open")
        check_no_qml_warnings(app.text())
        quit_from_file_menu(driver, app)
        check_no_qml_warnings(app.text())

        shutil.copy(os.path.join(data_folder(home), "crucivelDatabase.json"), artefacts)
        projects = library_projects(home)
        check(sorted(projects) == ["Kiln", "Yard"], "the library holds the projects %s" % sorted(projects))
        check(projects["Yard"][0] == yard, "the project open is not the one named Yard")
        check("SpecularGlossiness" in projects["Yard"][1] and "MetallicRoughness" not in projects["Yard"][1],
              "Yard's workflow is %s" % projects["Yard"][1])
        check("MetallicRoughness" in projects["Kiln"][1], "Kiln's workflow is %s" % projects["Kiln"][1])
    return 0


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    program, artefacts = sys.argv[1:]
    return run_test(lambda: run(program, artefacts), artefacts, "the program's log")


if __name__ == "__main__":
    sys.exit(main())
