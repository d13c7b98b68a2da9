"""The main window's panels as the end-to-end tests find them: the places of
their buttons and controls at the window's own size, and the checks and waits
that tell a panel opened, a list showed or a render settled."""
import glob
import json
import os
import shutil
import time

from machine_delay import program_processes, wait_undelayed
from x11driver import difference_share
from program import (BAR_W, EXPORT_BUTTON_Y, FOLDER_FIELD_Y, HEADER_H, PANEL_W, RIGHT_BAR_X, RIGHT_PANEL_X,
                     VIEW_CENTRE, VIEW_LEFT, VIEW_RIGHT, WINDOW_H, Failure, check, import_in_dialog, mean_colour,
                     region, wait_for_still)


PANEL_COLOUR = (0x26, 0x28, 0x2c)
# The middle of the sphere, which every material covers.
SPHERE_BOX = (VIEW_CENTRE[0] - 150, VIEW_CENTRE[1] - 150, VIEW_CENTRE[0] + 150, VIEW_CENTRE[1] + 150)
# The busy indicator of the view's upper right corner.
BUSY_BOX = (RIGHT_PANEL_X - 60, HEADER_H + 4, RIGHT_PANEL_X - 4, HEADER_H + 60)
IMPORT_BUTTON = (RIGHT_PANEL_X + PANEL_W // 2, HEADER_H + 55)
# LAYERS: the rows of the list (the top one first), and the selected layer's
# parameters below it.
LAYER_ROW_Y = [HEADER_H + 97 + 35 * k for k in range(8)]
LAYER_ROW_X = RIGHT_PANEL_X + 150
# Right of the rows' names, left of the list's scroll bar.
LAYER_ROW_PLAIN_X = RIGHT_PANEL_X + 264
PARAMETERS_BOX = (RIGHT_PANEL_X + 8, HEADER_H + 350, RIGHT_PANEL_X + PANEL_W - 8, HEADER_H + 640)
# The left bar's FILTERS button, its categories and the cells of its grid.
FILTERS_BUTTON = (22, HEADER_H + 6 + 18 + 40)
CATEGORY = {"Color": (82, HEADER_H + 83), "Material": (149, HEADER_H + 83), "Photograph": (232, HEADER_H + 83)}
GRID_CELL = lambda column, row: (91 + 84 * column, HEADER_H + 151 + 107 * row)  # noqa: E731
# Where each built-in filter sits: its category and its cell, by name order.
BUILT_INS = [("Normal to Height", "Material", (2, 0)), ("Material Lumarest", "Material", (1, 0)),
             ("Image Lumarest", "Photograph", (0, 0)), ("Unshader", "Material", (0, 1))]
# Explore: the starter materials' collection in RESOURCES, the first
# material of the library below the view, and TWEAK's button.
STARTER_COLLECTION = (92, HEADER_H + 155)
LIBRARY_FIRST = (409, 819)
TWEAK_BUTTON = (RIGHT_BAR_X, HEADER_H + 6 + 18)
# COLOR EXTRACTION: its "Choose images…" and "Generate" buttons, its swatches
# and the first cell of its results.
CHOOSE_IMAGES = (RIGHT_PANEL_X + 60, HEADER_H + 164)
SWATCHES_BOX = (RIGHT_PANEL_X + 4, HEADER_H + 360, RIGHT_PANEL_X + 200, HEADER_H + 400)
GENERATE = (RIGHT_PANEL_X + 36, HEADER_H + 374)
FIRST_RESULT = (RIGHT_PANEL_X + 48, HEADER_H + 470)
RESULTS_BOX = (RIGHT_PANEL_X + 10, HEADER_H + 430, RIGHT_PANEL_X + 90, HEADER_H + 510)


# Around the first material of the library and the right panel's place.
LIBRARY_BOX = (LIBRARY_FIRST[0] - 40, LIBRARY_FIRST[1] - 40, LIBRARY_FIRST[0] + 40, LIBRARY_FIRST[1] + 40)
# The cells of the starter collection's three materials, side by side.
LIBRARY_STEP = 88
LIBRARY_CELLS = [(LIBRARY_BOX[0] + i * LIBRARY_STEP, LIBRARY_BOX[1], LIBRARY_BOX[2] + i * LIBRARY_STEP, LIBRARY_BOX[3])
                 for i in range(3)]
RIGHT_PANEL_BOX = (RIGHT_PANEL_X, HEADER_H, RIGHT_PANEL_X + PANEL_W, HEADER_H + 600)
# The right bar's LAYERS and EXPORT buttons, and the whole of the panel
# EXPORT opens.
LAYERS_PANEL_BUTTON = (RIGHT_BAR_X, HEADER_H + 6 + 18)
EXPORT_PANEL_BUTTON = (RIGHT_BAR_X, HEADER_H + 6 + 36 + 4 + 18 + 1)
EXPORT_PANEL_BOX = (RIGHT_PANEL_X, HEADER_H, RIGHT_PANEL_X + PANEL_W, WINDOW_H)
# The left panel where FILTERS shows its grid.
FILTERS_BOX = (BAR_W, HEADER_H, BAR_W + PANEL_W, HEADER_H + 600)


def shows_something(shot, box):
    """Whether the box holds more than the panels' flat background."""
    colours = region(shot, box).convert("RGB").getcolors(4096)
    return colours is None or len(colours) > 16


def library_first_shown(shot):
    """A material shows in the material library's first place."""
    return shows_something(shot, LIBRARY_BOX)


def thumbnail_rendered(shot, box):
    """A rendered thumbnail fills the box with far more colours than a
    placeholder letter does."""
    colours = region(shot, box).convert("RGB").getcolors(4096)
    return colours is None or len(colours) > 600


def filter_grid_shown(shot):
    """FILTERS is open: its panel shows the first cell of its grid."""
    return shows_something(shot, FILTERS_BOX) and filter_cell_shown(shot, 0, 0)


# A category button that is checked is drawn in the selection colour.
SELECTION_COLOUR = (0x2d, 0x5f, 0x93)


def category_checked(shot, category):
    """The category's button shows it is the chosen one."""
    x, y = CATEGORY[category]
    pixels = list(region(shot, (x - 25, y - 10, x + 25, y + 10)).convert("RGB").getdata())
    near = [p for p in pixels if max(abs(a - b) for a, b in zip(p, SELECTION_COLOUR)) <= 12]
    return len(near) > len(pixels) // 2


def selected_layer_row(shot):
    """The row of LAYERS shown selected (blue, where the others are grey),
    counted from the top one; None when none of the six rows the list
    shows is."""
    rgb = shot.convert("RGB")
    for index, y in enumerate(LAYER_ROW_Y[:6]):
        red, _, blue = rgb.getpixel((LAYER_ROW_PLAIN_X, y))
        if blue - red > 40:
            return index
    return None


def filter_cell_shown(shot, column, row):
    """A filter shows in the grid's cell."""
    x, y = GRID_CELL(column, row)
    return shows_something(shot, (x - 30, y - 30, x + 30, y + 30))


def filter_picture_shown(shot, column, row):
    """The grid's cell shows a picture: no colour covers half of it, as the
    field colour around the letter that stands for a missing picture covers
    nine tenths, and it is no flat fill."""
    x, y = GRID_CELL(column, row)
    colours = region(shot, (x - 30, y - 30, x + 30, y + 30)).convert("RGB").getcolors(100000)
    return max(count for count, _ in colours) < 60 * 60 // 2 and len(colours) > 40


# The title row of a left panel: its name in white letters when one is open,
# the 3D view's dark corner when none is (a button's tooltip shows below it).
LEFT_PANEL_TITLE = (BAR_W + 4, HEADER_H + 6, BAR_W + 160, HEADER_H + 19)


def left_panel_open(shot):
    title = region(shot, LEFT_PANEL_TITLE).convert("RGB")
    return sum(1 for pixel in title.getdata() if min(pixel) >= 180) >= 20


def open_left_panel(driver, button, name):
    """Clicks a left-bar button and returns the first still screenshot of the
    panel it opens. The panel's place also holds part of the 3D view while it
    is closed, so a change there is no sign: a new title is."""
    before = region(driver.screenshot(), LEFT_PANEL_TITLE)
    driver.click(*button)

    def opened():
        shot = driver.screenshot()
        new_title = difference_share(before, region(shot, LEFT_PANEL_TITLE), 16) > 0.02
        return shot if left_panel_open(shot) and new_title else None
    shot = driver.wait_for(opened, 10, 0.1)
    check(shot is not None, "%s did not open" % name)
    return wait_for_still(driver, shot, LEFT_PANEL_BOX)


def right_panel_open(shot):
    """The right panel is open when the place it takes near its right edge shows
    the panels' background."""
    inside = mean_colour(region(shot, (RIGHT_PANEL_X + PANEL_W - 48, HEADER_H + 480, RIGHT_PANEL_X + PANEL_W - 40,
                                       HEADER_H + 520)))
    return max(abs(a - b) for a, b in zip(inside, PANEL_COLOUR)) <= 3


def drag(driver, start, end, steps=20):
    """A press, a move in steps (the drag starts past a few pixels), a release,
    at a hand's pace: the window may take its input late while the 3D view
    draws a frame, and a release that comes with the moves ends no drag."""
    driver.xdotool("mousemove", "--sync", *start)
    time.sleep(0.2)
    driver.xdotool("mousedown", 1)
    time.sleep(0.3)
    for step in range(1, steps + 1):
        driver.xdotool("mousemove", "--sync", start[0] + (end[0] - start[0]) * step // steps,
                       start[1] + (end[1] - start[1]) * step // steps)
        time.sleep(0.05)
    time.sleep(0.5)
    driver.xdotool("mouseup", 1)
    time.sleep(0.3)


class Window:
    """The program's window as the checks see it."""

    def __init__(self, driver, app, idle_shot):
        self.driver = driver
        self.app = app
        # The corner of the busy indicator while nothing renders.
        self.idle_corner = region(idle_shot, BUSY_BOX)

    def idle(self, shot):
        """No busy indicator over the view (it spins while a render runs)."""
        return difference_share(region(shot, BUSY_BOX), self.idle_corner, 24) < 0.02

    def wait_for_change(self, before, box, message, share=0.2, timeout=60, tolerance=16):
        """Waits until the box differs from `before` in `share` of its pixels
        and the view is idle; that screenshot."""
        def changed():
            shot = self.driver.screenshot()
            moved = difference_share(region(shot, box), region(before, box), tolerance) > share
            return shot if moved and self.idle(shot) else None
        shot = self.driver.wait_for(changed, timeout, 0.2)
        check(shot is not None, message)
        return shot

    def wait_for_same(self, reference, box, message, timeout=60, tolerance=16):
        """Waits until the box shows what `reference` showed there."""
        def same():
            shot = self.driver.screenshot()
            return shot if difference_share(region(shot, box), region(reference, box), tolerance) < 0.01 else None
        shot = self.driver.wait_for(same, timeout, 0.2)
        check(shot is not None, message)
        return shot

    def wait_for_steady(self, box, timeout=120):
        """Waits until two screenshots a second apart show the same box and
        the view is idle: what renders has rendered."""
        previous = [self.driver.screenshot()]

        def steady():
            time.sleep(1.0)
            shot = self.driver.screenshot()
            same = difference_share(region(shot, box), region(previous[0], box), 8) < 0.002
            previous[0] = shot
            return shot if self.idle(shot) and same else None
        # `timeout` only ends a view that never settles: it counts the seconds
        # the machine did not take (machine_delay's control).
        shot, span = wait_undelayed(steady, timeout, 0.0, program_processes(self.app.process.pid, self.driver.display))
        if shot is None:
            raise Failure("the view did not settle in %.0f s, of which the machine took %s" % (
                span.elapsed(), span.delay()))
        return shot

    def choose_file(self, button, path):
        # The photograph imports and the colour extraction take several files.
        import_in_dialog(self.driver, button, path, several=button in (IMPORT_BUTTON, CHOOSE_IMAGES))


def wait_for_change_in(driver, before, box, message, share=0.001, timeout=20):
    """The first screenshot whose box differs from that of `before`."""
    shot = driver.wait_for(lambda: (lambda current: current if difference_share(
        region(current, box), region(before, box), 8) > share else None)(driver.screenshot()), timeout, 0.1)
    check(shot is not None, message)
    return shot


# What the log says when a dropped filter could not be made or run.
FILTER_FAILURES = ("Exception thrown", "is not declared", "Can not find Unshader Model", "Unshade failed",
                   "Initialization failed", "Load parameters failed")


# CHANNEL SETTINGS: its button on Explore's left bar and the policy box of
# the workflow's first channel, "baseColor".
CHANNEL_SETTINGS_BUTTON = (22, HEADER_H + 108)
BASE_COLOR_POLICY = (BAR_W + 225, HEADER_H + 103)
LEFT_PANEL_BOX = (BAR_W + 4, HEADER_H + 4, BAR_W + PANEL_W - 4, HEADER_H + 340)


def choose_in_list(window, driver, box, left, depth, what, key, presses):
    """Opens the drop-down box at `box` and moves through its list with the
    keys (the list stops at its ends) before taking the choice. The list opens
    over the rows below the box, from `left` and `depth` pixels down."""
    closed = driver.screenshot()
    driver.click(*box)
    below = (BAR_W + left, box[1] + 16, BAR_W + PANEL_W - 16, box[1] + depth)
    window.wait_for_change(closed, below, "the %s list did not open" % what, 0.05, 10, 8)
    for _ in range(presses):
        driver.key(key)
    driver.key("Return")


# VIEWER SETTINGS in Explore: its button on the left bar, the 3D view above
# the material library, and the controls shown at the top of its list, each
# as the place a click changes it. The image maps are chosen in the file
# dialog.
VIEWER_SETTINGS_BUTTON = (22, HEADER_H + 66)
VIEW_BOX = (VIEW_LEFT + 10, HEADER_H + 10, VIEW_RIGHT - 10, 735)
VIEWER_SETTINGS_TOP = [("Offset", (251, 447)), ("Rotation", (257, 505)), ("Tiling", (237, 534)),
                       ("Displacement", (251, 592)), ("Environment rotation", (257, 773)),
                       ("Exposure (EV)", (237, 802))]
VIEWER_SETTINGS_MAPS = [("Occlusion map", (309, 297)), ("Normal map", (309, 356))]
# The end of the list, once the wheel has scrolled the panel down to it:
# the field of view, the shadows, the background's top colour (its red) and
# the environment shown behind the mesh. The perspective toggle is where
# the end is checked.
VIEWER_SETTINGS_PANEL = (BAR_W + 4, HEADER_H + 4, BAR_W + PANEL_W - 4, 890)
VIEWER_SETTINGS_END = [("Shadows", (178, 821)), ("Shadow opacity", (198, 852))]
# Checked on the view's pixels alone, last: the background's colours fill the
# corner where the busy indicator spins, and so does the sphere's surface at a
# wide field of view, which brings the framed camera so near the displaced
# sphere that it fills the view (so it comes after the background's colour,
# which it would hide, with the environment shown behind the sphere).
# Without perspective the field of view has no say (its slider is off), so
# the perspective is turned off after it.
PERSPECTIVE_TOGGLE = (178, 761)
VIEWER_SETTINGS_PIXELS_ONLY = [("Background top", (303, 538)), ("Show as background", (178, 423)),
                               ("Field of view", (251, 792)), ("Perspective", PERSPECTIVE_TOGGLE)]


# VIEWER SETTINGS in Create: its button on Create's left bar (below FILTERS),
# RESOURCES' button above both, and the "Resolution" box at the top of the
# panel's list, whose choices are Auto, 256 px, 512 px, 1024 px, 2048 px and
# 4096 px.
CREATE_VIEWER_SETTINGS_BUTTON = (22, HEADER_H + 108)
RESOURCES_BUTTON = (22, HEADER_H + 23)
RESOLUTION_CHOICE = (257, HEADER_H + 76)


# The size of the de-lighting network's weights file: 124 401 865 floats.
UNSHADER_WEIGHTS_BYTES = 124401865 * 4


def install_synthetic_weights(home):
    """An all-zero weights file where the de-lighting plug-in looks in the
    user's data folder (sparse: it takes no room on the disk)."""
    folder = os.path.join(home, ".local", "share", "unshader", "parameters")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "data"), "wb") as weights:
        weights.truncate(UNSHADER_WEIGHTS_BYTES)


