#!/usr/bin/env python3
"""The real program's 3D view on a machine shared with another user and with
damaged settings of the user's own, in a private X display: the view's
shader cache lives in the user's private cache folder (nothing in the shared
temporary folder), a mesh path that names a FIFO shows the default sphere,
an absurd sample count leaves a window that answers, and documents that are
symbolic links are saved in their place with a warning box in the window, and
a database that cannot be saved (a data folder another user planted links
in, a FIFO in its place) is said in the window once, with the project it
loses, and a library whose collections contain themselves or nest 20,000
deep opens, with its loops cut.
Every run quits from the File menu with 0; the only QML warning allowed is
the one about the mesh.

Usage: hostile_start_test.py <program> <references folder> <artefacts folder>
Set TEV_E2E_UPDATE_REFERENCES=1 to write the reference screenshots instead.
"""
import json
import os
import random
import shutil
import stat
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import numpy  # noqa: E402
from PIL import Image  # noqa: E402
from x11driver import Display, Driver, difference_share  # noqa: E402
from program import (WINDOW_H, WINDOW_W, Failure, Program, check, error_message_shown, new_project, qml_warnings,  # noqa: E402
                     quit_from_file_menu, region, run_test, wait_for_change, wait_for_still, wait_for_view,
                     wait_for_welcome_closed)

MESH_WARNING = "is not a regular file, showing the default mesh instead"
LINK_WARNING = "was a symbolic link: the"
# The information box: its OK button's colour, the colours of its title bar
# and of the dimmed window around it.
OK_BUTTON = (61, 143, 224)
TITLE_BAR = (30, 31, 34)
INFORMATION_W = 520
PIXEL_TOLERANCE = 24
DIFFERING_SHARE = 0.01
# The welcome screen's new project column.
NEW_PROJECT_BOX = (470, 280, 770, 500)
# The reference screenshots' folder (the command line's).
REFERENCES = None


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
    """The screenshot once the welcome screen shows its new project's column
    as the reference welcome screen does (its list of projects may differ)."""
    with Image.open(os.path.join(REFERENCES, "welcome.png")) as reference:
        expected = reference.convert("RGB").crop(NEW_PROJECT_BOX)

    def shown():
        shot = driver.screenshot()
        return shot if difference_share(region(shot, NEW_PROJECT_BOX), expected, PIXEL_TOLERANCE) <= DIFFERING_SHARE \
            else None
    shot = driver.wait_for(shown, 90)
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
            welcome = wait_for_view(driver, app, "%s: the 3D view did not start" % name)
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


def near(pixels, colour, tolerance):
    """Where the pixels (an array of rows of RGB) are within `tolerance` of
    the colour in every channel."""
    return (numpy.abs(pixels.astype(int) - numpy.array(colour)) <= tolerance).all(axis=-1)


