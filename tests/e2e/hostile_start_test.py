#!/usr/bin/env python3
"""The real program's 3D view on a machine shared with another user and with
damaged settings of the user's own, in a private X display: the view's
shader cache lives in the user's private cache folder (nothing in the shared
temporary folder), a mesh path that names a FIFO shows the default sphere,
an absurd sample count leaves a window that answers, and documents that are
symbolic links are saved in their place with a warning box in the window.
Every run quits from the File menu with 0; the only QML warning allowed is
the one about the mesh.

Usage: hostile_start_test.py <program> <references folder> <artefacts folder>
Set TEV_E2E_UPDATE_REFERENCES=1 to write the reference screenshots instead.
"""
import json
import os
import shutil
import stat
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from PIL import Image  # noqa: E402
from x11driver import Display, Driver, difference_share  # noqa: E402
from program import (WINDOW_H, WINDOW_W, Failure, Program, check, new_project, qml_warnings,  # noqa: E402
                     quit_from_file_menu, region, run_test, wait_for_still, wait_for_view,
                     wait_for_welcome_closed, WELCOME_BOX)

MESH_WARNING = "is not a regular file, showing the default mesh instead"
LINK_WARNING = "was a symbolic link: the"
# The information box: its OK button's colour, the colours of its title bar
# and of the dimmed window around it.
OK_BUTTON = (61, 143, 224)
TITLE_BAR = (30, 31, 34)
INFORMATION_W = 520
PIXEL_TOLERANCE = 24
DIFFERING_SHARE = 0.01


def data_folder(home):
    return os.path.join(home, ".local", "share", "Quorvane", "Sorbex Crucivel")


def read_settings(home):
    """The settings file a run wrote, as a document."""
    path = os.path.join(data_folder(home), "userSettings.json")
    check(os.path.isfile(path), "the program wrote no settings file")
    with open(path) as handle:
        return json.load(handle)


def write_settings(home, document, fields):
    """The settings `document` with `fields` changed, as the home's file."""
    document = json.loads(json.dumps(document))
    document["CrucivelObject"]["Fields"].update(fields)
    folder = data_folder(home)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "userSettings.json"), "w") as handle:
        json.dump(document, handle)


def wait_for_welcome(driver, name):
    """The screenshot once the welcome screen shows, still, with its texts."""
    def shown():
        shot = wait_for_still(driver, driver.screenshot(), WELCOME_BOX, timeout=60)
        light = sum(1 for pixel in region(shot, WELCOME_BOX).convert("RGB").getdata() if min(pixel) >= 150)
        return shot if light >= 200 else None
    shot = driver.wait_for(shown, 60)
    check(shot is not None, "%s: the welcome screen did not show" % name)
    return shot


def run_view(program, display, artefacts, name, home, environment=None, allowed_warning=None, view=True):
    """Starts the program, waits for its 3D view (unless `view` is false),
    makes a project and quits from the File menu; returns the log."""
    driver = Driver(display, artefacts)
    app = Program(program, display, home, os.path.join(artefacts, name + ".log"), environment=environment)
    try:
        window = driver.find_window("Sorbex Crucivel", 60)
        check(window is not None, "%s: the main window did not show" % name)
        driver.focus(window)
        if view:
            wait_for_view(driver, app, "%s: the 3D view did not start" % name)
        else:
            check(driver.wait_for(lambda: "Loading QML engine with file" in app.text(), 60),
                  "%s: the window's document was not loaded" % name)
        welcome = wait_for_welcome(driver, name)
        driver.keep(welcome, name)
        # The welcome screen holds the window until a project is open.
        new_project(driver, "Walls")
        project = wait_for_welcome_closed(driver, welcome)
        check(project is not None, "%s: the new project did not close the welcome screen" % name)
        driver.keep(project, name + "_project")
        quit_from_file_menu(driver, app, name)
        text = app.text()
        warnings = [line for line in qml_warnings(text) if not (allowed_warning and allowed_warning in line)]
        check(not warnings, "%s: QML warnings:\n%s" % (name, "\n".join(warnings)))
        return text
    except Failure:
        driver.screenshot(name + "_failure")
        raise
    finally:
        app.kill()