# The rows of LAYERS where a stack shows its first layers.
LAYER_ROWS = (RIGHT_PANEL_X + 10, HEADER_H + 80, RIGHT_PANEL_X + 40, HEADER_H + 200)
# RESOURCES: the first cell of the grid of the user's library and its
# picture.
FIRST_CELL = (96, 330)
FIRST_PICTURE = (58, 279, 135, 354)


# The user's data: the library's database and the saved stacks.
def data_folder(home):
    return os.path.join(home, ".local", "share", "Quorvane", "Sorbex Crucivel")


def saved_stacks(home):
    return sorted(glob.glob(os.path.join(data_folder(home), "createdMaterials", "*.json")))


def in_library(home, artefacts, stack):
    """Whether a collection of the database file lists the saved stack's
    file; the file is kept with the artefacts. A member is the asset its
    reference names, whose file is the asset's own (a reference's text may
    still name the file the asset had when the reference was made)."""
    database = os.path.join(data_folder(home), "crucivelDatabase.json")
    shutil.copy(database, os.path.join(artefacts, "crucivelDatabase.json"))
    with open(database, encoding="utf-8") as handle:
        data = json.load(handle)
    members = []
    files = {}

    def reference_id(reference):
        return reference.get("Fields", {}).get("referenceID", {}).get("value", "")

    def walk(node):
        if isinstance(node, dict):
            listed = node.get("collectionAssetAssets")
            if isinstance(listed, dict):
                for member in listed.get("value") or []:
                    members.append(reference_id(member))
            own = node.get("assetHash")
            url = node.get("assetExternalFileURL")
            if isinstance(own, dict) and isinstance(url, dict):
                files[reference_id(own)] = url.get("value", "")
            for value in node.values():
                walk(value)
        elif isinstance(node, list):
            for value in node:
                walk(value)
    walk(data)
    # The file names a URL: its "#" is escaped.
    url = "file://%s" % stack.replace("#", "%23")
    return any(files.get(identifier) == url for identifier in members)


