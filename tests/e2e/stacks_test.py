#!/usr/bin/env python3
"""Saved stacks and the library as the user meets them: the real program in
a private X display, driven with X input events only, checked on the
screen's pixels, on the files it writes and on its memory.

- two_names: a photograph's stack saved from LAYERS as "Kept stack", then
  saved again under a second name: the stack is renamed (one file, named
  after it) and RESOURCES shows the new name at once. A new project, the
  same photograph, saved as "Twin": a stack of its own beside the first.
  Started again, the library lists both, each with its file, and RESOURCES
  shows two cells; one of them opened in Explore, TWEAK says why it shows
  no parameter.
- huge_collection: a library whose one collection lists 100,000 members
  that are missing, then the collection itself 100,000 times: the window
  shows its view within a bound a crowded machine meets, the start's
  processor time and the program's memory stay bounded, and a SIGTERM ends
  it.
No QML warning may reach the log. Every step leaves a screenshot in the
artefacts folder, kept when the test fails.

Usage: stacks_test.py <program> <photograph> <artefacts folder> <case>
"""
import json
import os
import shutil
import signal
import sys
import tempfile
import time
import types

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from machine_delay import Span, program_processes  # noqa: E402
from x11driver import Display, Driver, difference_share  # noqa: E402
from program import (LAB_TABS, Failure, Program, check, check_no_qml_warnings,  # noqa: E402
                     new_project_from_file_menu, question_shown, quit_from_file_menu, region, run_test,
                     wait_for_change, wait_for_still, wait_for_view, welcome_shown)
from panels import (FIRST_CELL, FIRST_PICTURE, LAYER_ROWS, PANEL_COLOUR, RIGHT_PANEL_BOX, TWEAK_BUTTON,  # noqa: E402
                    data_folder, import_photograph, right_panel_open, saved_stacks)
from keep_work_test import (SAVE_BUTTON, SAVE_NAME_FIELD, check_quiet_log, new_stack,  # noqa: E402
                            start)

# RESOURCES: the name under the first cell of the library's grid, and the
# second cell's picture beside the first.
FIRST_NAME = (FIRST_PICTURE[0] - 6, FIRST_PICTURE[3] + 2, FIRST_PICTURE[2] + 6, FIRST_PICTURE[3] + 22)
CELL_STEP = 88
SECOND_PICTURE = (FIRST_PICTURE[0] + CELL_STEP, FIRST_PICTURE[1], FIRST_PICTURE[2] + CELL_STEP, FIRST_PICTURE[3])


def library_stacks(home):
    """The saved stacks the library's collections list: {file path: name}."""
    with open(os.path.join(data_folder(home), "crucivelDatabase.json"), encoding="utf-8") as handle:
        data = json.load(handle)
    members = set()
    assets = {}

    def reference_id(reference):
        return reference.get("Fields", {}).get("referenceID", {}).get("value", "")

    def walk(node):
        if isinstance(node, dict):
            listed = node.get("collectionAssetAssets")
            if isinstance(listed, dict):
                members.update(reference_id(member) for member in listed.get("value") or [])
            own, url, name = node.get("assetHash"), node.get("assetExternalFileURL"), node.get("name")
            if isinstance(own, dict) and isinstance(url, dict) and isinstance(name, dict):
                assets[reference_id(own)] = (url.get("value", ""), name.get("value", ""))
            for value in node.values():
                walk(value)
        elif isinstance(node, list):
            for value in node:
                walk(value)
    walk(data)
    folder = os.path.join(data_folder(home), "createdMaterials")
    listed = {}
    for identifier in members:
        url, name = assets.get(identifier, ("", ""))
        path = url[len("file://"):] if url.startswith("file://") else ""
        if os.path.dirname(path) == folder:
            listed[path] = name
    return listed


def stack_file(home, name):
    return os.path.join(data_folder(home), "createdMaterials", name + ".json")


def save_as(driver, home, name, expected):
    """The name typed over the one in LAYERS' name field, then Save; waits
    until "createdMaterials" holds the stacks `expected` names."""
    driver.click(*SAVE_NAME_FIELD)
    driver.key("ctrl+a")
    driver.type(name)
    driver.click(*SAVE_BUTTON)
    wanted = sorted(stack_file(home, each) for each in expected)
    check(driver.wait_for(lambda: saved_stacks(home) == wanted, 60),
          "saved as %s, createdMaterials holds %s" % (name, saved_stacks(home)))


def in_session(artefacts, prefix, case):
    """Runs case(session) on a display and in a home of its own; the program
    the case started last (`session.app`, None once it ended) is killed at
    the end, and a failure keeps a screenshot."""
    session = types.SimpleNamespace(display=Display(), home=tempfile.mkdtemp(prefix=prefix), driver=None, app=None)
    try:
        session.driver = Driver(session.display, artefacts)
        case(session)
        return 0
    except Failure:
        if session.driver:
            session.driver.screenshot("failure")
        raise
    finally:
        print("load average %.1f, %d processors" % (os.getloadavg()[0], os.cpu_count()))
        if session.app:
            session.app.kill()
        session.display.close()
        shutil.rmtree(session.home, ignore_errors=True)