def shader_cache(program, display, artefacts):
    """The shared temporary folder gets nothing from the 3D view; its cache is
    in the user's own cache folder, which nobody else can enter. Returns the
    settings and the database the run wrote."""
    home = tempfile.mkdtemp(prefix="hostile-cache-")
    shared = tempfile.mkdtemp(prefix="hostile-tmp-")
    try:
        os.chmod(shared, 0o1777)
        text = run_view(program, display, artefacts, "shader_cache", home, {"TMPDIR": shared})
        cache = os.path.join(home, ".cache", "Quorvane", "Sorbex Crucivel", "qt3dshaders")
        check(os.path.isdir(cache), "no shader cache folder at %s" % cache)
        mode = stat.S_IMODE(os.lstat(cache).st_mode)
        check(mode == 0o700, "the shader cache folder has mode %o" % mode)
        check(os.listdir(cache), "the shader cache folder stayed empty")
        # Only the program's own private folders may be in the shared one.
        for entry in os.listdir(shared):
            info = os.lstat(os.path.join(shared, entry))
            check(stat.S_ISDIR(info.st_mode) and stat.S_IMODE(info.st_mode) == 0o700,
                  "the shared temporary folder holds %s (mode %o)" % (entry, info.st_mode))
        check("3D shader cache is off" not in text, "the shader cache was turned off")
        with open(os.path.join(data_folder(home), "crucivelDatabase.json")) as handle:
            return read_settings(home), handle.read()
    finally:
        shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(shared, ignore_errors=True)


def fifo_mesh(program, display, artefacts, settings):
    """A mesh path naming a FIFO: the view shows its default sphere and the
    program still quits."""
    home = tempfile.mkdtemp(prefix="hostile-mesh-")
    try:
        fifo = os.path.join(home, "mesh.obj")
        os.mkfifo(fifo, 0o600)
        write_settings(home, settings, {"meshPath": {"className": "QString", "value": "file://" + fifo},
                              "meshChosenByUser": {"className": "bool", "value": True}})
        text = run_view(program, display, artefacts, "fifo_mesh", home, allowed_warning=MESH_WARNING)
        check(MESH_WARNING in text, "the FIFO mesh was not refused")
    finally:
        shutil.rmtree(home, ignore_errors=True)


def absurd_samples(program, display, artefacts, settings):
    """A sample count of a billion in the settings: clamped as it is read (to
    the largest count offered, slow on a software renderer), so the window
    answers and the program quits."""
    home = tempfile.mkdtemp(prefix="hostile-samples-")
    try:
        write_settings(home, settings, {"shaderNumberOfSamples": {"className": "int", "value": 1000000000}})
        text = run_view(program, display, artefacts, "absurd_samples", home, view=False)
        check("the setting shaderNumberOfSamples" in text, "the sample count was not clamped")
    finally:
        shutil.rmtree(home, ignore_errors=True)