def information_box(shot):
    """The box (left, top, right, bottom) of the information box shown in
    the screenshot, or None: found from its OK button, the one of its colour
    at the right of the middle of the window, and the title bar above it."""
    pixels = numpy.asarray(shot.convert("RGB"))[:WINDOW_H, :WINDOW_W]
    left = (WINDOW_W - INFORMATION_W) // 2
    right = left + INFORMATION_W
    # The buttons of the box sit at its right end.
    rows, columns = numpy.nonzero(near(pixels[:, right - 150:right], OK_BUTTON, 6))
    if len(rows) < 500:
        return None
    bottom = int(rows.max()) + 12
    # Up from the button through the body to the title bar, then to its top,
    # in the middle of the box, away from the title and the close button.
    column = near(pixels[:int(rows.min()), (left + right) // 2], TITLE_BAR, 3)
    bars = numpy.nonzero(column)[0]
    if len(bars) == 0:
        return None
    top = int(bars.max())
    while top > 0 and column[top - 1]:
        top -= 1
    return left, top, right, bottom


def match_reference(shot, name, box):
    image = shot.crop(box).convert("RGB")
    path = os.path.join(REFERENCES, name + ".png")
    if os.environ.get("TEV_E2E_UPDATE_REFERENCES") == "1":
        image.save(path)
        return
    check(os.path.exists(path), "no reference " + path)
    with Image.open(path) as reference:
        check(reference.size == image.size, "%s: %s against a reference of %s" % (name, image.size, reference.size))
        share = difference_share(image, reference, PIXEL_TOLERANCE)
    check(share <= DIFFERING_SHARE, "%s differs from its reference in %.2f %% of its pixels" % (name, 100 * share))


def information_or_welcome(driver, name):
    """Waits for an information box or the welcome screen; the screenshot
    and whether it shows a box."""
    with Image.open(os.path.join(REFERENCES, "welcome.png")) as reference:
        expected = reference.convert("RGB").crop(NEW_PROJECT_BOX)

    def shown():
        shot = driver.screenshot()
        if information_box(shot):
            return shot, True
        if difference_share(region(shot, NEW_PROJECT_BOX), expected, PIXEL_TOLERANCE) <= DIFFERING_SHARE:
            return shot, False
        return None
    found = driver.wait_for(shown, 90)
    check(found is not None, "%s: neither an information box nor the welcome screen showed" % name)
    return found


def close_information(driver, name, shot, number, title_reference="information_title"):
    """Checks the information box of the screenshot (its title bar against
    the reference, and that it holds text) and closes it with its OK button;
    the screenshot after."""
    shot = wait_for_still(driver, shot)
    box = information_box(shot)
    check(box is not None, "%s: the information box went away by itself" % name)
    driver.keep(shot, "%s_information_%d" % (name, number))
    left, top, right, bottom = box
    match_reference(shot, title_reference, (left, top, right, top + 30))
    light = int(near(numpy.asarray(region(shot, (left, top + 30, right, bottom - 40)).convert("RGB")), (255, 255, 255),
                     105).sum())
    check(light >= 400, "%s: the information box shows no text (%d light pixels)" % (name, light))
    rows, columns = numpy.nonzero(near(numpy.asarray(shot.convert("RGB"))[top:bottom, right - 150:right], OK_BUTTON, 6))
    driver.click(right - 150 + int(columns.mean()), top + int(rows.mean()))
    # Gone once its title bar is: the box's body has the colour of the
    # welcome screen it may cover, and the button changes on hover alone.
    title = (left, top, right, top + 30)
    closed = wait_for_change(driver, shot, title, share=0.02)
    check(closed is not None, "%s: OK did not close the information box" % name)
    # Until the box has quite gone it still takes the keys and clicks.
    return wait_for_still(driver, closed)


def linked_documents(program, display, artefacts, settings, database):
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
        # Without a project to open again, so that this run makes one.
        settings = json.loads(json.dumps(settings))
        settings["CrucivelObject"]["Fields"].pop("lastOpenedProjectId", None)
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
            # One box for each document saved in place of its link, as each
            # is saved: the database at start, the settings once a project
            # is made.
            # The window takes clicks and keys once its view has started.
            wait_for_view(driver, app, "%s: the 3D view did not start" % name)
            boxes = 0
            shot, box = information_or_welcome(driver, name)
            while box:
                boxes += 1
                check(boxes <= 2, "%s: more information boxes than linked documents" % name)
                close_information(driver, name, shot, boxes)
                shot, box = information_or_welcome(driver, name)
            new_project(driver, "Rocks")
            check(wait_for_welcome_closed(driver, shot) is not None,
                  "%s: the new project did not close the welcome screen" % name)
            while boxes < 2:
                shot = driver.wait_for(lambda: (lambda s: s if information_box(s) else None)(driver.screenshot()), 60)
                check(shot is not None, "%s: %d information box(es) for two linked documents" % (name, boxes))
                boxes += 1
                close_information(driver, name, shot, boxes)
            check(app.text().count(LINK_WARNING) == 2, "%s: the log does not say twice that a link was replaced"
                  % name)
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
            check("Rocks" in handle.read(), "the new project is not in the saved database")
        for target, text in targets.items():
            with open(target) as handle:
                check(handle.read() == text, "the file %s that a link named was changed" % target)
    finally:
        shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(elsewhere, ignore_errors=True)


NOBODY = 65534
LIBRARY_TOLD = "Information shown: The library cannot be saved to "
PROJECT_TOLD = "Information shown: The project \"Dunes\" was not saved"
SAVE_FAILED = "Failed to save the asset database: "
LOG_REFUSED = "[WARNING][Log]The log is not written to a file: "


def as_nobody(action):
    """Runs `action` in a child process of the user "nobody"."""
    child = os.fork()
    if child == 0:
        try:
            os.setgid(NOBODY)
            os.setuid(NOBODY)
            action()
            os._exit(0)
        except BaseException:  # noqa: B036 - the child reports by its status alone
            os._exit(1)
    _, status = os.waitpid(child, 0)
    check(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, "the other user could not plant the links")


def planted_folder(home, folder, elsewhere):
    """The data folder open to another user, who left the log and the crash
    reporter's fields as links to files of the user's. The files it names."""
    for path in (home, elsewhere):
        os.chmod(path, 0o755)
    os.chmod(folder, 0o777)
    victims = {}
    for name, size in (("log.txt", 3000000), ("log.txt.json", 2000)):
        target = os.path.join(elsewhere, name + ".own")
        with open(target, "wb") as handle:
            handle.write(b"k" * size)
        victims[target] = b"k" * size
    as_nobody(lambda: [os.symlink(target, os.path.join(folder, os.path.basename(target)[:-4]))
                       for target in victims])
    return victims


def fifo_database(home, folder, elsewhere):
    """The database a FIFO in the user's own data folder."""
    os.remove(os.path.join(folder, "crucivelDatabase.json"))
    os.mkfifo(os.path.join(folder, "crucivelDatabase.json"), 0o600)
    return {}


def wait_for_box_told(driver, app, name, told, number):
    """Waits until the log says the information `told` is shown and its box
    is on the screen, and closes it."""
    check(driver.wait_for(lambda: told in app.text(), 90), "%s: the window did not say \"%s\"" % (name, told))
    shot = driver.wait_for(lambda: (lambda s: s if information_box(s) else None)(driver.screenshot()), 60)
    check(shot is not None, "%s: no information box for \"%s\"" % (name, told))
    return close_information(driver, name, shot, number, "error_title")


def unsaved_library(program, display, artefacts, settings, database):
    """A database that cannot be saved (the data folder planted by another
    user, the database a FIFO): the window says so once, and says that the
    project made in the session was not saved; nothing is written through
    the planted links."""
    settings = json.loads(json.dumps(settings))
    settings["CrucivelObject"]["Fields"].pop("lastOpenedProjectId", None)
    for name, damage in (("planted_folder", planted_folder), ("fifo_database", fifo_database)):
        home = tempfile.mkdtemp(prefix="hostile-unsaved-")
        elsewhere = tempfile.mkdtemp(prefix="hostile-own-")
        try:
            folder = data_folder(home)
            os.makedirs(folder)
            for document, text in (("crucivelDatabase.json", database), ("userSettings.json", json.dumps(settings))):
                with open(os.path.join(folder, document), "w") as handle:
                    handle.write(text)
            victims = damage(home, folder, elsewhere)
            driver = Driver(display, artefacts)
            app = Program(program, display, home, os.path.join(artefacts, name + ".log"))
            try:
                window = driver.find_window("Sorbex Crucivel", 60)
                check(window is not None, "%s: the main window did not show" % name)
                driver.focus(window)
                wait_for_view(driver, app, "%s: the 3D view did not start" % name)
                shot = wait_for_box_told(driver, app, name, LIBRARY_TOLD, 1)
                shot, box = information_or_welcome(driver, name)
                check(not box, "%s: a second information box at start" % name)
                new_project(driver, "Dunes")
                check(wait_for_welcome_closed(driver, shot) is not None,
                      "%s: the new project did not close the welcome screen" % name)
                wait_for_box_told(driver, app, name, PROJECT_TOLD, 2)
                quit_from_file_menu(driver, app, name)
                text = app.text()
                check(text.count(SAVE_FAILED) >= 2, "%s: the database was not refused twice" % name)
                check(text.count(LIBRARY_TOLD) == 1 and text.count(PROJECT_TOLD) == 1,
                      "%s: told %d time(s) of the library and %d of the project" %
                      (name, text.count(LIBRARY_TOLD), text.count(PROJECT_TOLD)))
                check(text.count("Information shown: ") == 2, "%s: other information shown" % name)
                check(not victims or LOG_REFUSED in text, "%s: the log's link was not refused" % name)
                warnings = qml_warnings(text)
                check(not warnings, "%s: QML warnings:\n%s" % (name, "\n".join(warnings)))
            except Failure:
                driver.screenshot(name + "_failure")
                raise
            finally:
                app.kill()
            for target, content in victims.items():
                with open(target, "rb") as handle:
                    check(handle.read() == content, "%s: the file %s of the user's was written" % (name, target))
        finally:
            shutil.rmtree(home, ignore_errors=True)
            shutil.rmtree(elsewhere, ignore_errors=True)


def reference_of(info, identifier):
    return {"className": "Tev::Assets::AssetReference", "classVersion": 300,
            "Fields": {"debugInfo": {"className": "QString", "value": info},
                       "referenceID": {"className": "QByteArray", "value": identifier}}}


def with_stack(database, path, backup=None):
    """The database with a layer stack asset for the stack document at
    `path` (and its backup copy at `backup`), opened by the last project's
    documents."""
    database = json.loads(database)
    assets = database["CrucivelObject"]["Fields"]["assets"]["value"]
    assets.append({"className": "Tev::MetaCompositing::TreeAsset", "classVersion": 100, "Fields": {
        "assetExternalFileBackupURL": {"className": "QUrl", "value": "file://" + backup if backup else ""},
        "assetExternalFileURL": {"className": "QUrl", "value": "file://" + path},
        "assetHash": reference_of("TreeAsset", "stack%3Ahostile"),
        "children": {"className": "FieldArray", "value": []},
        "childrenDiscovered": {"className": "bool", "value": False},
        "dependencies": {"className": "FieldArray", "value": []},
        "name": {"className": "QString", "value": "Hostile"},
        "nextVersion": {"nullptr": True}, "parentAsset": {"nullptr": True}}})
    for document in project_of(database)["Fields"]["session"]["Fields"]["documents"]["value"]:
        if document.get("className") == "Tev::CrucProject::Document":
            document["Fields"]["assetRef"] = reference_of("TreeAsset", "stack%3Ahostile")
    return database


def project_of(database):
    projects = [asset for asset in database["CrucivelObject"]["Fields"]["assets"]["value"]
                if asset["className"] == "Tev::Assets::ProjectAsset"]
    check(len(projects) == 1, "the first run's library holds %d projects" % len(projects))
    return projects[0]


def stack_text(change):
    """A well-formed stack document of a group and a layer, changed by
    `change` (given its fields)."""
    nodes = []
    for identifier, kind, parent, children in ((1, "group", -1, [2]), (2, "layer", 1, [])):
        nodes.append({"className": "Tev::MetaCompositing::TreeNode", "classVersion": 200, "Fields": {
            "id": {"className": "int", "value": identifier}, "type": {"className": "QString", "value": kind},
            "flavour": {"className": "QString", "value": "blend" if kind == "layer" else ""},
            "visible": {"className": "bool", "value": True}, "parentId": {"className": "int", "value": parent},
            "childrenIds": {"className": "FieldArray", "value": [{"className": "int", "value": c} for c in children]},
            "groupNames": {"className": "FieldArray", "value": []},
            "presets": {"className": "FieldHashMap", "value": []}}})
    fields = {"rootNodeId": {"className": "int", "value": 1}, "nodes": {"className": "FieldArray", "value": nodes}}
    change(fields)
    return json.dumps({"CrucivelObject": {"className": "Tev::MetaCompositing::Tree", "classVersion": 100,
                                          "Fields": fields}})


def huge_group_name(fields):
    fields["nodes"]["value"][0]["Fields"]["groupNames"]["value"] = [{"className": "QString",
                                                                    "value": "n" * (64 * 1024 * 1024)}]


def nodes_of_a_number(fields):
    fields["nodes"]["value"] = 5


def a_text_for_an_id(fields):
    fields["nodes"]["value"][1]["Fields"]["id"]["value"] = "two"


def a_layer_its_own_parent(fields):
    layer = fields["nodes"]["value"][1]["Fields"]
    layer["parentId"]["value"] = 2
    layer["childrenIds"]["value"] = [{"className": "int", "value": 2}]


def nested_groups(depth):
    """A stack document of `depth` groups, each in the slot of the one above:
    a flat list of nodes that links down as deep as the file is long."""
    nodes = []
    template = json.loads(stack_text(lambda fields: None))["CrucivelObject"]["Fields"]["nodes"]["value"][0]
    for identifier in range(1, depth + 1):
        node = json.loads(json.dumps(template))
        node["Fields"]["id"]["value"] = identifier
        node["Fields"]["parentId"]["value"] = identifier - 1 if identifier > 1 else -1
        node["Fields"]["childrenIds"]["value"] = [{"className": "int", "value": -1},
                                                  {"className": "int",
                                                   "value": identifier + 1 if identifier < depth else -1}]
        nodes.append(node)
    return stack_text(lambda fields: fields["nodes"].update(value=nodes)).encode()


def sibling_layers(count):
    """A stack document of one group holding `count` layers side by side."""
    template = json.loads(stack_text(lambda fields: None))["CrucivelObject"]["Fields"]["nodes"]["value"]
    text = [json.dumps(node) for node in template]
    group, layer = json.loads(text[0]), text[1]
    group["Fields"]["childrenIds"]["value"] = [{"className": "int", "value": c} for c in range(2, count + 2)]
    # Written as text: a list of 200,000 parsed layers costs the test more
    # than the program should.
    layers = [layer.replace('"id": {"className": "int", "value": 2}', '"id": {"className": "int", "value": %d}' % c)
              for c in range(2, count + 2)]
    check(all('"value": %d}' % c in layers[c - 2] for c in (2, count + 1)), "the layer template changed")
    return stack_text(lambda fields: fields["nodes"].update(value=["NODES"])).replace(
        '"NODES"', ", ".join([json.dumps(group)] + layers)).encode()


def write_stack(path, kind, content):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if kind == "fifo":
        os.mkfifo(path, 0o600)
    elif kind == "link":
        os.symlink(content, path)
    else:
        with open(path, "wb") as handle:
            handle.write(content)


def hostile_stacks_and_projects(program, display, artefacts, settings, database):
    """The project the program opens again at start, with a layer stack
    document or a project record that is damaged or hostile: every start
    shows its view, says in the log what it refused, and quits from the File
    menu with 0."""
    good = stack_text(lambda fields: None).encode()
    deep = b'{"CrucivelObject":' + b"[" * 100000 + b"]" * 100000 + b"}"
    random.seed(9)
    junk = bytes(random.randrange(256) for _ in range(20000))
    stacks = [
        ("nested too deep", "file", deep, "values nested deeper than 1000"),
        ("a huge text", "file", stack_text(huge_group_name).encode(), None),
        ("nodes of a number", "file", stack_text(nodes_of_a_number).encode(), "cannot find attribute: className"),
        ("a text for an id", "file", stack_text(a_text_for_an_id).encode(), "type must be number"),
        ("a layer its own parent", "file", stack_text(a_layer_its_own_parent).encode(), "does not hold a well-formed tree"),
        ("truncated", "file", good[:len(good) // 2], "parse error"),
        ("binary junk", "file", junk, "parse error"),
        ("a FIFO", "fifo", None, "is not a regular file"),
        ("a link to a device", "link", "/dev/zero", "is not a regular file"),
    ]
    cases = [("stack " + name, kind, content, said, None) for name, kind, content, said in stacks]
    # Deeper than a stack may nest: refused with the reason, from the
    # document or from its backup copy (read first), and neither is touched.
    deepest = nested_groups(4000)
    too_deep = "nests 4000 stages one in another, more than the 1000 a stack may hold"
    cases += [("stack of 4,000 nested groups", "file", deepest, too_deep, None),
              ("stack of 4,000 nested groups as its backup copy", "backup", deepest, too_deep, None)]
    # Wider than a stack may be: refused before its layers are made, so the
    # program stays small, and left as it is.
    widest = sibling_layers(200000)
    cases += [("stack of 200,000 sibling layers", "file", widest,
               "lists 200001 stages, more than the 5000 a stack may hold", None)]
    refused = (deepest, widest)

    def workflow_itself(project):
        project["Fields"]["workflow"] = project["Fields"]["assetHash"]

    def document_itself(project):
        for document in project["Fields"]["session"]["Fields"]["documents"]["value"]:
            if document.get("className") == "Tev::CrucProject::Document":
                document["Fields"]["assetRef"] = project["Fields"]["assetHash"]

    def session_of_a_number(project):
        project["Fields"]["session"]["Fields"] = 7

    cases += [
        ("project whose workflow is itself", None, None, "is no workflow; the default workflow is used instead",
         workflow_itself),
        ("project whose document is itself", None, None, None, document_itself),
        ("project whose session is a number", None, None, "findArraySubnode(): node not found", session_of_a_number),
    ]
    for number, (name, kind, content, said, damage) in enumerate(cases):
        home = tempfile.mkdtemp(prefix="hostile-stack-")
        tag = "hostile_%02d" % number
        try:
            folder = data_folder(home)
            os.makedirs(folder)
            stack = os.path.join(folder, "createdMaterials", "Hostile.json")
            backup = os.path.join(folder, "assetsBackup", "Hostile.json") if kind == "backup" else None
            library = with_stack(database, stack, backup)
            if backup:
                write_stack(backup, "file", content)
                write_stack(stack, "file", good)
            else:
                write_stack(stack, kind or "file", good if kind is None else content)
            if damage:
                damage(project_of(library))
            with open(os.path.join(folder, "crucivelDatabase.json"), "w") as handle:
                json.dump(library, handle)
            with open(os.path.join(folder, "userSettings.json"), "w") as handle:
                json.dump(settings, handle)
            driver = Driver(display, artefacts)
            app = Program(program, display, home, os.path.join(artefacts, tag + ".log"))
            try:
                window = driver.find_window("Sorbex Crucivel", 60)
                check(window is not None, "%s: the main window did not show" % name)
                driver.focus(window)
                if any(content is document for document in refused):
                    # The window says in red at its bottom why the stack is
                    # empty, the reason the log gives.
                    told = driver.wait_for(lambda: error_message_shown(driver.screenshot()), 60)
                    check(told is not None, "%s: the window does not say why the stack is empty" % name)
                    driver.keep(told, tag + "_refusal")
                    window_text = 'createTmpTweakedAsset(): The stack "Hostile" could not be opened: it ' + said
                    check(window_text in app.text(), "%s: the window's message is not \"%s\"" % (name, window_text))
                driver.keep(wait_for_view(driver, app, "%s: the 3D view did not start" % name), tag)
                quit_from_file_menu(driver, app, name)
                text = app.text()
                check(said is None or said in text, "%s: the log does not say \"%s\"" % (name, said))
                warnings = qml_warnings(text)
                check(not warnings, "%s: QML warnings:\n%s" % (name, "\n".join(warnings)))
                if any(content is document for document in refused):
                    for path, expected in ((stack, good if backup else content), (backup, content)):
                        if path:
                            with open(path, "rb") as handle:
                                check(handle.read() == expected, "%s: %s was changed" % (name, path))
            except Failure:
                driver.screenshot(tag + "_failure")
                raise
            finally:
                app.kill()
        finally:
            shutil.rmtree(home, ignore_errors=True)


CUT = "contains the collection, it is removed"
TOO_DEEP = "collections deep below"


def library_damaged(database, shape):
    """The database with "My First Collection" and the collections `shape`
    adds (given a maker of collections and a function that lists a
    collection in another, past any check, as a file edited by hand holds
    it); the document and the first collection's id."""
    database = json.loads(database)
    assets = database["CrucivelObject"]["Fields"]["assets"]["value"]
    firsts = [asset for asset in assets if asset["className"] == "Tev::Assets::CollectionAsset"
              and asset["Fields"]["name"]["value"] == "My First Collection"]
    check(len(firsts) == 1, "the first run's library holds %d first collections" % len(firsts))
    first = firsts[0]

    def make(identifier, name):
        made = json.loads(json.dumps(first))
        made["Fields"]["assetHash"] = reference_of("CollectionAsset", identifier)
        made["Fields"]["name"]["value"] = name
        made["Fields"]["collectionAssetAssets"]["value"] = []
        assets.append(made)
        return made

    def list_in(collection, member):
        collection["Fields"]["collectionAssetAssets"]["value"].append(
            json.loads(json.dumps(member["Fields"]["assetHash"])))
    shape(first, make, list_in)
    return database, first["Fields"]["assetHash"]["Fields"]["referenceID"]["value"]


def listing_itself(first, make, list_in):
    list_in(first, first)


def three_in_a_circle(first, make, list_in):
    a, b, c = (make("collection%3Acircle-" + n, "Circle " + n) for n in "abc")
    list_in(first, a)
    list_in(a, b)
    list_in(b, c)
    list_in(c, a)


def chain_of_20000(first, make, list_in):
    above = first
    for number in range(20000):
        link = make("collection%%3Achain-%d" % number, "Link %d" % number)
        list_in(above, link)
        above = link


def loop_in(members):
    """A collection on a loop of the member lists `members` (by id), or None:
    one walk, each collection entered once."""
    state = {}
    for start in members:
        if start in state:
            continue
        state[start] = "open"
        pending = [(start, iter(members[start]))]
        while pending:
            current, rest = pending[-1]
            member = next(rest, None)
            if member is None:
                state[current] = "done"
                pending.pop()
            elif state.get(member) == "open":
                return member
            elif member not in state:
                state[member] = "open"
                pending.append((member, iter(members.get(member, []))))
    return None


def damaged_library(program, display, artefacts, settings, database):
    """A library whose collections contain themselves (the first collection
    listing itself, three in a circle) or nest 20,000 deep: the program
    starts, says what it cut or left out, makes a project and quits from the
    File menu with 0; the library it saves holds no loop any more."""
    settings = json.loads(json.dumps(settings))
    settings["CrucivelObject"]["Fields"].pop("lastOpenedProjectId", None)
    cases = [("listing_itself", listing_itself, CUT, 1),
             ("three_in_a_circle", three_in_a_circle, CUT, 1),
             ("chain_of_20000", chain_of_20000, TOO_DEEP, 0)]
    for name, shape, said, cuts in cases:
        home = tempfile.mkdtemp(prefix="hostile-library-")
        try:
            folder = data_folder(home)
            os.makedirs(folder)
            library, first = library_damaged(database, shape)
            with open(os.path.join(folder, "crucivelDatabase.json"), "w") as handle:
                json.dump(library, handle)
            with open(os.path.join(folder, "userSettings.json"), "w") as handle:
                json.dump(settings, handle)
            text = run_view(program, display, artefacts, name, home)
            check(said in text, "%s: the log does not say \"%s\"" % (name, said))
            check(text.count(CUT) == cuts, "%s: %d member(s) cut, not %d" % (name, text.count(CUT), cuts))
            with open(os.path.join(folder, "crucivelDatabase.json")) as handle:
                saved = json.load(handle)
            members = {}
            for asset in saved["CrucivelObject"]["Fields"]["assets"]["value"]:
                if asset["className"] == "Tev::Assets::CollectionAsset":
                    members[asset["Fields"]["assetHash"]["Fields"]["referenceID"]["value"]] = [
                        member["Fields"]["referenceID"]["value"]
                        for member in asset["Fields"]["collectionAssetAssets"]["value"]]
            check("Walls" in json.dumps(saved), "%s: the new project is not in the saved library" % name)
            check(not loop_in(members), "%s: the saved library still holds the loop %s" % (name, loop_in(members)))
            if shape is chain_of_20000:
                check(members.get("collection%3Achain-19998") == ["collection%3Achain-19999"],
                      "%s: the saved chain lost its end" % name)
            check(first in members, "%s: the first collection is gone" % name)
        finally:
            shutil.rmtree(home, ignore_errors=True)


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    global REFERENCES
    program, REFERENCES, artefacts = sys.argv[1:]

    def run():
        display = Display()
        try:
            settings, database = shader_cache(program, display, artefacts)
            linked_documents(program, display, artefacts, settings, database)
            unsaved_library(program, display, artefacts, settings, database)
            hostile_stacks_and_projects(program, display, artefacts, settings, database)
            damaged_library(program, display, artefacts, settings, database)
            fifo_mesh(program, display, artefacts, settings)
            absurd_samples(program, display, artefacts, settings)
            return 0
        finally:
            display.close()
    return run_test(run, artefacts, "the program's logs")


if __name__ == "__main__":
    sys.exit(main())