def open_export_panel(driver, window):
    """EXPORT opened from the right bar once the window stands still; the
    screenshot once the panel stands still too."""
    before = wait_for_still(driver, driver.screenshot())
    driver.click(*EXPORT_PANEL_BUTTON)
    window.wait_for_change(before, EXPORT_PANEL_BOX, "the EXPORT panel did not open", 0.05, 20)
    return wait_for_still(driver, driver.screenshot(), EXPORT_PANEL_BOX)


def type_export_folder(driver, folder):
    """The new folder made, then typed over what EXPORT's Folder field holds."""
    os.makedirs(folder)
    driver.click(RIGHT_PANEL_X + 130, FOLDER_FIELD_Y, repeat=3)
    driver.key("ctrl+a")
    driver.type(folder)


def export_and_wait(driver, app, kept=None):
    """EXPORT's Export clicked: waits for the export's end in the log (its
    next "file(s) exported"); the screen then kept as `kept` when given."""
    done = app.text().count("file(s) exported")
    driver.click(RIGHT_PANEL_X + PANEL_W // 2, EXPORT_BUTTON_Y)
    check(driver.wait_for(lambda: app.text().count("file(s) exported") > done, 300),
          "the export did not end: %s" % app.text().splitlines()[-3:])
    if kept:
        driver.keep(driver.screenshot(), kept)


def import_photograph(driver, photograph, before):
    """"Import photographs…" of LAYERS with the photograph's path typed into
    the file dialog; the screenshot once its layers show."""
    import_in_dialog(driver, IMPORT_BUTTON, photograph, before)

    def stack_shown():
        shot = driver.screenshot()
        return shot if difference_share(region(shot, LAYER_ROWS), region(before, LAYER_ROWS), 6) > 0.3 else None
    stack = driver.wait_for(stack_shown, 20)
    check(stack is not None, "no layers appeared")
    return stack


# The text colour of the reason a layer gives for not running, and the
# right panel's column down to the window's foot, where the reason shows
# below the layer's parameters.
REASON_COLOUR = (0xe0, 0xa0, 0x60)
REASON_COLUMN = (RIGHT_PANEL_X, HEADER_H, RIGHT_PANEL_X + PANEL_W, 1080)


def reason_pixels(shot):
    """How many pixels of the column have the reason's colour (a line of it
    gives hundreds; the fringes of other texts a few dozen at most)."""
    pixels = region(shot, REASON_COLUMN).convert("RGB").getdata()
    return sum(1 for pixel in pixels if all(abs(c - r) <= 10 for c, r in zip(pixel, REASON_COLOUR)))


def shows_reason(shot):
    """The screenshot when LAYERS shows a layer's reason, else None."""
    return shot if reason_pixels(shot) > 150 else None


# What the program says of states it expects and handles: information, never
# a warning.
EXPECTED_STATES = ("Missing CrucSurface", "null workflow asset reference", "Nothing will be done")


def expected_state_warnings(text):
    return [line for line in text.splitlines()
            if line.startswith("[WARNING]") and any(state in line for state in EXPECTED_STATES)]