def text_pixels(shot, box):
    """How many pixels of the box are far lighter than the panel (text)."""
    rgb = region(shot, box).convert("RGB")
    panel = sum(PANEL_COLOUR)
    return sum(1 for pixel in rgb.getdata() if sum(pixel) - panel > 150)


def two_names(program, photograph, artefacts):
    def case(session):
        driver, display, home = session.driver, session.display, session.home
        app = session.app = start(driver, program, display, home, artefacts, "first")
        empty = new_stack(driver, photograph, "First")
        save_as(driver, home, "Kept stack", ["Kept stack"])
        check(driver.wait_for(lambda: library_stacks(home) == {stack_file(home, "Kept stack"): "Kept stack"}, 30),
              "the library lists %s" % library_stacks(home))

        def cell_named():
            shot = driver.screenshot()
            return shot if difference_share(region(shot, FIRST_PICTURE), region(empty, FIRST_PICTURE), 6) > 0.5 \
                and text_pixels(shot, FIRST_NAME) > 20 else None
        kept = driver.wait_for(cell_named, 60)
        check(kept is not None, "RESOURCES does not show the saved stack")
        kept = wait_for_still(driver, kept, FIRST_NAME)
        driver.keep(kept, "kept_listed")

        # A second name renames the open stack, in RESOURCES at once.
        save_as(driver, home, "Renamed", ["Renamed"])
        check(driver.wait_for(lambda: library_stacks(home) == {stack_file(home, "Renamed"): "Renamed"}, 30),
              "renamed, the library lists %s" % library_stacks(home))
        renamed = wait_for_change(driver, kept, FIRST_NAME, share=0.05, tolerance=24, timeout=20)
        driver.keep(driver.screenshot(), "renamed_listed")
        check(renamed is not None, "RESOURCES still shows the stack's old name")

        # The same photograph's stack in a new project, saved as "Twin": a
        # stack of its own.
        shown = driver.screenshot()
        new_project_from_file_menu(driver, "Twins")

        def emptied():
            shot = driver.screenshot()
            check(not question_shown(shot), "New project asked of a saved stack")
            return shot if not welcome_shown(shot) and \
                difference_share(region(shot, LAYER_ROWS), region(shown, LAYER_ROWS), 6) > 0.3 else None
        project = driver.wait_for(emptied, 30)
        check(project is not None, "New project did not empty LAYERS")
        driver.keep(import_photograph(driver, photograph, wait_for_still(driver, project)), "twin_stack")
        save_as(driver, home, "Twin", ["Renamed", "Twin"])
        both = {stack_file(home, "Renamed"): "Renamed", stack_file(home, "Twin"): "Twin"}
        check(driver.wait_for(lambda: library_stacks(home) == both, 30), "the library lists %s" % library_stacks(home))
        check_no_qml_warnings(app.text())
        check_quiet_log(app.text(), "first")
        quit_from_file_menu(driver, app)

        # Started again: both, each with its file, in the library and in
        # RESOURCES.
        app = session.app = start(driver, program, display, home, artefacts, "second")
        check(library_stacks(home) == both, "after a restart the library lists %s" % library_stacks(home))

        def two_cells():
            shot = driver.screenshot()
            return shot if all(difference_share(region(shot, box), region(empty, box), 6) > 0.5
                               for box in (FIRST_PICTURE, SECOND_PICTURE)) else None
        listed = driver.wait_for(two_cells, 60)
        driver.keep(driver.screenshot(), "second_start")
        check(listed is not None, "RESOURCES does not show two stacks")

        # One opened in Explore: TWEAK says why it has nothing to show.
        driver.click(*FIRST_CELL, repeat=2)

        def layers_shown():
            shot = driver.screenshot()
            return shot if difference_share(region(shot, LAYER_ROWS), region(listed, LAYER_ROWS), 6) > 0.3 else None
        check(driver.wait_for(layers_shown, 30) is not None, "the saved stack opened without its layers")
        before = wait_for_still(driver, driver.screenshot())
        driver.click(*LAB_TABS["Explore"])
        check(driver.wait_for(lambda: 'to lab "Explore"' in app.text(), 10), "no change to Explore")
        if not driver.wait_for(lambda: right_panel_open(driver.screenshot()), 5):
            driver.click(*TWEAK_BUTTON)
            check(driver.wait_for(lambda: right_panel_open(driver.screenshot()), 10), "TWEAK did not open")
        said = driver.wait_for(lambda: text_pixels(driver.screenshot(), TWEAK_BODY) > 150, 20)
        tweak = wait_for_still(driver, driver.screenshot(), RIGHT_PANEL_BOX)
        driver.keep(tweak, "tweak_on_stack")
        check(said, "TWEAK on a stack shows nothing (%d text pixels)" % text_pixels(tweak, TWEAK_BODY))
        check(before is not None, "the view did not settle")
        check_no_qml_warnings(app.text())
        quit_from_file_menu(driver, app)
        session.app = None
    return in_session(artefacts, "stacks-names-home-", case)


