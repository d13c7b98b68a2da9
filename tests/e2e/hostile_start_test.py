#!/usr/bin/env python3
"""The real program's 3D view on a machine shared with another user and with
damaged settings of the user's own, in a private X display: the view's
shader cache lives in the user's private cache folder (nothing in the shared
temporary folder), a mesh path that names a FIFO shows the default sphere,
and an absurd sample count leaves a window that answers. Every run quits from
the File menu with 0; the only QML warning allowed is the one about the mesh.

Usage: hostile_start_test.py <program> <artefacts folder>
"""
import json
import os
import shutil
import stat
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11driver import Display, Driver  # noqa: E402
from program import (Failure, Program, check, new_project, qml_warnings, quit_from_file_menu,  # noqa: E402
                     run_test, wait_for_still, wait_for_view, wait_for_welcome_closed, wait_for_window_painted)

MESH_WARNING = "is not a regular file, showing the default mesh instead"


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


def run_view(program, display, artefacts, name, home, environment=None, allowed_warning=None, view=True):
    """Starts the program, waits for its 3D view (unless `view` is false),
    makes a project and quits from the File menu; returns the log."""
    driver = Driver(display, artefacts)
    empty = driver.screenshot()
    app = Program(program, display, home, os.path.join(artefacts, name + ".log"), environment=environment)
    try:
        window = driver.find_window("Sorbex Crucivel", 60)
        check(window is not None, "%s: the main window did not show" % name)
        driver.focus(window)
        if view:
            welcome = wait_for_view(driver, app, "%s: the 3D view did not start" % name)
        else:
            check(driver.wait_for(lambda: "Loading QML engine with file" in app.text(), 60),
                  "%s: the window's document was not loaded" % name)
            painted = wait_for_window_painted(driver, window, empty)
            check(painted is not None, "%s: the window was not painted" % name)
            welcome = wait_for_still(driver, painted)
        driver.keep(welcome, name)
        # The welcome screen holds the window until a project is open.
        new_project(driver, "Walls")
        created = wait_for_welcome_closed(driver, welcome)
        check(created is not None, "%s: the welcome screen did not close" % name)
        driver.keep(wait_for_still(driver, created), name + "_project")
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
    settings the run wrote."""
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
        return read_settings(home)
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


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    program, artefacts = sys.argv[1:]

    def run():
        display = Display()
        try:
            settings = shader_cache(program, display, artefacts)
            fifo_mesh(program, display, artefacts, settings)
            absurd_samples(program, display, artefacts, settings)
            return 0
        finally:
            display.close()
    return run_test(run, artefacts, "the program's logs")


if __name__ == "__main__":
    sys.exit(main())