def information_box(shot):
    """The box (left, top, right, bottom) of the information box shown in
    the screenshot, or None: found from its OK button, the one of its colour
    near the middle of the window, and the title bar above it."""
    image = shot.convert("RGB")
    left = (WINDOW_W - INFORMATION_W) // 2
    right = left + INFORMATION_W
    button = [(x, y) for y in range(WINDOW_H // 4, 3 * WINDOW_H // 4, 2) for x in range(left, right, 2)
              if max(abs(a - b) for a, b in zip(image.getpixel((x, y)), OK_BUTTON)) <= 6]
    if len(button) < 200:
        return None
    x = max(x for x, _ in button) - 4
    y = min(y for _, y in button)
    bottom = max(y for _, y in button) + 12
    # Up through the body to the title bar, then to its top.
    while y > 0 and max(abs(a - b) for a, b in zip(image.getpixel((x, y)), TITLE_BAR)) > 3:
        y -= 1
    while y > 0 and max(abs(a - b) for a, b in zip(image.getpixel((x, y - 1)), TITLE_BAR)) <= 3:
        y -= 1
    return (left, y, right, bottom) if y > 0 else None


def match_reference(references, shot, name, box):
    image = shot.crop(box).convert("RGB")
    path = os.path.join(references, name + ".png")
    if os.environ.get("TEV_E2E_UPDATE_REFERENCES") == "1":
        image.save(path)
        return
    check(os.path.exists(path), "no reference " + path)
    with Image.open(path) as reference:
        check(reference.size == image.size, "%s: %s against a reference of %s" % (name, image.size, reference.size))
        share = difference_share(image, reference, PIXEL_TOLERANCE)
    check(share <= DIFFERING_SHARE, "%s differs from its reference in %.2f %% of its pixels" % (name, 100 * share))


def close_information(driver, app, references, name, said):
    """Waits for the information box of the `said`-th link warning of the
    log, checks its title bar against the reference and that it holds text,
    and closes it with its OK button; the screenshot after."""
    check(driver.wait_for(lambda: app.text().count(LINK_WARNING) >= said, 60),
          "%s: the log has no link warning %d" % (name, said))
    shot = driver.wait_for(lambda: (lambda s: s if information_box(s) else None)(driver.screenshot()), 30)
    check(shot is not None, "%s: no information box for link warning %d" % (name, said))
    shot = wait_for_still(driver, shot)
    box = information_box(shot)
    check(box is not None, "%s: the information box went away by itself" % name)
    driver.keep(shot, "%s_information_%d" % (name, said))
    left, top, right, bottom = box
    match_reference(references, shot, "information_title", (left, top, right, top + 30))
    body = region(shot, (left, top + 30, right, bottom - 40)).convert("RGB")
    light = sum(1 for pixel in body.getdata() if min(pixel) >= 150)
    check(light >= 400, "%s: the information box shows no text (%d light pixels)" % (name, light))
    ok = [(x, y) for y in range(top, bottom) for x in range(left, right)
          if max(abs(a - b) for a, b in zip(shot.convert("RGB").getpixel((x, y)), OK_BUTTON)) <= 6]
    driver.click(sum(x for x, _ in ok) // len(ok), sum(y for _, y in ok) // len(ok))
    closed = driver.wait_for(lambda: (lambda s: s if information_box(s) != box else None)(driver.screenshot()), 20)
    check(closed is not None, "%s: OK did not close the information box" % name)
    return closed


def linked_documents(program, display, artefacts, references, settings, database):
    """The database and the settings as symbolic links to files elsewhere:
    each is saved in place of its link, the files the links named stay as
    they were, and the window tells the user in a warning box of its own."""
    home = tempfile.mkdtemp(prefix="hostile-links-")
    elsewhere = tempfile.mkdtemp(prefix="hostile-elsewhere-")
    name = "linked_documents"
    try:
        folder = data_folder(home)
        os.makedirs(folder)
        targets = {}
        for document, text in (("crucivelDatabase.json", database), ("userSettings.json", json.dumps(settings))):
            target = os.path.join(elsewhere, document)
            with open(target, "w") as handle:
                handle.write(text)
            os.symlink(target, os.path.join(folder, document))
            targets[target] = text
        driver = Driver(display, artefacts)
        app = Program(program, display, home, os.path.join(artefacts, name + ".log"))
        try:
            window = driver.find_window("Sorbex Crucivel", 60)
            check(window is not None, "%s: the main window did not show" % name)
            driver.focus(window)
            close_information(driver, app, references, name, 1)
            welcome = wait_for_welcome(driver, name)
            new_project(driver, "Walls")
            check(wait_for_welcome_closed(driver, welcome) is not None,
                  "%s: the new project did not close the welcome screen" % name)
            # The new project changes a setting: the settings are saved too.
            close_information(driver, app, references, name, 2)
            quit_from_file_menu(driver, app, name)
            warnings = qml_warnings(app.text())
            check(not warnings, "%s: QML warnings:\n%s" % (name, "\n".join(warnings)))
        except Failure:
            driver.screenshot(name + "_failure")
            raise
        finally:
            app.kill()
        for document in ("crucivelDatabase.json", "userSettings.json"):
            path = os.path.join(folder, document)
            check(os.path.isfile(path) and not os.path.islink(path), "%s is still no file of its own" % document)
        with open(os.path.join(folder, "crucivelDatabase.json")) as handle:
            check("Walls" in handle.read(), "the new project is not in the saved database")
        for target, text in targets.items():
            with open(target) as handle:
                check(handle.read() == text, "the file %s that a link named was changed" % target)
    finally:
        shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(elsewhere, ignore_errors=True)


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    program, references, artefacts = sys.argv[1:]

    def run():
        display = Display()
        try:
            settings, database = shader_cache(program, display, artefacts)
            linked_documents(program, display, artefacts, references, settings, database)
            fifo_mesh(program, display, artefacts, settings)
            absurd_samples(program, display, artefacts, settings)
            return 0
        finally:
            display.close()
    return run_test(run, artefacts, "the program's logs")


if __name__ == "__main__":
    sys.exit(main())