def damage_library(home, missing, repeats):
    """The collection "My First Collection" of the library made to list
    `missing` members the library does not hold, then itself `repeats`
    times, as a damaged or hand-edited library file can."""
    path = os.path.join(data_folder(home), "crucivelDatabase.json")
    with open(path, encoding="utf-8") as handle:
        data = json.load(handle)
    assets = data["CrucivelObject"]["Fields"]["assets"]["value"]
    mine = [asset for asset in assets if asset["Fields"].get("name", {}).get("value") == "My First Collection"]
    check(len(mine) == 1, "the library holds %d collections named My First Collection" % len(mine))
    fields = mine[0]["Fields"]

    def reference(identifier):
        return {"Fields": {"debugInfo": {"className": "QString", "value": ""},
                           "referenceID": {"className": "QByteArray", "value": identifier}},
                "className": "Tev::Assets::AssetReference", "classVersion": 300}
    members = fields["collectionAssetAssets"]["value"]
    members.extend(reference("%%7Bmissing-%06d%%7D" % k) for k in range(missing))
    members.extend(reference(fields["assetHash"]["Fields"]["referenceID"]["value"]) for _ in range(repeats))
    with open(path, "w", encoding="utf-8") as handle:
        json.dump(data, handle, separators=(",", ":"))
    return os.path.getsize(path)


def peak_memory(pid):
    """The process's peak resident memory in bytes."""
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    return 0


def processor_time(pid):
    """The processor time the process used so far, in seconds: unlike the
    time a start takes, it hardly grows with the machine's load."""
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


# A start of a library of some thousand entries takes well under 1 GB and a
# few seconds of processor; these bounds only tell a start that builds the
# damaged collection's members from one that does not.
HUGE_START_BOUND = 180
HUGE_PROCESSOR_BOUND = 60
HUGE_MEMORY_BOUND = 3 * 1024 ** 3


def huge_collection(program, photograph, artefacts):
    def case(session):
        driver, display, home = session.driver, session.display, session.home
        # A first start writes the library; the damage is done to it.
        app = session.app = start(driver, program, display, home, artefacts, "first")
        app.process.send_signal(signal.SIGTERM)
        check(app.wait(120, "the first start, sent SIGTERM,") == 0, "the first start did not end on a SIGTERM")
        size = damage_library(home, 100000, 100000)
        print("the damaged library holds %.0f MB" % (size / 1e6))

        began = time.monotonic()
        app = session.app = Program(program, display, home, os.path.join(artefacts, "damaged.log"))
        span = Span(program_processes(app.process.pid, display))
        window = driver.find_window("Sorbex Crucivel", HUGE_START_BOUND)
        check(window is not None, "the main window did not show")
        driver.focus(window)
        shown = wait_for_view(driver, app, "the 3D view did not start")
        took = time.monotonic() - began
        # The seconds the machine took of the start (the control over the
        # same span) are given back.
        kept, verdict = span.judge(took, HUGE_START_BOUND)
        driver.keep(shown, "damaged_start")
        memory = peak_memory(app.process.pid)
        used = processor_time(app.process.pid)
        print("the view showed after %s and %.0f s of processor, the peak memory was %.0f MB"
              % (verdict, used, memory / 1e6))
        check(kept, "the view was slow to show: %s" % verdict)
        check(used < HUGE_PROCESSOR_BOUND, "the start took %.0f s of processor" % used)
        check(memory < HUGE_MEMORY_BOUND, "the start took %.1f GB of memory" % (memory / 1024 ** 3))
        app.process.send_signal(signal.SIGTERM)
        check(app.wait(60, "the program, sent SIGTERM,") == 0, "a SIGTERM did not end the program cleanly")
        check_no_qml_warnings(app.text())
        session.app = None
    return in_session(artefacts, "stacks-huge-home-", case)


# TWEAK's body below its title.
TWEAK_BODY = (RIGHT_PANEL_BOX[0] + 4, RIGHT_PANEL_BOX[1] + 40, RIGHT_PANEL_BOX[2] - 4, RIGHT_PANEL_BOX[3])


CASES = {"two_names": two_names, "huge_collection": huge_collection}


def main():
    if len(sys.argv) != 5 or sys.argv[4] not in CASES:
        print(__doc__)
        return 2
    program, photograph, artefacts, case = sys.argv[1:]
    return run_test(lambda: CASES[case](program, photograph, artefacts), artefacts, "the program's logs")


if __name__ == "__main__":
    sys.exit(main())
