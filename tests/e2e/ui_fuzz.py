#!/usr/bin/env python3
"""Random but meaningful use of the real program: a seeded generator draws
user actions (lab tabs, photographs imported in LAYERS, filters and starter
materials dragged onto the stack, delete, undo and redo, visibility and
blend, parameter sliders in LAYERS and TWEAK, TWEAK's Save preset,
RESOURCES' Add menu, VIEWER SETTINGS, the 2D view's tools, a Lumarest
layer's mask painted with the clone-patch tool, Devazir's options and
Generate, EXPORT and its presets (imported, renamed, replaced, deleted),
its queue cleared and a collection exported, saving the stack, New project,
Open project and a new project of a chosen workflow on the welcome screen,
Preferences' settings, resizes, Quit and a new start, an abnormal end and
the crash report dialog of the next start) and sends them to the program in
a private X display with X input events only.

After every action: the program lives, its window answers (its File menu,
clicked, shows within a bound and closes again on Escape), its output holds
no sanitizer report, no crash and no new QML warning; a red message of the
window is noted with its picture. At every new start each stack that was
saved is in the library, its file reads, and one of them opens with its
layers on the 3D view's mesh; the stack LAYERS showed before the start, once
saved, opens with its rows' names, blend modes and visibility as they were
(read off the screen). An export's files read, of one size, format and
name, a channel each, and are of the format, the size and the name EXPORT
was set to, their channels those EXPORT lists ticked (its boxes read off
the screen, none the settings keep cleared); a stack of one photograph
exports at its aspect (or square
where the window said it fits it to one), and views that show a texture
export no files all of one colour each. After an undo or a redo that
changed the views, the views of the other lab show the stack's state: the
picture they stand on is the one they come back to once the stack has gone
forth and back there. A file the readers refuse (a block-compressed DDS,
among the photographs with a portrait and a landscape made at the start)
inserts no layer and is told in the window's red message.

Every action is written to the action log (artefacts/actions.log) with the
seed and its index: `--seed S --actions K` replays the first K actions of a
run. `--case NAME` plays one of the fixed sequences of CASES instead.

The parameters of every action are drawn before it runs and whatever the
program shows, so the same seed draws the same actions; what an action
meets (a question, a dialog) is answered with what it drew. Until each
control a run must reach (LISTED) has been drawn for twice, half of the
draws goes to one of them; that steering follows the draws alone. The end
of a run tells the listed controls it did not reach.

Usage: ui_fuzz.py --program P --artefacts DIR [--seed S] [--minutes M]
                  [--actions K] [--case NAME] [--keep]
"""
import argparse
import glob
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import x11driver  # noqa: E402
from x11driver import Display, Driver, Hang, difference_share  # noqa: E402
from PIL import Image  # noqa: E402
from program import (BAR_W, FILE_MENU, HEADER_H, LAB_TABS, PANEL_W, QUESTION_BOX,  # noqa: E402
                     QUESTION_CANCEL, QUESTION_DISCARD, QUESTION_SAVE, QUIT_ITEM, RIGHT_BAR_X,
                     RIGHT_PANEL_X, VIEW_BUTTONS, VIEW_CENTRE, VIEW_LEFT, VIEW_RIGHT, WINDOW_H, WINDOW_W, Failure,
                     Program,
                     new_project, qml_warnings, question_shown, region, wait_for_change,
                     wait_for_still, wait_for_view, welcome_shown, IMAGE_DIALOG_TITLE, NEW_PROJECT_BUTTON,
                     PROJECT_NAME_FIELD)
from program import PICTURE_FRAME_BUDGET, REAL_FRAME_BUDGET  # noqa: E402
from panels import (BUILT_INS, CATEGORY, CHOOSE_IMAGES, FILTERS_BOX, PANEL_COLOUR,  # noqa: E402
                    FIRST_RESULT, GENERATE, GRID_CELL, IMPORT_BUTTON, LAYER_ROW_X, LAYER_ROW_Y,
                    LIBRARY_FIRST, LIBRARY_STEP, RESOLUTION_CHOICE,
                    STARTER_COLLECTION, VIEWER_SETTINGS_END, VIEWER_SETTINGS_MAPS, VIEWER_SETTINGS_PANEL,
                    VIEWER_SETTINGS_PIXELS_ONLY, VIEWER_SETTINGS_TOP, data_folder, drag, filter_cell_shown,
                    filter_picture_shown, in_library,
                    install_synthetic_weights, saved_stacks)
from responsiveness import tab_selected  # noqa: E402

PHOTOGRAPHS = ["/usr/lib/python3/dist-packages/skimage/data/brick.png",
               "/usr/lib/python3/dist-packages/skimage/data/grass.png",
               "/usr/lib/python3/dist-packages/skimage/data/coffee.png",
               "/usr/share/assimp/models/IRRMesh/crackedground_1-6.jpg",
               "/usr/share/assimp/models/3DS/CWALL02.jpg"]
# Photographs made from those at the start of a run, into its own folder:
# each a name, the photograph it is cut from and its size (a portrait and a
# landscape of twice the other side, as a door's and a grate's photograph).
MADE_PHOTOGRAPHS = [("door.png", 0, (256, 512)), ("grate.jpg", 3, (512, 256))]
PHOTOGRAPH_COUNT = len(PHOTOGRAPHS) + len(MADE_PHOTOGRAPHS)
# A photograph the readers refuse (a game's block-compressed texture, made
# with ImageMagick where it is installed), drawn by the import alone: the
# import must insert no layer and say why in the red message.
REFUSED_PHOTOGRAPH = ("block.dds", 3)
# How long the red message of a refused file may take to show (stretched
# by the machine's load).
REFUSAL_TIMEOUT = 10

LABS = ["Explore", "Create", "Devazir", "Manage"]
# The side bars' buttons of each lab, in their order (their centres step
# down the bar).
LEFT_PANELS = {"Explore": ["RESOURCES", "VIEWER SETTINGS", "CHANNEL SETTINGS"],
               "Create": ["RESOURCES", "FILTERS", "VIEWER SETTINGS", "CHANNEL SETTINGS"],
               "Devazir": ["RESOURCES", "VIEWER SETTINGS", "CHANNEL SETTINGS"],
               "Manage": ["RESOURCES", "VIEWER SETTINGS", "CHANNEL SETTINGS"]}
RIGHT_PANELS = {"Explore": ["TWEAK", "EXPORT"], "Create": ["LAYERS", "EXPORT"],
                "Devazir": ["COLOR EXTRACTION", "EXPORT"], "Manage": ["METADATA", "EXPORT"]}


def left_button(index):
    return (22, HEADER_H + 24 + 42 * index)


def right_button(index):
    return (RIGHT_BAR_X, HEADER_H + 6 + 18 + 40 * index + (1 if index else 0))


# A bar button whose panel is open is a few levels darker than the others.
PRESSED_GREY, RELEASED_GREY = 113, 131


def button_pressed(shot, place):
    grey = shot.convert("RGB").getpixel((place[0] - 14, place[1] - 12))
    return abs(grey[0] - PRESSED_GREY) < abs(grey[0] - RELEASED_GREY) and abs(grey[0] - PRESSED_GREY) <= 6


# A message for the user in its box at the bottom of the window, across its
# middle: green, or red for an error.
MESSAGE_COLOUR = (0x2f, 0x4f, 0x2f)
ERROR_MESSAGE_COLOUR = (0x7a, 0x1f, 0x1f)


def message_shown(shot, colour=MESSAGE_COLOUR):
    # Above the line of text, inside the box.
    y = WINDOW_H - 16 - 32 + 6
    rgb = shot.crop((WINDOW_W // 2 - 120, y, WINDOW_W // 2 + 120, y + 1)).convert("RGB")
    hits = sum(1 for x in range(0, 240, 8)
               if max(abs(a - b) for a, b in zip(rgb.getpixel((x, 0)), colour)) <= 4)
    return hits >= 20


def dark_text(shot, box, least=10):
    """Whether the box holds dark letters: an enabled control's text (that of
    one greyed out is light grey, a bar button's greyed letter mid grey)."""
    return sum(1 for pixel in region(shot, box).convert("RGB").getdata() if max(pixel) < 80) >= least


def bar_button_enabled(shot, place):
    return dark_text(shot, (place[0] - 8, place[1] - 8, place[0] + 8, place[1] + 8), least=3)


def glyph_enabled(shot, place):
    """A panel title's tool button: its glyph is near white, grey while it
    is greyed out."""
    box = region(shot, (place[0] - 10, place[1] - 10, place[0] + 10, place[1] + 10)).convert("RGB")
    return any(min(pixel) > 170 for pixel in box.getdata())


def light_rows(shot, x, top, bottom):
    """The runs of rows between `top` and `bottom` where the column `x` is
    light (a box, a field or a button of the panels), from the top."""
    rgb = shot.convert("RGB")
    runs, start = [], None
    for y in range(top, bottom):
        light = min(rgb.getpixel((x, y))) > 195
        if light and start is None:
            start = y
        elif not light and start is not None:
            runs.append((start, y))
            start = None
    if start is not None:
        runs.append((start, bottom))
    return runs


def slider_shown(shot, y):
    """A parameter's row at `y`: its value field's digits are light."""
    rgb = shot.convert("RGB")
    return any(min(rgb.getpixel((x, row))) > 150
               for x in range(RIGHT_PANEL_X + 225, RIGHT_PANEL_X + 290, 2) for row in range(y - 6, y + 7))


# The side panels, which the fuzzer waits to stand still after an action.
PANELS = ((0, HEADER_H, BAR_W + PANEL_W, WINDOW_H), (RIGHT_PANEL_X, HEADER_H, WINDOW_W, WINDOW_H))


# LAYERS: the visibility switch of a top-level row, the blend box and the
# Delete button under the list, the parameters' rows of the selected layer
# (their sliders from their left end), the stack's name field and "Save".
VISIBILITY_X = RIGHT_PANEL_X + 26
BLEND_BOX = (RIGHT_PANEL_X + 129, HEADER_H + 316)
# The entries of a layer's blend box.
BLEND_MODES = 7
DELETE_BUTTON = (RIGHT_PANEL_X + 260, HEADER_H + 316)
PARAMETER_Y = [HEADER_H + 385 + 30 * k for k in range(7)]
SLIDER_X = (RIGHT_PANEL_X + 136, RIGHT_PANEL_X + 218)
SAVE_NAME_FIELD = (RIGHT_PANEL_X + 107, HEADER_H + 830)
SAVE_BUTTON = (RIGHT_PANEL_X + 260, HEADER_H + 830)
# The blend box and the rows below the list move with the number of rows and
# the empty stack's hint: they are found on the screen, in the column of the
# boxes' left margin, left of any mode's name.
BOXES_X = RIGHT_PANEL_X + 58
# A stack's rows in LAYERS (a stage's and a selected stage's colours).
STAGE_COLOURS = ((0x3a, 0x3a, 0x3a), (0x3d, 0x5a, 0x80))
# The value field right of a parameter's slider (LAYERS and TWEAK).
VALUE_FIELD_X = RIGHT_PANEL_X + 258
# TWEAK: the rows of its sliders, and its title's "Save as preset" button.
TWEAK_Y = [HEADER_H + 98 + 30 * k for k in range(8)]
SAVE_PRESET_BUTTON = (RIGHT_PANEL_X + PANEL_W - 18, HEADER_H + 15)
# LAYERS' parameters below the seventh: the list scrolled down by the wheel
# over it, that many notches.
DEEP_PARAMETERS = 5
# The rows of parameters the list shows whole without a scroll end above.
PARAMETERS_BOTTOM = HEADER_H + 655
# EXPORT: the folder field and the Export button (program.py's places).
EXPORT_FOLDER = (RIGHT_PANEL_X + 130, HEADER_H + 152)
EXPORT_BUTTON = (RIGHT_PANEL_X + PANEL_W // 2, HEADER_H + 419)
# File menu: "New project" and "Open project…", above "Quit"; a place in
# its white body, and one in the top bar's empty middle, whose click closes
# it.
FILE_MENU_BODY = (150, 290, 190, 310)
# The same rows of the menu over the left bar, which is dark while it is
# closed: the body's probe alone is over the 3D view, which a zoomed white
# material fills.
FILE_MENU_OVER_BAR = (4, 290, 24, 310)
TOP_BAR_GAP = (900, HEADER_H // 2)
NEW_PROJECT_ITEM = (40, HEADER_H + 20)
OPEN_PROJECT_ITEM = (40, HEADER_H + 60)
# The welcome screen's description field and its Workflow box, whose
# workflows are the data folder's (two at a first start).
DESCRIPTION_FIELD = (613, 385)
WORKFLOW_BOX = (613, 438)
WORKFLOWS = 2
# The welcome screen's project list (its rows) and its "Open" button.
PROJECT_ROW_Y = [322 + 48 * k for k in range(4)]
PROJECT_ROW_X = 840
OPEN_BUTTON = (1101, 649)
# RESOURCES: the pictures' centres of the cells of the user's library,
# three to a row.
LIBRARY_CELL = lambda k: (98 + 100 * (k % 3), 316 + 120 * (k // 3))  # noqa: E731
# The top row of its collection tree, "Collections": the user's library,
# where the saved stacks are (another collection chosen before, the starter
# materials, fills the cells with materials Create does not open).
LIBRARY_ROOT = (90, HEADER_H + 83)
# The 2D view's channel box (over the view's upper left corner).


# Light stretches of the box's row no longer than this are the box's: a
# light background of the 3D view (VIEWER SETTINGS' background colours)
# spans the whole view.
CHANNEL_BOX_WIDTH = 240


def channel_box(shot):
    """The middle of the 2D view's channel box, the light box at the top left
    of the view (which moves with the left panel and the views shown), or
    None when no 2D view shows."""
    rgb = shot.convert("RGB")
    y = HEADER_H + 22
    x = BAR_W
    while x < RIGHT_PANEL_X:
        if min(rgb.getpixel((x, y))) > 200:
            width = 0
            while x + width < RIGHT_PANEL_X and min(rgb.getpixel((x + width, y))) > 200:
                width += 1
            # The box's left margin, light up to its text, and the box ends
            # before the view does.
            if 40 <= width <= CHANNEL_BOX_WIDTH and x + width < RIGHT_PANEL_X \
                    and min(rgb.getpixel((x, y + 12))) > 200:
                return (x + 60, y)
            x += width
        x += 1
    return None


def detail_changes(log_text):
    """How many times the program's 3D view has told that it draws at
    another detail than before (coarser or finer than the settings)."""
    return sum(1 for line in log_text.splitlines()
               if "The 3D view draws " in line or "The 3D view at rest draws " in line)


def channel_label(shot):
    """The 2D view's channel box as it shows (the name of the channel the
    view draws), or None where no 2D view shows."""
    middle = channel_box(shot)
    if middle is None:
        return None
    return region(shot, (middle[0] - 56, middle[1] - 8, middle[0] + 60, middle[1] + 8))


def labels_alike(a, b):
    if a is None or b is None:
        return a is None and b is None
    return difference_share(a, b, 8) < 0.01


# How far from 0 the exposure may brighten or darken the environment shown
# behind the mesh before its horizon, on the 3D view's middle row, can wash
# out to one colour, as can a mesh it lights.
MESH_CHECK_EXPOSURE = 1.0


def mesh_unseen_because(settings):
    """Why the 3D view's middle row may be of one colour after a new start
    although the mesh is drawn, from the viewer settings the program saved
    (its userSettings.json, read as a dictionary), or None where a row of
    one colour means the mesh is missing."""
    fields = settings.get("CrucivelObject", {}).get("Fields", {})

    def value(name, default):
        return fields.get(name, {}).get("value", default)
    # The camera starts on the +z axis looking at the origin at every start:
    # the plane, which lies in y = 0, is seen edge-on there.
    if value("meshPath", "").endswith("/plane.obj"):
        return "the plane is seen edge-on from the camera of a new start"
    exposure = float(value("environmentLogExposure", 0.0))
    # The background gradient is drawn as it is; the environment takes the
    # exposure.
    if value("environmentVisible", False) and abs(exposure) >= MESH_CHECK_EXPOSURE:
        return "the environment behind the mesh is shown at %+.2f EV" % exposure
    return None


# The File menu's other items, and Help's one item.
FILE_ITEMS = {"import": (40, 153), "export_log": (40, 206), "report_bug": (40, 246), "preferences": (40, 286)}
HELP_MENU, ABOUT_ITEM = (1419, HEADER_H // 2), (1430, 60)
# Preferences, over the window: its tabs and its Close button.
PREFERENCE_TABS = [(591, 292), (736, 292), (863, 292), (989, 292)]
PREFERENCES_CLOSE = (1021, 639)
# The line under the Preferences dialog's chosen tab, across the tab bar.
PREFERENCES_TAB_LINE = (545, 303, 1055, 310)
PREFERENCES_TAB_COLOUR = (61, 143, 224)


def preferences_shown(shot):
    """Whether the Preferences dialog shows: the line under its chosen tab.
    Its body has the colour of the page the empty view shows, so a change
    of the screen there says nothing."""
    line = region(shot, PREFERENCES_TAB_LINE).convert("RGB")
    return sum(1 for pixel in line.getdata()
               if max(abs(a - b) for a, b in zip(pixel, PREFERENCES_TAB_COLOUR)) <= 12) >= 60 * 2
EXPORT_LOG_TITLE, BUG_REPORT_TITLE = "Export the log", "Bug Report"
# The keys of the settings file behind Preferences' check boxes.
PREFERENCE_KEYS = {"statistics": "privacySendStatistics", "updates": "checkUpdatesAtStartup"}
# The Preferences dialog over the window.
PREFERENCES_BOX = (540, 241, 1060, 660)
# Preferences' settings, each with its tab and its place: the caches'
# Empty buttons, the memory budget's box, the statistics' and the updates'
# check boxes (one place on their tabs) and "Look now".
PREFERENCE_SETTINGS = {"render cache": (0, (724, 359), "click"), "thumbnail cache": (0, (724, 423), "click"),
                       "budget": (1, (857, 327), "box"), "statistics": (2, (1028, 324), "check"),
                       "updates": (3, (1028, 324), "check"), "look now": (3, (586, 359), "click")}
CHECKED_COLOUR = (0x3d, 0x8f, 0xe0)
# A cache's Empty asks first, in a popup whose buttons stand where the
# question about unsaved work has its Discard and Save: Cancel and Empty.
EMPTY_CANCEL, EMPTY_CONFIRM = (905, 483), (972, 483)
# CHANNEL SETTINGS: each channel's box, one row each.
CHANNEL_ROW_Y = [HEADER_H + 103 + 30 * k for k in range(8)]
CHANNEL_ROW_X = 268
# RESOURCES: its search field, the grid/list and undock buttons of its
# title, the collection tree's "Local folders", and the type box, the sort
# box and the sort direction below the tree.
RESOURCES_PLACES = {"search": (200, HEADER_H + 51), "grid": (319, HEADER_H + 15), "undock": (346, HEADER_H + 15),
                    "local": (100, HEADER_H + 180), "type": (105, HEADER_H + 212), "sort": (228, HEADER_H + 212),
                    "direction": (307, HEADER_H + 212)}
# RESOURCES' Add menu (its title's first button) and its items, the rows
# of the menu that opens under the button.
RESOURCES_ADD_BUTTON = (319, HEADER_H + 15)
RESOURCES_ADD_ITEMS = {"sub-collection": 0, "add files": 1, "link folder": 2}
ADD_ITEM_FIRST, ADD_ITEM_STEP = 26, 24
# A menu's rows: light text, dark grey when the item is greyed out.
MENU_TEXT_LIGHT = 180
# RESOURCES' collection tree: the column of its rows' colours and the
# selected row's colour.
TREE_X, TREE_TOP, TREE_BOTTOM = 100, HEADER_H + 40, HEADER_H + 330
# A column of the tree right of every row's text, where the selected row is
# of the selection's colour alone.
TREE_SELECTION_X = BAR_W + 296
SELECTION_COLOUR = (0x2d, 0x5f, 0x93)
# A popup's highlighted button ("Remove", "Create"), in its accent colour.
ACCENT_COLOUR = (0x3d, 0x8f, 0xe0)
ARCHIVES = 3
# The cells RESOURCES shows whole in its first rows.
LIBRARY_CELLS_SHOWN = 6
ADD_FILES_TITLE, LINK_FOLDER_TITLE = "Please select files to add", "Please select a folder to link"
# A popup asking for a name shows in the middle of the window and dims the
# rest of it, the top bar among it.
POPUP_MIDDLE = (WINDOW_W // 2 - 200, WINDOW_H // 2 - 40, WINDOW_W // 2 + 200, WINDOW_H // 2 + 40)
TOP_BAR = (700, 4, 1100, HEADER_H - 4)
# The least pixels of the accent a popup's focused name field and button add.
POPUP_ACCENT_PIXELS = 200
# METADATA: a column through its fields right of their text, and a text
# field's colour.
METADATA_FIELD_X = RIGHT_PANEL_X + 280
FIELD_COLOUR = (0x1a, 0x1b, 0x1e)
# FILTERS: its search field.
FILTERS_SEARCH = (200, HEADER_H + 51)
# FILTERS: the Color category and its one filter's cell.
COLOR_CATEGORY = (82, HEADER_H + 83)
# EXPORT's boxes and buttons (the folder field and Export are above).
EXPORT_PLACES = {"target": (RIGHT_PANEL_X + 160, HEADER_H + 80), "folder_button": (RIGHT_PANEL_X + 260, HEADER_H + 153),
                 "name": (RIGHT_PANEL_X + 160, HEADER_H + 226), "format": (RIGHT_PANEL_X + 160, HEADER_H + 299),
                 "resolution": (RIGHT_PANEL_X + 160, HEADER_H + 372),
                 "subfolder": (RIGHT_PANEL_X + 20, HEADER_H + 489), "preset": (RIGHT_PANEL_X + 160, HEADER_H + 554),
                 "offered": (RIGHT_PANEL_X + 20, HEADER_H + 711), "channel": (RIGHT_PANEL_X + 20, HEADER_H + 804)}
EXPORT_BOXES = ("target", "format", "resolution", "preset")
# The controls of EXPORT's scrolled details, placed with them at their top.
EXPORT_DETAIL_CONTROLS = ("subfolder", "preset", "offered", "channel")
# EXPORT's column where its boxes, fields and buttons are light from top to
# bottom and no text stands; the folder field is the second of them.
EXPORT_BOXES_X = RIGHT_PANEL_X + 14
# Below the Export button, with the panel's details scrolled to their top:
# the Preset box, the preset's name field and the row of its Import…,
# Replace… and Delete buttons (the seventh to ninth light boxes of that
# column).
EXPORT_PRESET_RUNS = 6
PRESET_BUTTONS_X = {"import": RIGHT_PANEL_X + 58, "replace": RIGHT_PANEL_X + 160, "delete": RIGHT_PANEL_X + 262}
PRESET_DIALOG_TITLES = {"import": "Please select an export preset",
                        "replace": "Please select the export preset that replaces this one"}
# Where the wheel scrolls EXPORT's details, and the column of "Clear
# finished" at the right end of the details once they are scrolled to it.
EXPORT_DETAILS = (RIGHT_PANEL_X + 160, HEADER_H + 760)
CLEAR_FINISHED_X = RIGHT_PANEL_X + 306
EXPORT_PRESET_OPS = ("import", "rename", "replace", "delete", "clear", "collection")
# The default export presets, of which the user's own are copies.
EXPORT_PRESET_FILES = 3
# The column of LAYERS' boxes at its bottom where no letter stands: the
# photograph's usage box, "Photographs as" and Save.
BOTTOM_BOXES_X = RIGHT_PANEL_X + 304

ANSWERS = {"save": QUESTION_SAVE, "discard": QUESTION_DISCARD, "cancel": QUESTION_CANCEL}
# What an action that meets the question answers; "cancel" leaves things as
# they were, so it is drawn less often.
ANSWER_CHOICES = ["save", "discard", "discard", "save", "cancel"]

# How long the window may take to show its File menu after an action on a
# quiet machine. On a crowded one the run stretches it by the load it
# measures, the program's own threads left out (x11driver.stretch_by_load):
# up to ten times, so that a window which stops answering for long is a
# finding wherever the run is.
ANSWER_TIMEOUT = 5
# On a machine whose other work leaves most processors free, the window's
# File menu shows within this whatever the program itself is drawing: a
# window that needs longer is a finding however busy the program's own
# threads keep the processors.
MENU_CEILING = 8
# The load (other programs' threads a processor) up to which a machine is
# not crowded.
NOT_CROWDED = 0.5


def answer_bound():
    """How long the window may take to answer now."""
    load = x11driver.machine_load()
    if load <= NOT_CROWDED:
        return MENU_CEILING
    return ANSWER_TIMEOUT * x11driver.stretch_for_load(load)

# VIEWER SETTINGS' other controls: each with its place once the list is
# scrolled to its top (or to its end), and whether it is a box whose list
# opens. The tessellation's Quality slider is clicked at a third, two thirds
# or the end of its track (steps 1-3); Shadows per frame is greyed out
# until the shadows are on.
QUALITY_TRACK = (175, 270)
VIEWER_SETTINGS_MORE = [("Samples", (258, 147), "top", "box"), ("Mipmaps", (178, 173), "top", "click"),
                        ("Double-sided", (178, 204), "top", "click"), ("Mesh", (243, 267), "top", "box"),
                        ("Occlusion mixing", (258, 327), "top", "box"), ("Normal mixing", (258, 387), "top", "box"),
                        ("Method", (258, 623), "top", "box"), ("Quality", (QUALITY_TRACK[1], 653), "top", "slider"),
                        ("Environment map", (243, 713), "top", "box"),
                        ("Background bottom", (303, 646), "end", "click"),
                        ("Shadows per frame", (220, 883), "end", "click")]

# VIEWER SETTINGS' controls by number: those at the top of the list, those
# at its end, the Resolution box, the wheel, the maps (each a file to
# choose), the other controls and the end's controls whose change shows on
# the view alone.
VIEWER_CONTROLS = (len(VIEWER_SETTINGS_TOP) + len(VIEWER_SETTINGS_END) + 2 + len(VIEWER_SETTINGS_MAPS)
                   + len(VIEWER_SETTINGS_MORE) + len(VIEWER_SETTINGS_PIXELS_ONLY))

# The least spread of grey levels across the 3D view's middle row that
# tells a mesh on it.
MESH_SPREAD = 16

# EXPORT's formats by the extension of their files (as the image reader
# names them), and its resolutions.
EXPORT_FORMATS = {"png": "PNG", "jpg": "JPEG", "tif": "TIFF", "tga": "TGA"}
EXPORT_SIZES = {512, 1024, 2048, 4096}
# The clone-patch tool of the 2D view: the column left in LAYERS where its
# "Clone patch" button is the light box above the stack's name field, the
# built-in Lumarest filters (by their place in BUILT_INS), and the colours
# of the tool's source and target points.
CLONE_PATCH_X = RIGHT_PANEL_X + 30
# The views' bottom, above the material library.
VIEWS_BOTTOM = 745
LUMAREST_FILTERS = (1, 2)
CLONE_SOURCE_COLOUR, CLONE_TARGET_COLOUR = (0x40, 0xc0, 0xff), (0xff, 0xb0, 0x40)
# The least pixels of a point's ring that tell it shows.
MARKER_PIXELS = 12


# The views (3D, 2D or both) between the side panels, in every lab that has
# them: two pictures of them are one picture when, each shrunk to a
# VIEWS_SHRINK-th of its side (an average of its squares of pixels), fewer
# than VIEWS_SAME of their pixels differ by more than VIEWS_TOLERANCE levels.
# Two renders of one state differ by up to 24 levels in a pixel here and
# there (a fifth of a percent of them by more than 12), by no more than 8
# once shrunk; a material left for another changes far more, a roughness of
# 0.02 for 0.5 a highlight across the sphere.
# Below the busy indicator of the 3D view's top right corner.
VIEWS_BOX = (VIEW_LEFT + 10, HEADER_H + 64, VIEW_RIGHT - 10, VIEWS_BOTTOM - 10)
VIEW_LABS = ("Explore", "Create")
VIEWS_SHRINK = 4
VIEWS_TOLERANCE = 8
VIEWS_SAME = 0.002
# The views stand on a picture once they have shown it for this long; how
# long they may take to show the state they must (stretched by the load),
# and to show that an undo or a redo changed something.
VIEWS_STILL = 2.0
VIEWS_BOUND = 8
VIEWS_CHANGE = 3


def views_alike(a, b):
    def shrunk(picture):
        return picture.resize((picture.width // VIEWS_SHRINK, picture.height // VIEWS_SHRINK), Image.BOX)
    return difference_share(shrunk(a), shrunk(b), VIEWS_TOLERANCE) < VIEWS_SAME


def views_verdict(expected, frames, still=VIEWS_STILL):
    """What the views' pictures, (seconds, picture) in the order they were
    taken, say of the expected picture: "shown" once one of them is it;
    "elsewhere" when none is and they have stood on one other picture for
    the last `still` seconds; None while they change (a render still
    running). With no expected picture, "elsewhere" is the views standing."""
    if expected is not None and any(views_alike(picture, expected) for _, picture in frames):
        return "shown"
    last_at, last = frames[-1]
    if frames[0][0] > last_at - still:
        return None
    if all(views_alike(picture, last) for at, picture in frames if at >= last_at - still):
        return "elsewhere"
    return None


# Two squares of the 3D view beside its middle (apart, so that the split of
# "3D & 2D" leaves one whole), and the mean difference of neighbouring pixels
# above which both show a material's texture: a sphere of one colour is
# shaded by a level or less from one pixel to the next.
TEXTURE_SQUARES = [(VIEW_CENTRE[0] + dx - 24, VIEW_CENTRE[1] - 24, VIEW_CENTRE[0] + dx + 24, VIEW_CENTRE[1] + 24)
                   for dx in (-90, 90)]
TEXTURE_LEAST = 3.0


def texture_shown(shot):
    """Whether the views show a material whose pixels are not all of one
    colour: both squares hold detail."""
    def detail(box):
        grey = region(shot, box).convert("L")
        pixels = list(grey.getdata())
        width = grey.width
        steps = [abs(pixels[k] - pixels[k + 1]) for k in range(len(pixels) - 1) if (k + 1) % width]
        return sum(steps) / float(len(steps))
    return min(detail(box) for box in TEXTURE_SQUARES) > TEXTURE_LEAST


def aspect_kept(size, aspect):
    """Whether a file of `size` keeps the aspect of a photograph of size
    `aspect`: its shorter side within a pixel of the rounding."""
    (width, height), (a, b) = size, aspect
    return abs(width * b - height * a) <= max(a, b)


def colour_pixels(shot, box, colour, tolerance=24):
    return sum(1 for pixel in region(shot, box).convert("RGB").getdata()
               if all(abs(a - b) <= tolerance for a, b in zip(pixel, colour)))


# COLOR EXTRACTION's options: the Colours value field, the Strategy box
# (of three strategies), the "Sort by hue" and "One preset per colour"
# check boxes and "Clear results"; the row through the middle of its
# swatches, each at least this wide.
DEVAZIR_PLACES = {"colours": (RIGHT_PANEL_X + 272, HEADER_H + 197), "strategy": (RIGHT_PANEL_X + 213, HEADER_H + 229),
                  "hue": (RIGHT_PANEL_X + 134, HEADER_H + 258), "per colour": (RIGHT_PANEL_X + 134, HEADER_H + 340),
                  "clear": (RIGHT_PANEL_X + 135, HEADER_H + 375)}
SWATCH_ROW_Y = HEADER_H + 301
SWATCH_LEAST_WIDTH = 10
# The Colours field: while an edit is open in it, its frame and its selected
# text are of the accent; Return ends the edit and gives the keyboard back.
COLOURS_FIELD = (DEVAZIR_PLACES["colours"][0] - 40, DEVAZIR_PLACES["colours"][1] - 14,
                 DEVAZIR_PLACES["colours"][0] + 40, DEVAZIR_PLACES["colours"][1] + 14)
COLOURS_EDIT_PIXELS = 60


def colours_edit_open(shot):
    """Whether COLOR EXTRACTION's Colours field shows an edit not yet ended."""
    return colour_pixels(shot, COLOURS_FIELD, ACCENT_COLOUR, 40) >= COLOURS_EDIT_PIXELS


# The entries of EXPORT's Format and Resolution boxes, in their order, and
# the names an export draws for its files.
EXPORT_FORMAT_ORDER = ("png", "jpg", "tif", "tga")
EXPORT_SIZE_ORDER = (512, 1024, 2048, 4096)
EXPORT_NAMES = ("fuzz", "two words", "x" * 40, "with_underscore")

# EXPORT's check boxes (the subfolder's, the presets offered, the channels),
# two columns of them in the details: the column inside each box's square,
# ticked of the accent colour, clear of a field's dark, and the column left
# of the squares, of the panel's grey. A square is this many rows high (its
# border left out), the rows of a grid this far apart; a wider gap holds a
# grid's title. One notch of the wheel scrolls the details this far.
CHECK_BOX_COLUMNS = (RIGHT_PANEL_X + 14, RIGHT_PANEL_X + 166)
CHECK_BOX_BESIDE = -4
DETAILS_GREY = (48, 48, 48)
CHECK_BOX_ROWS = (12, 18)
CHECK_GRID_PITCH = 32
WHEEL_NOTCH = 72
# The details' top (below the Export button and its status): boxes above it
# are cut off.
EXPORT_DETAILS_TOP = HEADER_H + 470


def square_row(rgb, x, y):
    """Whether the row `y` of the column `x` is inside a check box's square:
    (inside, ticked)."""
    inside = rgb.getpixel((x, y))
    if not near(rgb.getpixel((x + CHECK_BOX_BESIDE, y)), DETAILS_GREY, 6):
        return False, False
    ticked = near(inside, CHECKED_COLOUR, 14)
    return ticked or near(inside, FIELD_COLOUR, 6), ticked


def check_boxes(shot, top=EXPORT_DETAILS_TOP, bottom=WINDOW_H):
    """EXPORT's check boxes shown whole between `top` and `bottom`: (the
    middle row of the square, its column 0 or 1, ticked), from the top."""
    rgb = shot.convert("RGB")
    found = []
    for column, x in enumerate(CHECK_BOX_COLUMNS):
        start, ticked = None, False
        for y in range(top, bottom + 1):
            square, now = square_row(rgb, x, y) if y < bottom else (False, False)
            if square and start is None:
                start, ticked = y, now
            elif not square and start is not None:
                if CHECK_BOX_ROWS[0] <= y - start <= CHECK_BOX_ROWS[1] and start > top:
                    found.append(((start + y) // 2, column, ticked))
                start = None
    return sorted(found)


def closed_below(shot, y):
    """Whether nothing of a check box, whole or cut by the screen's edge,
    shows below the row `y`, far enough above the edge that a grid's
    title and first row would show there: a grid that ends at `y` is
    the last."""
    if y + CHECK_GRID_PITCH * 2 - 8 >= WINDOW_H:
        return False
    rgb = shot.convert("RGB")
    return not any(square_row(rgb, x, row)[0] for x in CHECK_BOX_COLUMNS
                   for row in range(max(y + 12, EXPORT_DETAILS_TOP), WINDOW_H))


def near(pixel, colour, tolerance):
    return max(abs(a - b) for a, b in zip(pixel, colour)) <= tolerance


def last_grid(boxes):
    """The boxes of the last grid among EXPORT's check boxes (the channels,
    below the presets offered), read row by row (True where ticked), and
    the row of its last boxes; boxes of one row are within a few pixels of
    each other, the grids apart by their titles."""
    rows = []
    for y, column, ticked in sorted(boxes):
        if rows and y - rows[-1][0] <= 4:
            rows[-1][1][column] = ticked
        else:
            rows.append((y, {column: ticked}))
    grid = []
    for k, (y, row) in enumerate(rows):
        if k and y - rows[k - 1][0] > CHECK_GRID_PITCH + 8:
            grid = []
        grid.append(row)
    return [row[column] for row in grid for column in sorted(row)], rows[-1][0] if rows else None


def channel_mismatch(ticked, unticked, channels):
    """Why the channels an export wrote (their names, from the files) are
    not those EXPORT lists ticked: `ticked`, the panel's channel boxes in
    their order (True where ticked; None where the panel was not read),
    `unticked`, the channels whose box the user cleared as the settings
    keep it. None where they agree."""
    written = sorted(channels)
    if ticked is not None and sum(ticked) != len(written):
        return "EXPORT listed %d channels, %d of them ticked, and the export wrote %d: %s" % (
            len(ticked), sum(ticked), len(written), written)
    cleared = sorted(set(written) & set(unticked))
    if cleared:
        return "the export wrote channels whose box was cleared in EXPORT: %s (of %s)" % (cleared, written)
    return None


def cleared_channels(settings):
    """The channels whose EXPORT box the user cleared, as the program's
    settings (its userSettings.json, read) keep the boxes ticked or cleared
    by hand: pairs of a channel's name and whether it is ticked."""
    states = settings.get("CrucivelObject", {}).get("Fields", {}).get("exportChannelEnablementStates")

    def plain(value):
        while isinstance(value, dict) and "value" in value:
            value = value["value"]
        return value

    def pairs(node):
        if isinstance(node, dict):
            if "first" in node and "second" in node:
                yield plain(node["first"]), plain(node["second"])
            else:
                for child in node.values():
                    yield from pairs(child)
        elif isinstance(node, list):
            for child in node:
                yield from pairs(child)
    return sorted(str(name) for name, ticked in pairs(states) if ticked is False)


def scrolled_by(before, after):
    """How many rows the details moved up between two screens, up to three
    notches of the wheel; None where no shift of them matches (the panel
    changed meanwhile)."""
    import numpy
    # The scroll bar, at the right edge, shows while the details move.
    box = (RIGHT_PANEL_X + 8, EXPORT_DETAILS_TOP, RIGHT_PANEL_X + PANEL_W - 30, WINDOW_H)
    a = numpy.asarray(region(before, box).convert("L"), dtype=numpy.int16)
    b = numpy.asarray(region(after, box).convert("L"), dtype=numpy.int16)
    # A notch's glide may end in the next screen but one.
    scores = [(float(numpy.abs(a[d:] - b[:len(b) - d]).mean()), d) for d in range(WHEEL_NOTCH * 3 + 1)]
    best, shift = min(scores)
    return shift if best < 3.0 else None


def read_exported(path):
    """The size and format of an exported file and whether its pixels are all
    of one colour, read to its last pixel as a
    user's tools read it: PIL, or OpenImageIO for what PIL does not read (a
    TIFF of three 32-bit float samples a pixel, as a normal map is written)."""
    try:
        with Image.open(path) as image:
            image.load()
            extrema = image.getextrema()
            if not isinstance(extrema[0], tuple):
                extrema = (extrema,)
            return image.size, image.format, all(low == high for low, high in extrema)
    except Exception as error:  # noqa: BLE001 - the other decoder decides
        unread = error
    import OpenImageIO as oiio  # noqa: E402 - only for what PIL does not read
    source = oiio.ImageInput.open(path)
    if not source:
        raise ValueError("%s; OpenImageIO: %s" % (unread, oiio.geterror()))
    try:
        spec = source.spec()
        # A strip it cannot read is an error beside pixels returned.
        pixels = source.read_image()
        failure = source.geterror()
        if pixels is None or failure:
            raise ValueError("%s; OpenImageIO: %s" % (unread, failure.splitlines()[0] if failure else "no pixels"))
        name = source.format_name()
        plain = bool((pixels.min(axis=(0, 1)) == pixels.max(axis=(0, 1))).all())
        return (spec.width, spec.height), {"tiff": "TIFF", "png": "PNG", "jpeg": "JPEG"}.get(name, name), plain
    finally:
        source.close()


def export_name(stems):
    """The name the files of one export begin with, "<name>_<channel>", a
    channel of its own each (a channel's name may hold a "_" too); None when
    no such name is common to them."""
    first = stems[0]
    for at in sorted((i for i, c in enumerate(first) if c == "_"), reverse=True):
        prefix = first[:at + 1]
        channels = [stem[len(prefix):] for stem in stems]
        if all(stem.startswith(prefix) for stem in stems) and all(channels) and len(set(channels)) == len(channels):
            return prefix[:-1]
    return None


# The most resident memory the program may hold in a run, in MB (--memory-bound
# for a sanitizer's build, whose shadow memory takes about twice as much).
MEMORY_BOUND = 3000

# How long the memory may stay past its bound after an action.
MEMORY_SETTLE = 30

# A warning the log holds more often than this in one start floods it.
WARNING_REPEATS = 5

# ERROR lines the program writes as it is meant to where no network is:
# Preferences' "Look now" finds no release notes.
OFFLINE_ERRORS = ("[ERROR][AppUtilsReleaseNotes]No changelog",)

SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "AddressSanitizer:DEADLYSIGNAL",
                   "ThreadSanitizer", "terminate called", "Segmentation fault", "Aborted (core dumped)")


class Unable(str):
    """The outcome of an action that met a state where it could not act (a
    box greyed out, no layer in the row it drew): it reached nothing."""


class Finding(Exception):
    """A fault of the program the fuzzer found (not a step it could not take)."""


class LogFinding(Finding):
    """A fault the program's log tells (an ERROR line, a flood of warnings, a
    QML warning) while the program goes on; with --go-on the run notes it
    with its replay line and goes on."""


def qml_lines(text):
    """The QML warnings of the program's output: the log's warnings about a
    QML file and the engine's own "qml:" lines."""
    lines = set(qml_warnings(text))
    for line in text.splitlines():
        if (".qml:" in line and ("WARNING" in line.upper() or "error" in line.lower())) or line.startswith("qml:"):
            lines.add(line)
    return sorted(lines)


# ---------------------------------------------------------------------------
# The actions: each draws its parameters from the generator (always the same
# draws, whatever the program shows) and then plays them.

# How a parameter is set: a click on the track, a drag of the handle, the
# value typed.
SLIDER_WAYS = ("click", "drag", "type")


def draw_answer(rng):
    return rng.choice(ANSWER_CHOICES)


DRAWS = {
    "lab": lambda rng: {"lab": rng.choice(LABS)},
    "import_photograph": lambda rng: {"photo": rng.randrange(PHOTOGRAPH_COUNT + 1), "answer": draw_answer(rng)},
    "drag_filter": lambda rng: {"filter": rng.randrange(len(BUILT_INS)), "row": rng.randrange(4)},
    "drag_starter": lambda rng: {"material": rng.randrange(3), "row": rng.randrange(4)},
    "delete_layer": lambda rng: {"row": rng.randrange(4), "key": rng.random() < 0.5},
    "undo": lambda rng: {"times": rng.randint(1, 3)},
    "redo": lambda rng: {"times": rng.randint(1, 2)},
    "visibility": lambda rng: {"row": rng.randrange(4)},
    "blend": lambda rng: {"row": rng.randrange(4), "mode": rng.randrange(BLEND_MODES)},
    "layer_slider": lambda rng: {"row": rng.randrange(3),
                                 "parameter": rng.randrange(len(PARAMETER_Y) + DEEP_PARAMETERS),
                                 "at": round(rng.random(), 3), "how": rng.choice(SLIDER_WAYS)},
    "tweak_slider": lambda rng: {"parameter": rng.randrange(len(TWEAK_Y)), "at": round(rng.random(), 3),
                                 "how": rng.choice(SLIDER_WAYS)},
    "save_preset": lambda rng: {"name": "Preset %d" % rng.randrange(1000),
                                "material": rng.choice([None, 0, 1, 2]), "answer": draw_answer(rng)},
    "resources_add": lambda rng: {"item": rng.choice(sorted(RESOURCES_ADD_ITEMS)),
                                  "name": "Sub %d" % rng.randrange(1000), "archive": rng.randrange(ARCHIVES)},
    "viewer_setting": lambda rng: {"lab": rng.choice(["Create", "Explore", "here"]),
                                   "control": rng.randrange(VIEWER_CONTROLS),
                                   "photo": rng.randrange(PHOTOGRAPH_COUNT),
                                   "steps": rng.randint(1, 3)},
    "view_2d": lambda rng: {"tool": rng.choice(["2D", "3D & 2D", "3D", "tab", "zoom", "pan", "repeat", "channel"]),
                            "amount": rng.randint(1, 5)},
    "devazir_generate": lambda rng: {"photo": rng.randrange(PHOTOGRAPH_COUNT), "open": rng.random() < 0.5},
    "export": lambda rng: {"lab": rng.choice(["Create", "here"]), "format": rng.randrange(len(EXPORT_FORMAT_ORDER)),
                           "resolution": rng.randrange(len(EXPORT_SIZE_ORDER)), "name": rng.choice(EXPORT_NAMES)},
    "save_stack": lambda rng: {"name": "Fuzz %d" % rng.randrange(1000), "key": rng.random() < 0.5},
    "new_project": lambda rng: {"answer": draw_answer(rng)},
    "open_project": lambda rng: {"project": rng.randrange(3), "answer": draw_answer(rng)},
    "open_saved": lambda rng: {"cell": rng.randrange(6), "answer": draw_answer(rng)},
    "resize": lambda rng: {"width": rng.randint(1024, 1600), "height": rng.randint(640, 900)},
    "quit_restart": lambda rng: {"answer": draw_answer(rng), "open": rng.randrange(6),
                                 "how": rng.choice(["File Quit", "close button"])},
    "reorder": lambda rng: {"row": rng.randrange(4), "to": rng.randrange(4)},
    "filters_search": lambda rng: {"word": rng.choice(sorted(FILTER_SEARCHES))},
    "second_start": lambda rng: {"photo": rng.randrange(PHOTOGRAPH_COUNT + 1)},
    "escape": lambda rng: {},
    "file_item": lambda rng: {"item": rng.choice(sorted(FILE_ITEMS)), "photo": rng.randrange(PHOTOGRAPH_COUNT),
                              "tab": rng.randrange(len(PREFERENCE_TABS)), "answer": draw_answer(rng)},
    "help": lambda rng: {},
    "channel_setting": lambda rng: {"lab": rng.choice(LABS), "channel": rng.randrange(len(CHANNEL_ROW_Y)),
                                    "steps": rng.randint(1, 3)},
    "metadata": lambda rng: {"right": rng.random() < 0.5},
    "metadata_edit": lambda rng: {"field": rng.randrange(2), "word": "fuzzword%d" % rng.randrange(100000)},
    "resources": lambda rng: {"lab": rng.choice(["Create", "Explore", "here"]),
                              "control": rng.choice(sorted(RESOURCES_PLACES)), "steps": rng.randint(1, 3),
                              "word": rng.choice(["Kept", "Fuzz", "Basics", "zz"])},
    "color_filter": lambda rng: {"row": rng.randrange(4)},
    "photographs_as": lambda rng: {"mode": rng.randrange(3), "photo": rng.randrange(PHOTOGRAPH_COUNT),
                                   "usage": rng.randint(1, 3), "answer": draw_answer(rng)},
    "export_setting": lambda rng: {"lab": rng.choice(["Create", "Explore", "here"]),
                                   "control": rng.choice(sorted(EXPORT_PLACES)), "steps": rng.randint(1, 3),
                                   "name": rng.choice(["fuzz", "two words", "x" * 40])},
    "lumarest_mask": lambda rng: {"filter": rng.choice(LUMAREST_FILTERS), "source": (rng.randint(-40, 40),
                                                                                       rng.randint(-40, 40)),
                                  "stroke": [(rng.randint(-60, 60), rng.randint(-60, 60)) for _ in range(2)],
                                  "add": rng.random() < 0.7},
    "preferences_setting": lambda rng: {"setting": rng.choice(sorted(PREFERENCE_SETTINGS)), "steps": rng.randint(1, 2)},
    "welcome_workflow": lambda rng: {"answer": draw_answer(rng), "workflow": rng.randrange(WORKFLOWS),
                                     "name": "Workflow %d" % rng.randrange(1000), "described": rng.random() < 0.5},
    "crash_restart": lambda rng: {},
    "devazir_option": lambda rng: {"option": rng.choice(sorted(DEVAZIR_PLACES)), "colours": rng.randint(1, 10),
                                   "steps": rng.randint(1, 2), "photo": rng.randrange(PHOTOGRAPH_COUNT),
                                   "generate": rng.random() < 0.5},
    "export_preset": lambda rng: {"lab": rng.choice(["Create", "here"]), "op": rng.choice(EXPORT_PRESET_OPS),
                                  "preset": rng.randrange(7), "file": rng.randrange(EXPORT_PRESET_FILES),
                                  "name": "Own preset %d" % rng.randrange(1000),
                                  "resolution": rng.randrange(len(EXPORT_SIZE_ORDER))},
    "pause": lambda rng: {"times": rng.randint(1, 2)},
    "right_click": lambda rng: {"x": rng.randrange(WINDOW_W), "y": rng.randrange(WINDOW_H)},
    "drop": lambda rng: {"file": rng.randrange(PHOTOGRAPH_COUNT + 2),
                         "target": rng.choice(["view", "layers", "colour"]),
                         "answer": draw_answer(rng)},
}
WEIGHTS = {"lab": 8, "import_photograph": 6, "drag_filter": 6, "drag_starter": 4, "delete_layer": 5, "undo": 5,
           "redo": 3, "visibility": 4, "blend": 4, "layer_slider": 7, "tweak_slider": 5, "viewer_setting": 6,
           "view_2d": 5, "devazir_generate": 3, "export": 3, "save_stack": 4, "new_project": 2, "open_project": 2,
           "open_saved": 3, "resize": 2, "quit_restart": 2, "escape": 1, "file_item": 3, "help": 1,
           "channel_setting": 2, "metadata": 1, "resources": 4, "color_filter": 2, "photographs_as": 3,
           "export_setting": 4, "pause": 1, "right_click": 2, "drop": 3, "reorder": 4, "filters_search": 2,
           "second_start": 1,
           "save_preset": 2, "resources_add": 3, "metadata_edit": 1, "export_preset": 4, "lumarest_mask": 3,
           "preferences_setting": 2, "welcome_workflow": 2,
           "crash_restart": 1, "devazir_option": 3}
NAMES = sorted(DRAWS)


def draw(rng):
    name = rng.choices(NAMES, [WEIGHTS[n] for n in NAMES])[0]
    return name, DRAWS[name](rng)


# VIEWER SETTINGS' controls by number, as act_viewer_setting names them.
VIEWER_CONTROL_NAMES = ([name for name, _ in VIEWER_SETTINGS_TOP] + [name for name, _ in VIEWER_SETTINGS_END]
                        + ["Resolution", "scroll"] + [name for name, _ in VIEWER_SETTINGS_MAPS]
                        + [name for name, _, _, _ in VIEWER_SETTINGS_MORE]
                        + [name for name, _ in VIEWER_SETTINGS_PIXELS_ONLY])

# The controls every run must reach at least once, as the actions tell them to
# Run.reach, each with the action that reaches it and the values of its
# parameters that do (any one of each tuple).
LISTED = {
    "CHANNEL SETTINGS": ("channel_setting", {}),
    "METADATA": ("metadata", {}),
    "Help": ("help", {}),
    "File Import photographs": ("file_item", {"item": ("import",)}),
    "File Export log": ("file_item", {"item": ("export_log",)}),
    "File Report a bug": ("file_item", {"item": ("report_bug",)}),
    "File Preferences": ("file_item", {"item": ("preferences",)}),
    "FILTERS Color": ("color_filter", {}),
    "Photographs as": ("photographs_as", {}),
    # A bitmap's layer may leave no photograph's row selected, whose usage
    # box this is.
    "Scan": ("photographs_as", {"mode": (0, 1)}),
    "pause shortcut": ("pause", {}),
    "right click": ("right_click", {}),
    "drop on layers": ("drop", {"target": ("layers",)}),
    "drop on view": ("drop", {"target": ("view",)}),
    # A layer dragged onto the stack goes on top and has a mode; the rows of
    # a photograph's three have none.
    "LAYERS blend": ("blend", {"row": (0,)}),
    "LAYERS reorder": ("reorder", {"row": (0, 1), "to": (1, 2)}),
    "FILTERS search": ("filters_search", {}),
    "second start": ("second_start", {}),
    "close button": ("quit_restart", {"how": ("close button",)}),
    # A stack has no preset: a material opened from the material library.
    "TWEAK save preset": ("save_preset", {"material": (0, 1, 2)}),
    "material library double-click": ("save_preset", {"material": (0, 1, 2)}),
    "RESOURCES new sub-collection": ("resources_add", {"item": ("sub-collection",)}),
    "RESOURCES add files": ("resources_add", {"item": ("add files",)}),
    "RESOURCES link folder": ("resources_add", {"item": ("link folder",)}),
    "RESOURCES removal": ("resources_add", {"item": ("sub-collection", "link folder")}),
    "METADATA edit": ("metadata_edit", {}),
}
LISTED.update({"RESOURCES " + control: ("resources", {"control": (control,)})
               for control in ("search", "grid", "undock", "sort", "direction", "local")})
LISTED.update({"Preferences " + setting: ("preferences_setting", {"setting": (setting,)})
               for setting in PREFERENCE_SETTINGS})
LISTED.update({"crash report dialog": ("crash_restart", {})})
LISTED.update({"COLOR EXTRACTION " + option: ("devazir_option", {"option": (option,)}) for option in DEVAZIR_PLACES})
LISTED.update({"welcome workflow": ("welcome_workflow", {"answer": ("save", "discard")})})
LISTED.update({"LAYERS Clone patch": ("lumarest_mask", {}), "Lumarest mask painted": ("lumarest_mask", {})})
LISTED.update({"EXPORT preset " + op: ("export_preset", {"op": (op,)})
               for op in ("import", "rename", "replace", "delete")})
LISTED.update({"EXPORT Clear finished": ("export_preset", {"op": ("clear",)}),
               "EXPORT collection": ("export_preset", {"op": ("collection",)})})
LISTED.update({"EXPORT " + control: ("export_setting", {"control": (control,)})
               for control in ("target", "name", "format", "resolution", "preset", "folder_button")})
LISTED.update({"VIEWER SETTINGS " + name: ("viewer_setting", {"control": (control,)})
               for control, name in enumerate(VIEWER_CONTROL_NAMES)})


# What a steered draw of these controls does first, without a draw of its
# own (so a seed's later draws stay as they were): the rows of a
# photograph's stack have no blend mode, and Clear finished is greyed out
# until an export has finished since the start.
PREPARED = {"LAYERS blend": {"starter": True}, "EXPORT Clear finished": {"export_first": True}}


def aimed_at(name, params):
    """The listed controls an action drawn with these parameters reaches."""
    return [control for control, (action, values) in sorted(LISTED.items())
            if action == name and all(params.get(key) in allowed for key, allowed in values.items())]


class Draws:
    """The seeded draw of the actions. Until every listed control has been
    drawn for `TRIES` times, a share of the draws goes to one of those drawn
    the fewest times: its action, drawn as always, with the parameters that
    reach it. What steers is the draws alone, never what the program did, so
    `--seed S --actions K` draws the first K actions of the run again."""

    # A draw that reaches its control on most states of the program may meet
    # one where it cannot (a box greyed out): each listed control is drawn
    # for more than once, at other moments.
    TRIES = 2
    STEERED_SHARE = 0.5

    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.drawn = {control: 0 for control in LISTED}

    def least_drawn(self):
        fewest = min(self.drawn.values())
        return [] if fewest >= self.TRIES else sorted(c for c, n in self.drawn.items() if n == fewest)

    def next(self):
        """The next action, its parameters and the listed control it was
        steered to (None for a plain draw)."""
        aim = None
        candidates = self.least_drawn()
        if candidates and self.rng.random() < self.STEERED_SHARE:
            aim = self.rng.choice(candidates)
            name, values = LISTED[aim]
            params = DRAWS[name](self.rng)
            for key, allowed in sorted(values.items()):
                params[key] = self.rng.choice(allowed)
            params.update(PREPARED.get(aim, {}))
        else:
            name, params = draw(self.rng)
        for control in aimed_at(name, params):
            self.drawn[control] += 1
        return name, params, aim


def not_reached(reached):
    """The listed controls a run's actions did not reach."""
    return sorted(control for control in LISTED if not reached.get(control))


# The sequences of past notes, replayed as they were told: each a list of
# actions with their parameters.
CASES = {
    # A saved stack opened, then a new project (and the same with Open
    # project): the new project's stack must not be made from the old one.
    "open_saved_then_new_project": [
        ("import_photograph", {"photo": 1, "answer": "discard"}),
        ("save_stack", {"name": "Opened then new", "key": False}),
        ("open_saved", {"cell": 0, "answer": "discard"}),
        ("new_project", {"answer": "discard"}),
        ("layer_slider", {"row": 0, "parameter": 1, "at": 0.8}),
        ("open_saved", {"cell": 1, "answer": "discard"}),
        ("open_project", {"project": 0, "answer": "discard"}),
        ("lab", {"lab": "Explore"}),
        ("tweak_slider", {"parameter": 0, "at": 0.3}),
        ("quit_restart", {"answer": "discard", "open": 0}),
    ],
    # A saved stack opened from RESOURCES when the starter materials were
    # the collection shown last (a starter material dragged onto the stack)
    # and LAYERS is empty: the library's stacks are shown again, and the one
    # double-clicked opens with its layers.
    "open_saved_after_starter_materials": [
        ("drag_starter", {"material": 1, "row": 0}),
        ("new_project", {"answer": "discard"}),
        ("open_saved", {"cell": 0, "answer": "discard", "must_open": True}),
    ],
    # Delete, undo, then save (from LAYERS and from the question on Quit):
    # the stack opens after the new start with the rows LAYERS showed, their
    # names, blend modes and visibility.
    "delete_undo_save": [
        ("import_photograph", {"photo": 3, "answer": "discard"}),
        ("delete_layer", {"row": 0, "key": False}),
        ("undo", {"times": 1}),
        ("save_stack", {"name": "Deleted then undone", "key": False}),
        ("delete_layer", {"row": 1, "key": True}),
        ("undo", {"times": 1}),
        ("redo", {"times": 1}),
        ("save_stack", {"name": "Deleted again", "key": True}),
        ("new_project", {"answer": "discard"}),
        ("import_photograph", {"photo": 2, "answer": "discard"}),
        ("delete_layer", {"row": 0, "key": True}),
        ("undo", {"times": 1}),
        ("drag_starter", {"material": 0, "row": 0}),
        ("blend", {"row": 0, "mode": 2}),
        ("visibility", {"row": 2}),
        ("save_stack", {"name": "Kept over a start", "key": True}),
        ("visibility", {"row": 1}),
        ("quit_restart", {"answer": "save", "open": 0}),
    ],
    # The same layers saved under a second name: the library keeps one stack
    # for one content, whose entry takes the second name and its file; every
    # stack file written is one the library lists.
    "same_stack_saved_twice": [
        ("import_photograph", {"photo": 2, "answer": "discard"}),
        ("save_stack", {"name": "First name", "key": False}),
        ("delete_layer", {"row": 1, "key": True}),
        ("undo", {"times": 1}),
        ("save_stack", {"name": "Second name", "key": True, "renamed": True}),
        ("quit_restart", {"answer": "discard", "open": 0}),
    ],
    # Colour variations of the saved stack from a photograph's colours: the
    # results' thumbnails are rendered on worker threads. And the stack saved
    # at the start hands LAYERS its document without a null on the way.
    "colour_variations": [
        ("devazir_generate", {"photo": 4, "open": False}),
        ("check_log", {"repeats": 1, "absent": ["Cannot create children for a parent that is in a different thread",
                                                "tried to set a tree with a null asset reference"]}),
    ],
    # Photographs imported onto a photograph's stack (the one saved at the
    # start is open): each goes under Image to Material, without a flood of
    # warnings or an ERROR.
    "second_photograph_onto_a_stack": [
        ("count_rows", {"rows": 3}),
        ("import_photograph", {"photo": 1, "answer": "discard"}),
        ("count_rows", {"rows": 4}),
        ("check_log", {"repeats": 1}),
        ("import_photograph", {"photo": 3, "answer": "discard"}),
        ("count_rows", {"rows": 5}),
        ("check_log", {"repeats": 1}),
    ],
    # VIEWER SETTINGS opened in Create, on a new project's empty stack and on
    # a photograph's, each control used.
    "viewer_settings_in_create": [
        ("viewer_setting", {"lab": "Create", "control": 0, "steps": 1}),
        ("viewer_setting", {"lab": "Create", "control": len(VIEWER_SETTINGS_TOP) + len(VIEWER_SETTINGS_END),
                            "steps": 2}),
        ("import_photograph", {"photo": 3, "answer": "discard"}),
    ] + [("viewer_setting", {"lab": "Create", "control": k, "steps": 1})
         for k in range(len(VIEWER_SETTINGS_TOP) + len(VIEWER_SETTINGS_END) + 2)] + [
        ("lab", {"lab": "Explore"}),
        ("viewer_setting", {"lab": "Explore", "control": 1, "steps": 1}),
        ("lab", {"lab": "Create"}),
        ("viewer_setting", {"lab": "Create", "control": 3, "steps": 1}),
    ],
    # Each panel and control a user reaches at least once: the File menu's
    # items, Help, CHANNEL SETTINGS, METADATA, RESOURCES' controls, FILTERS'
    # Color category, "Photographs as" and a photograph's usage, EXPORT's
    # settings, every control of VIEWER SETTINGS, the pause key, right
    # clicks and files dropped from another program: at the end every
    # control a run must reach has been reached.
    "every_control": [
        ("file_item", {"item": "preferences", "photo": 0, "tab": 2, "answer": "discard"}),
        ("file_item", {"item": "export_log", "photo": 0, "tab": 0, "answer": "discard"}),
        ("file_item", {"item": "report_bug", "photo": 0, "tab": 0, "answer": "discard"}),
        ("file_item", {"item": "import", "photo": 1, "tab": 0, "answer": "discard"}),
        ("help", {}),
        ("channel_setting", {"lab": "Create", "channel": 2, "steps": 1}),
        ("metadata", {"right": True}),
        ("metadata_edit", {"field": 0, "word": "fuzzauthor"}),
        ("metadata_edit", {"field": 1, "word": "fuzztag, second"}),
        ("drop", {"file": 2, "target": "view", "answer": "discard"}),
        ("drop", {"file": PHOTOGRAPH_COUNT + 1, "target": "layers", "answer": "discard"}),
        ("drop", {"file": 4, "target": "colour", "answer": "discard"}),
        ("drop", {"file": PHOTOGRAPH_COUNT + 1, "target": "colour", "answer": "discard"}),
    ] + [("resources", {"lab": "Create", "control": control, "steps": 2, "word": "Kept"})
         for control in sorted(RESOURCES_PLACES)] + [
        ("color_filter", {"row": 0}),
        ("drag_starter", {"material": 0, "row": 0}),
        ("blend", {"row": 0, "mode": 2}),
        ("reorder", {"row": 0, "to": 1}),
        ("filters_search", {"word": "Normal"}),
        ("filters_search", {"word": "zzq"}),
        ("second_start", {"photo": 1}),
        ("save_preset", {"name": "Preset of a starter", "material": 1, "answer": "discard"}),
    ] + [("resources_add", {"item": item, "name": "Sub of every control", "archive": 0})
         for item in sorted(RESOURCES_ADD_ITEMS)] + [
        ("photographs_as", {"mode": 1, "photo": 3, "usage": 1, "answer": "discard"}),
    ] + [("export_setting", {"lab": "Create", "control": control, "steps": 1, "name": "two words"})
         for control in sorted(EXPORT_PLACES)] + [
    ] + [("export_preset", {"lab": "Create", "op": op, "preset": 1, "file": 2 if op == "replace" else 1,
                            "name": "A preset of mine"})
         for op in ("import", "rename", "replace", "delete", "collection", "clear")] + [
        ("lumarest_mask", {"filter": 1, "source": (10, -20), "stroke": [(-30, 10), (40, 30)], "add": True}),
    ] + [("preferences_setting", {"setting": setting, "steps": 1}) for setting in sorted(PREFERENCE_SETTINGS)] + [
    ] + [("devazir_option", {"option": option, "colours": 2, "steps": 1, "photo": 2, "generate": option == "hue"})
         for option in sorted(DEVAZIR_PLACES)] + [
    ] + [("viewer_setting", {"lab": "Create", "control": control, "steps": 1, "photo": control % 3})
         for control in range(VIEWER_CONTROLS)] + [
        ("pause", {"times": 2}),
        ("right_click", {"x": 1400, "y": 200}),
        ("right_click", {"x": 800, "y": 400}),
        ("quit_restart", {"answer": "save", "open": 0}),
        ("crash_restart", {}),
        ("welcome_workflow", {"answer": "discard", "workflow": 1, "name": "Workflow of every control",
                              "described": True}),
        ("quit_restart", {"answer": "discard", "open": 0, "how": "close button"}),
        ("check_reached", {}),
    ],
    # The windows and dialogs of a run, each opened and closed: Preferences,
    # the Export log, the bug report, the image file dialog, Help, RESOURCES
    # undocked; then photographs imported and a starter material on the
    # stack, the 3D view's Field of view moved in Explore and in Create
    # (gl_gate_audit_test plays it with the OpenGL gate's audit).
    "windows_and_dialogs": [
        ("file_item", {"item": "preferences", "photo": 0, "tab": 2, "answer": "discard"}),
        ("file_item", {"item": "export_log", "photo": 0, "tab": 0, "answer": "discard"}),
        ("file_item", {"item": "report_bug", "photo": 0, "tab": 0, "answer": "discard"}),
        ("file_item", {"item": "import", "photo": 1, "tab": 0, "answer": "discard"}),
        ("help", {}),
        ("resources", {"lab": "Create", "control": "undock", "steps": 1, "word": ""}),
        ("drag_starter", {"material": 0, "row": 0}),
        ("viewer_setting", {"lab": "Explore", "control": 25, "steps": 2, "photo": 0}),
        ("file_item", {"item": "preferences", "photo": 0, "tab": 1, "answer": "discard"}),
        ("viewer_setting", {"lab": "Create", "control": 25, "steps": 2, "photo": 1}),
        ("resources", {"lab": "Create", "control": "undock", "steps": 1, "word": ""}),
        ("quit_restart", {"answer": "discard", "open": 0}),
    ],
    # A text file dropped on Explore's view, which no collection takes; then
    # files dropped while the collection RESOURCES shows is one that takes
    # none ("Local folders"), RESOURCES open, then closed: each time the
    # window says why nothing was added, and logs no warning.
    "drop_on_view_outside_own_collections": [
        ("lab", {"lab": "Explore"}),
        ("drop", {"file": PHOTOGRAPH_COUNT, "target": "view", "answer": "discard", "told": True}),
        ("resources", {"lab": "Explore", "control": "local", "steps": 1, "word": ""}),
        ("drop", {"file": 1, "target": "view", "answer": "discard", "told": True}),
        ("viewer_setting", {"lab": "Explore", "control": 7, "steps": 1, "photo": 0}),
        ("drop", {"file": 1, "target": "view", "answer": "discard", "told": True}),
    ],
    # Preferences over the empty stack's 2D view, whose page has the colour
    # of the dialog's body.
    "preferences_over_an_empty_view": [
        ("new_project", {"answer": "discard"}),
        ("view_2d", {"amount": 1, "tool": "2D"}),
        ("file_item", {"item": "preferences", "tab": 1, "answer": "cancel", "photo": 0}),
        ("file_item", {"item": "preferences", "tab": 3, "answer": "cancel", "photo": 0}),
    ],
    # A box's list opened while the view renders: every click opens it.
    # EXPORT's target set to the collection, whose line about its materials
    # pushes every box below it down: each is still found and its list
    # opens (seed 8675309 took them for closed where they stood before).
    "export_boxes_below_a_collection_target": [
        ("export_setting", {"lab": "Create", "control": "target", "steps": 1, "name": "fuzz"}),
        ("export_setting", {"lab": "here", "control": "format", "steps": 1, "name": "fuzz"}),
        ("export_setting", {"lab": "here", "control": "name", "steps": 1, "name": "two words"}),
        ("export_setting", {"lab": "here", "control": "resolution", "steps": 2, "name": "fuzz"}),
        ("export_setting", {"lab": "here", "control": "preset", "steps": 1, "name": "fuzz"}),
        ("export", {"lab": "here", "format": 1, "resolution": 0, "name": "two words"}),
    ],
    # The program stopped in the middle of an action for longer than any
    # bound of the run: the window that does not answer is the finding
    # (EXPECTED_FINDINGS), on a quiet machine as on a crowded one.
    "program_stopped": [
        ("stop_program", {"seconds": 75}),
    ],
    # An undo and a redo made in Explore, then in Create: the other lab's
    # views show the stack's state (an import undone, a parameter undone).
    "undo_in_another_lab": [
        ("import_photograph", {"photo": 0, "answer": "discard"}),
        ("import_photograph", {"photo": 3, "answer": "discard"}),
        ("lab", {"lab": "Explore"}),
        ("undo", {"times": 1}),
        ("redo", {"times": 1}),
        ("layer_slider", {"row": 0, "parameter": 1, "at": 0.0, "how": "click"}),
        ("lab", {"lab": "Explore"}),
        ("undo", {"times": 1}),
    ],
    # A portrait and a landscape photograph alone in their stacks export at
    # their aspect; a block-compressed DDS is refused in words.
    "photographs_not_square": [
        ("new_project", {"answer": "discard"}),
        ("import_photograph", {"photo": PHOTOGRAPH_COUNT - 2, "answer": "discard"}),
        ("export", {"lab": "Create", "format": 0, "resolution": 1, "name": "door"}),
        ("export", {"lab": "Create", "format": 1, "resolution": 2, "name": "door"}),
        ("new_project", {"answer": "discard"}),
        ("import_photograph", {"photo": PHOTOGRAPH_COUNT - 1, "answer": "discard"}),
        ("export", {"lab": "Create", "format": 0, "resolution": 0, "name": "grate"}),
        ("import_photograph", {"photo": PHOTOGRAPH_COUNT, "answer": "discard"}),
    ],
    "combo_click_under_load": [
        ("import_photograph", {"photo": 4, "answer": "discard"}),
        ("resolution_under_load", {"tries": 6}),
        ("drag_filter", {"filter": 0, "row": 0}),
        ("resolution_under_load", {"tries": 6}),
        ("import_photograph", {"photo": 0, "answer": "discard"}),
        ("resolution_under_load", {"tries": 4}),
    ],
}


# FILTERS' search, which narrows the category shown: a word and the category
# holding a filter whose name holds it (None: no name holds it).
FILTER_SEARCHES = {"Normal": "Material", "lumarest": "Photograph", "zzq": None}


# The cases whose run must end in a finding, with a text the finding holds.
EXPECTED_FINDINGS = {"program_stopped": "the File menu did not show"}


# The colour of COLOR EXTRACTION's message, in its panel.
COLOUR_WARNING = (0xe0, 0xa3, 0x3d)


def colour_warning_pixels(shot):
    pixels = region(shot, (RIGHT_PANEL_X, HEADER_H, WINDOW_W, WINDOW_H)).convert("RGB").getdata()
    return sum(1 for pixel in pixels if all(abs(c - w) <= 24 for c, w in zip(pixel, COLOUR_WARNING)))


# LAYERS shows this many rows whole, whatever the stack holds below them.
ROWS_SHOWN = 5

# A row of LAYERS as the user reads it: its visibility switch, its name and
# the blend mode it tells are the pixels that stand out of its stage colour
# (the name and the switch of a hidden layer are grey, not light).
ROW_LETTERS_CONTRAST = 40
# The stack's name in its field at the bottom of LAYERS: its dark letters.
NAME_LETTERS_DARK = 200
# A text cursor in the name field is a column of dark pixels taller than
# any letter of a name.
CURSOR_HEIGHT = 15
# Two readings of one row differ in the edges of their letters alone, on
# another stage colour.
ROW_READING_SLACK = 0.1


def row_box(k):
    return (RIGHT_PANEL_X + 14, LAYER_ROW_Y[k] - 12, RIGHT_PANEL_X + PANEL_W - 24, LAYER_ROW_Y[k] + 12)


def pixels_where(shot, box, test):
    """The pixels of the box, relative to its corner, whose colour passes the test."""
    rgb = region(shot, box).convert("RGB")
    width = rgb.size[0]
    return frozenset((i % width, i // width) for i, pixel in enumerate(rgb.getdata()) if test(pixel))


def row_letters(shot, box):
    """The pixels of a row that stand out of its background, its most common
    colour."""
    background = max(region(shot, box).convert("RGB").getcolors(1 << 16))[1]
    return pixels_where(shot, box, lambda pixel: max(abs(a - b) for a, b in zip(pixel, background))
                        > ROW_LETTERS_CONTRAST)


def name_letters(shot, box):
    """The dark letters of a text field, without a text cursor's column."""
    dark = pixels_where(shot, box, lambda pixel: max(pixel) < NAME_LETTERS_DARK)
    columns = {}
    for x, _ in dark:
        columns[x] = columns.get(x, 0) + 1
    return frozenset((x, y) for x, y in dark if columns[x] < CURSOR_HEIGHT)


def readings_alike(a, b, slack=ROW_READING_SLACK, least=6):
    return len(a ^ b) <= max(least, slack * len(a | b))


def stacks_read_alike(before, after):
    """Whether two readings of LAYERS show the same rows: as many, each with
    the same name, blend mode and visibility."""
    return len(before["rows"]) == len(after["rows"]) and all(
        readings_alike(a, b) for a, b in zip(before["rows"], after["rows"]))


def stack_layers(path):
    """How many layers the saved stack's file holds, as LAYERS shows them: a
    blend of two (a node with more than one child) is no row of its own,
    LAYERS tells it on the upper layer's row."""
    with open(path, encoding="utf-8") as handle:
        nodes = json.load(handle)["CrucivelObject"]["Fields"]["nodes"]["value"]
    return sum(1 for node in nodes if len(node["Fields"].get("childrenIds", {}).get("value", [])) < 2)


FRAME = re.compile(r"^(?P<file>[^(\s]+)\((?P<symbol>[^+)]*)\+0x(?P<offset>[0-9a-f]+)\) ?\[0x[0-9a-f]+\]$")


def crash_reports(home, artefacts):
    """The crash capture's reports in the home, copied to the artefacts, with
    the frames of the program's own code (named by file and offset only)
    resolved to functions and lines."""
    texts = []
    for number, path in enumerate(sorted(glob.glob(os.path.join(data_folder(home), "Crashpad", "*.dmp")))):
        shutil.copy(path, os.path.join(artefacts, "crash_%d.dmp" % number))
        with open(path, encoding="utf-8", errors="replace") as handle:
            lines = handle.read().splitlines()
        resolved = []
        for line in lines:
            frame = FRAME.match(line)
            if frame and not frame.group("symbol") and os.path.isfile(frame.group("file")):
                where = subprocess.run(["addr2line", "-f", "-C", "-i", "-e", frame.group("file"),
                                        "0x" + frame.group("offset")],
                                       capture_output=True, text=True, check=False).stdout.split("\n")
                line += "  " + " / ".join(x for x in where if x)
            resolved.append(line)
        texts.append("\n".join(resolved))
    return texts


EXPORT_PRESET_SOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "content",
                                     "export_presets")


def own_export_presets(program, folder):
    """Export presets of the user's own, which EXPORT imports: the program's
    default ones under another name, label and file identity, cooked with
    the cooker beside the program (a copy of a default archive is that
    preset again, which the program keeps once)."""
    os.makedirs(folder)
    cooker = os.path.join(os.path.dirname(os.path.abspath(program)), "cruccooker")
    environment = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    archives = []
    for number, source in enumerate(sorted(glob.glob(os.path.join(EXPORT_PRESET_SOURCES, "*.vgr")))):
        stem = os.path.splitext(os.path.basename(source))[0]
        name = "fuzz_preset_%d" % number
        with open(source, encoding="utf-8") as handle:
            text = handle.read().replace('v="%s"' % stem, 'v="%s"' % name)
        text = re.sub(r'<fileUID v="\{[^}]*\}"/>', '<fileUID v="{5e1d7a30-0000-4000-8000-0000000f%04d}"/>' % number,
                      text, count=1)
        text = re.sub(r'(<category v="Export"/><label v=")[^"]*', r"\g<1>Fuzz preset %d" % number, text, count=1)
        written = os.path.join(folder, name + ".vgr")
        with open(written, "w", encoding="utf-8") as handle:
            handle.write(text)
        archive = os.path.join(folder, name + ".vgrar")
        subprocess.run([cooker, written, name, archive], env=environment, capture_output=True, check=True,
                       timeout=300)
        archives.append(archive)
    return archives[:EXPORT_PRESET_FILES]


def make_photograph(source, path, size):
    """A photograph of that size cut from the middle of another, scaled to
    cover it."""
    with Image.open(source) as image:
        image = image.convert("RGB")
        scale = max(size[0] / image.width, size[1] / image.height)
        image = image.resize((max(size[0], round(image.width * scale)), max(size[1], round(image.height * scale))),
                             Image.LANCZOS)
        left, top = (image.width - size[0]) // 2, (image.height - size[1]) // 2
        image.crop((left, top, left + size[0], top + size[1])).save(path)
    return path


def make_block_compressed(source, path):
    """The photograph as a DXT1 DDS written by ImageMagick, or None where
    ImageMagick is not installed."""
    if not shutil.which("convert"):
        return None
    subprocess.run(["convert", source, "-define", "dds:compression=dxt1", path], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
    with open(path, "rb") as handle:
        header = handle.read(88)
    if header[:4] != b"DDS " or header[84:88] != b"DXT1":
        raise Failure("ImageMagick wrote no DXT1 DDS at %s" % path)
    return path


# The actions that leave the stack's layers as they were.
KEEP_THE_STACK = {"lab", "export", "view_2d", "viewer_setting", "check_log", "check_reached", "count_rows", "pause",
                  "resize", "escape", "help", "export_setting"}


class Run:
    """One run of the program on a private home and display."""

    def __init__(self, program, artefacts, seed, keep_screens):
        self.program = program
        self.artefacts = artefacts
        self.seed = seed
        self.keep_screens = keep_screens
        self.display = Display()
        # Under the run's own folder: a finding keeps them to look at.
        self.home = os.path.join(artefacts, "home")
        self.scratch = os.path.join(artefacts, "exports")
        for folder in (self.home, self.scratch):
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
        self.keep_home = False
        # Whether the 3D view draws at the settings' detail whatever its
        # frames take (the comparing tests' frame budget): a run whose views
        # are compared after an undo or a redo sets it before its start.
        self.fixed_detail = False
        self.pictures = os.path.join(self.home, "Pictures")
        os.makedirs(self.pictures)
        self.photographs = []
        for path in PHOTOGRAPHS:
            copy = os.path.join(self.pictures, os.path.basename(path))
            shutil.copy(path, copy)
            self.photographs.append(copy)
        for name, source, size in MADE_PHOTOGRAPHS:
            self.photographs.append(make_photograph(PHOTOGRAPHS[source], os.path.join(self.pictures, name), size))
        # None where ImageMagick is not installed: its import is then not made.
        self.refused_photograph = make_block_compressed(PHOTOGRAPHS[REFUSED_PHOTOGRAPH[1]],
                                                        os.path.join(self.pictures, REFUSED_PHOTOGRAPH[0]))
        # The aspects (width, height) an export of a stack known to hold one
        # photograph alone may keep (its own, and the square where the window
        # said it fits it to one); None where it is not known.
        self.material_aspect = None
        install_synthetic_weights(self.home)
        # Material archives of the user's own, which RESOURCES' Add files
        # takes (it adds archives and folders of them, no photograph): copies
        # of the program's starter materials.
        self.archives = []
        self.added_archives = set()
        starters = os.path.join(os.path.dirname(os.path.abspath(program)), "Resources", "assets", "Materials")
        os.makedirs(os.path.join(self.home, "Archives"))
        for path in sorted(glob.glob(os.path.join(starters, "*", "*.vgrar")))[:ARCHIVES]:
            copy = os.path.join(self.home, "Archives", "own_" + os.path.basename(path))
            shutil.copy(path, copy)
            self.archives.append(copy)
        self.preset_files = own_export_presets(program, os.path.join(self.home, "Presets"))
        self.driver = Driver(self.display, artefacts)
        self.app = None
        self.window = None
        self.starts = 0
        self.log_seen = 0
        self.qml_seen = set()
        self.action_log = open(os.path.join(artefacts, "actions.log"), "a")
        self.index = -1
        self.exports = 0
        self.program_logs = []
        self.panel_outcome = ""
        # The controls the actions reached, and how often (told at the end).
        self.reached = {}
        self.errors_seen = 0
        self.repeats_told = set()
        self.strict_files = False
        self.dialog_outcome = ""
        self.stopper = None
        self.peak_memory = 0
        self.memory_bound = MEMORY_BOUND
        # The picture of the window's red message an action met, if any.
        self.red_message = ""

    def note(self, text):
        line = "%s seed %s action %d: %s" % (time.strftime("%H:%M:%S"), self.seed, self.index, text)
        self.action_log.write(line + "\n")
        self.action_log.flush()

    def close(self):
        if self.stopper:
            self.stopper.cancel()
            if self.app and self.app.process.poll() is None:
                os.kill(self.app.process.pid, signal.SIGCONT)
        try:
            if self.app:
                self.app.kill()
        finally:
            self.display.close()
            self.action_log.close()
            if not self.keep_home:
                shutil.rmtree(self.home, ignore_errors=True)
                shutil.rmtree(self.scratch, ignore_errors=True)

    # -- the program ------------------------------------------------------

    def environment(self):
        # The sanitizer's options come from the fuzzer's own environment. The
        # view keeps the program's own frame budget, whose freezes it looks
        # for, but where the run compares the views' pictures: there it takes
        # the comparing tests' budget, which no frame reaches.
        budget = PICTURE_FRAME_BUDGET if self.fixed_detail else REAL_FRAME_BUDGET
        return dict(budget, SORBEX_CRUCIVEL_SKIP_CHECK_FOR_UPDATES="1")

    def start(self, after_crash=False):
        self.starts += 1
        path = os.path.join(self.artefacts, "program_%02d.log" % self.starts)
        self.program_logs.append(path)
        if self.app is not None:
            x11driver.count_in_load(self.app.process.pid)
        self.app = Program(self.program, self.display, self.home, path, environment=self.environment())
        x11driver.leave_out_of_load(self.app.process.pid)
        self.log_seen = 0
        self.qml_seen = set()
        self.errors_seen = 0
        self.repeats_told = set()
        if after_crash:
            self.close_crash_dialog()
        self.window = self.driver.find_window("Sorbex Crucivel", 60)
        self.check_alive("starting")
        if self.window is None:
            raise Finding("the main window did not show")
        self.driver.focus(self.window)
        if self.starts == 1:
            wait_for_view(self.driver, self.app, "the 3D view did not start")
        # Later starts keep the viewer settings of the actions before (a
        # background shown behind the sphere hides the rim the first start's
        # check looks for): the screen standing still below says enough.
        shot = self.driver.screenshot()
        if self.welcome_shown(shot):
            new_project(self.driver, "Fuzz %d" % self.starts)
            self.driver.wait_for(lambda: not self.welcome_shown(self.driver.screenshot()), 20)
        wait_for_still(self.driver, self.driver.screenshot(), timeout=120)
        self.check_program("the start")

    def welcome_shown(self, shot):
        return welcome_shown(shot)

    def crash_dumps(self):
        return sorted(glob.glob(os.path.join(data_folder(self.home), "Crashpad", "*.dmp")))

    def close_crash_dialog(self):
        """The start after an abnormal end offers its crash report in its
        dialog; closed without sending, the report is gone."""
        dialog = self.driver.find_window(BUG_REPORT_TITLE, 60)
        self.check_alive("the start after an abnormal end")
        if dialog is None:
            raise Finding("the start after an abnormal end showed no crash report dialog")
        self.reach("crash report dialog")
        if self.keep_screens:
            self.driver.screenshot("crash_report_dialog_%d" % self.index)
        self.driver.focus(dialog)
        self.driver.key("Escape")
        if not self.driver.wait_for(lambda: self.driver.find_window(BUG_REPORT_TITLE, 0.1) is None, 10):
            geometry = self.driver.geometry(dialog)
            self.driver.screenshot("crash_dialog_%d" % self.index)
            raise Finding("the crash report dialog (%dx%d) did not close on Escape" % (
                geometry["WIDTH"], geometry["HEIGHT"]))
        if not self.driver.wait_for(lambda: not self.crash_dumps(), 10):
            raise Finding("the crash report was closed without sending and stays for the next start: %s" %
                          self.crash_dumps())

    def lab(self):
        """The lab the log names last (Create before any change)."""
        found = re.findall(r'to lab "([A-Za-z]+)"', self.app.text())
        return found[-1] if found else "Create"

    # -- checks -------------------------------------------------------------

    def check_alive(self, what):
        code = self.app.process.poll()
        if code is not None:
            raise Finding("the program ended (%s) during %s" % (code, what))

    def check_program(self, what):
        """The checks after every action."""
        self.check_alive(what)
        trouble = self.window_answers()
        if trouble and self.close_dialog():
            # A file dialog left open holds the main window's input: the
            # fuzzer's own leftover, not the program's fault.
            self.note("  a file dialog was still open")
            trouble = self.window_answers()
        if trouble and preferences_shown(self.shot()):
            # So does the Preferences dialog, which every action closes that
            # opens it (seeds 72843 and 83957 left it open under a popup of
            # its own and took the File menu it hid for one that did not
            # show).
            self.note("  the Preferences dialog was still open")
            self.driver.click(*PREFERENCES_CLOSE)
            self.driver.wait_for(lambda: not preferences_shown(self.shot()), 5)
            trouble = self.window_answers()
        if trouble:
            self.check_alive(what)
            stacks = self.app.write_stacks(os.path.join(self.artefacts, "stacks.txt"))
            raise Finding("%s after %s; the main thread:\n%s" % (trouble, what, stacks))
        self.check_output(what)
        self.check_memory(what)

    def resident_mb(self):
        try:
            with open("/proc/%d/status" % self.app.process.pid) as handle:
                return next(int(line.split()[1]) for line in handle if line.startswith("VmRSS:")) // 1024
        except (OSError, StopIteration):
            return None

    def check_memory(self, what):
        """The program's resident memory, noted after every action: past
        MEMORY_BOUND (a session's memory levels off once its caches are warm,
        far below it) it is a finding once it stays there. A render the
        action started may still hold its buffers: the program is given
        MEMORY_SETTLE seconds to hand them back."""
        held = self.resident_mb()
        if held is None:
            return
        self.peak_memory = max(self.peak_memory, held)
        self.note("  memory %d MB" % held)
        if held > self.memory_bound:
            began = time.time()
            if self.driver.wait_for(lambda: (self.resident_mb() or 0) <= self.memory_bound, MEMORY_SETTLE, 1):
                self.note("  memory back to %d MB after %.0f s" % (self.resident_mb() or 0, time.time() - began))
                return
            held = self.resident_mb() or held
            raise Finding("the program holds %d MB after %s, more than %d MB, and still %.0f s later" % (
                held, what, self.memory_bound, time.time() - began))

    def menu_open(self, shot=None):
        """The File menu shows: its white body over the left panel."""
        shot = shot or self.shot()
        return all(min(region(shot, box).convert("RGB").resize((1, 1)).getpixel((0, 0))) > 225
                   for box in (FILE_MENU_BODY, FILE_MENU_OVER_BAR))

    def close_menu(self, timeout, bound=None):
        """Escape, or a click on the top bar's empty middle when Escape did
        not close it; whether the menu closed."""
        if not self.menu_open():
            return True
        self.driver.key("Escape")
        if self.driver.wait_for(lambda: not self.menu_open(), 0.9, 0.1):
            return True
        self.driver.click(*TOP_BAR_GAP)
        return bool(self.driver.wait_for(lambda: not self.menu_open(), timeout, 0.1, bound))

    def window_answers(self):
        """Empty when the File menu, clicked, shows and closes again within
        the bound; else what it did not do."""
        began = time.time()
        waited = lambda: "%.0f s (a load of %.1f threads a processor)" % (  # noqa: E731
            time.time() - began, x11driver.machine_load())
        if not self.close_menu(ANSWER_TIMEOUT, answer_bound):
            return "a File menu left open did not close within %s" % waited()
        began = time.time()
        self.driver.click(*FILE_MENU)
        if not self.driver.wait_for(self.menu_open, ANSWER_TIMEOUT, 0.1, answer_bound):
            return "the File menu did not show within %s" % waited()
        began = time.time()
        if not self.close_menu(ANSWER_TIMEOUT, answer_bound):
            return "the File menu did not close within %s" % waited()
        return ""

    def check_output(self, what):
        text = self.app.text()
        new = text[self.log_seen:]
        for mark in SANITIZER_MARKS:
            if mark in new:
                at = new.find(mark)
                raise Finding("%s after %s:\n%s" % (mark, what, new[max(0, at - 200):at + 3000]))
        warnings = [line for line in qml_lines(text) if line not in self.qml_seen]
        # Each told once.
        self.qml_seen.update(warnings)
        if warnings:
            raise LogFinding("new QML warnings after %s:\n%s" % (what, "\n".join(warnings[:20])))
        self.log_seen = max(0, len(text) - 200)
        lines = text.splitlines()
        errors = [line for line in lines if line.startswith("[ERROR]") and line not in OFFLINE_ERRORS]
        if len(errors) > self.errors_seen:
            new_errors, self.errors_seen = errors[self.errors_seen:], len(errors)
            raise LogFinding("ERROR lines in the log after %s:\n%s" % (what, "\n".join(new_errors[:10])))
        counts = {}
        for line in lines:
            if line.startswith("[WARNING]"):
                # The same warning about another number or address is the
                # same warning.
                key = re.sub(r"0x[0-9a-fA-F]+|\d+", "#", line)
                counts[key] = counts.get(key, 0) + 1
        repeated = sorted("%d x %s" % (count, key) for key, count in counts.items()
                          if count > WARNING_REPEATS and key not in self.repeats_told)
        if repeated:
            self.repeats_told.update(key for key, count in counts.items() if count > WARNING_REPEATS)
            raise LogFinding("warnings repeated more than %d times in the log after %s:\n%s" % (
                WARNING_REPEATS, what, "\n".join(repeated[:10])))

    def saved_files(self):
        """The files the saves of every start answered with (a stack whose
        layers match a stack saved before is answered with that one's)."""
        files = set()
        for path in self.program_logs:
            with open(path, encoding="utf-8", errors="replace") as handle:
                files.update(re.findall(r'saveTree\(\): the tree .*? is saved as AssetReference;id=[^;]*;'
                                        r'info=\[TreeAsset;name="[^"]*";file="file://([^"]+)"', handle.read()))
        return files

    def told_already_saved(self):
        """The names whose save the program answered with a stack that held
        the same layers, each with the name the library keeps them under."""
        told = {}
        for path in self.program_logs:
            with open(path, encoding="utf-8", errors="replace") as handle:
                for asked, kept in re.findall(r'saveTree\(\): the layers of (.*?) are those of the saved stack '
                                              r'(.*?), which the library keeps', handle.read()):
                    told[asked] = kept
        return told

    def check_saved_stacks(self):
        """Every stack a save answered with is in the library and its file
        reads; the first of the library opens in Create with its layers.
        A file written beside them that the library does not list (the same
        layers saved under another name) is noted; where `self.strict_files`
        asks for every file, the program must have said which stack of the
        library holds those layers, and that one must be listed."""
        stacks = saved_stacks(self.home)
        answered = self.saved_files()
        told = self.told_already_saved()
        listed = 0
        self.note("saved stacks: %s" % [os.path.basename(s) for s in stacks])
        for stack in stacks:
            with open(stack, encoding="utf-8") as handle:
                try:
                    json.load(handle)
                except ValueError as error:
                    raise Finding("the saved stack %s does not read: %s" % (stack, error))
            if in_library(self.home, self.artefacts, stack):
                listed += 1
                continue
            stem = re.sub(r"_\d{3}$", "", os.path.splitext(os.path.basename(stack))[0])
            asked = [name for name in told if re.sub(r'[\x00-\x1f"<>|:*?\\/]', "x", name) == stem]
            if stack in answered or (self.strict_files and not asked):
                raise Finding("the saved stack %s is in no collection of the library" % stack)
            if asked:
                kept = [s for s in stacks if os.path.splitext(os.path.basename(s))[0] ==
                        re.sub(r'[\x00-\x1f"<>|:*?\\/]', "x", told[asked[0]])]
                if not kept or not in_library(self.home, self.artefacts, kept[0]):
                    raise Finding("the program said the layers of %s are kept as %s, which the library does not "
                                  "list" % (asked[0], told[asked[0]]))
            self.note("  %s is in no collection: its layers are those of a stack saved before" % stack)
        if listed:
            # The first cell, whose place is known at every count of cells.
            outcome = self.open_saved({"cell": 0, "answer": "discard"}, must_open=True)
            if outcome == "opened":
                self.check_mesh_shown()

    def check_mesh_shown(self):
        """The 3D view, alone, shows the opened stack on its mesh: across the
        middle row of the view between the panels its pixels are not of one
        colour (an empty view or one the render never reached is flat there,
        a background colour's gradient runs from top to bottom)."""
        shot = self.shot()
        if channel_box(shot) is not None:
            self.note("  the 2D view shows: the 3D view's mesh is not checked")
            return
        unseen = mesh_unseen_because(self.viewer_settings())
        if unseen:
            self.note("  the 3D view's mesh is not checked: %s" % unseen)
            return
        row = (BAR_W + PANEL_W + 5, VIEW_CENTRE[1], RIGHT_PANEL_X - 5, VIEW_CENTRE[1] + 1)

        def spread():
            levels = [sum(pixel) // 3 for pixel in region(self.shot(), row).convert("RGB").getdata()]
            return max(levels) - min(levels)
        if not self.driver.wait_for(lambda: spread() >= MESH_SPREAD, 30):
            self.driver.screenshot("no_mesh_%d" % self.index)
            raise Finding("after a new start the 3D view shows no mesh: its middle row is of one colour (levels "
                          "within %d)" % spread())
        self.note("  the 3D view shows its mesh")

    def viewer_settings(self):
        """The settings the program saved last, or none where it saved none
        (the defaults)."""
        try:
            with open(os.path.join(data_folder(self.home), "userSettings.json"), encoding="utf-8") as handle:
                return json.load(handle)
        except FileNotFoundError:
            return {}

    def read_stack(self, shot):
        """What LAYERS shows of the open stack, read off the screen: each
        row's light pixels and the name field's letters; None when no row
        or a list longer than it shows whole, or no name field, shows."""
        rows = self.layer_rows(shot)
        places = self.bottom_places(shot)
        if not rows or rows >= ROWS_SHOWN or places is None:
            return None
        name = name_letters(shot, (RIGHT_PANEL_X + 14, places[-1] - 10, RIGHT_PANEL_X + 200, places[-1] + 10))
        return {"rows": [row_letters(shot, row_box(k)) for k in range(rows)], "name": name}

    def check_stack_kept(self, before):
        """After a new start, the stack that LAYERS showed before it is found
        in the library by its name (the cells' stacks opened in turn until
        the name field shows that name) and shows its rows as they were:
        their names, blend modes and visibility."""
        listed = [stack for stack in saved_stacks(self.home) if in_library(self.home, self.artefacts, stack)]
        named = 0
        for cell in range(min(len(listed), LIBRARY_CELLS_SHOWN)):
            if cell and self.open_saved({"cell": cell, "answer": "discard"}) != "opened":
                continue
            now = self.read_stack(self.settle(4))
            # One text in one field is drawn the same to the pixel.
            if now is None or not readings_alike(now["name"], before["name"], 0, 2):
                continue
            named += 1
            alike = self.driver.wait_for(lambda: (lambda read: read and stacks_read_alike(before, read))(
                self.read_stack(self.shot())), 20)
            if alike:
                self.note("  the stack of cell %d shows its %d rows as before the new start" % (
                    cell, len(before["rows"])))
                return
        if named:
            self.driver.screenshot("stack_not_kept_%d" % self.index)
            raise Finding("after a new start the stack LAYERS showed before (%d rows) opens with other rows: "
                          "their names, blend modes or visibility changed" % len(before["rows"]))
        self.note("  no cell of the library opened a stack of the name LAYERS showed before the new start")

    # -- helpers of the actions ------------------------------------------

    def shot(self):
        shot = self.driver.screenshot()
        if not self.red_message and message_shown(shot, ERROR_MESSAGE_COLOUR):
            # An error the window tells the user; the action's log line
            # names the picture that shows it.
            self.red_message = "red_message_%d" % self.index
            self.driver.keep(shot, self.red_message)
        return shot

    def settle(self, seconds, boxes=PANELS):
        """The screen once its panels (or the `boxes` given) have stopped
        changing, or after that many seconds: the fuzzer does not wait for
        renders to end (the next action may come while one runs), only for
        the panels to stand."""
        end = time.time() + seconds
        previous = self.shot()
        while time.time() < end:
            time.sleep(0.2)
            current = self.shot()
            if all(difference_share(region(previous, box), region(current, box), 8) < 0.001 for box in boxes):
                return current
            previous = current
        return previous

    def close_dialog(self):
        """Closes the image file dialog if it is open: Escape, then its
        Cancel button. Whether one was open."""
        dialog = self.driver.find_window(IMAGE_DIALOG_TITLE, 0.1)
        if not dialog:
            return False
        closed = lambda: self.driver.find_window(IMAGE_DIALOG_TITLE, 0.1) is None  # noqa: E731
        self.driver.focus(dialog)
        self.driver.key("Escape")
        if not self.driver.wait_for(closed, 0.9, 0.1):
            geometry = self.driver.geometry(dialog)
            self.driver.click(geometry["X"] + geometry["WIDTH"] - 55, geometry["Y"] + geometry["HEIGHT"] - 24)
            self.driver.wait_for(closed, 3, 0.1)
        self.driver.keyboard_window = self.window
        return True

    def answer_questions(self, answer):
        """Answers the question about unsaved work if it shows, closes a file
        dialog or another window left open; what was answered."""
        done = []
        if self.close_dialog():
            done.append("dialog closed")
        done += self.close_other_windows()
        shot = self.shot()
        if question_shown(shot):
            shot = wait_for_still(self.driver, shot, QUESTION_BOX)
            self.driver.click(*ANSWERS[answer])
            wait_for_change(self.driver, shot, QUESTION_BOX, share=0.2)
            done.append("question answered " + answer)
        if self.welcome_shown(self.shot()) and answer == "cancel":
            # Cancel keeps the current project: the project list opened from
            # the File menu stays for another choice, and Escape closes it
            # (one shown at the start, with no project yet, does not close).
            self.driver.key("Escape")
            if self.driver.wait_for(lambda: not self.welcome_shown(self.driver.screenshot()), 5):
                done.append("welcome screen closed")
                return done
        if self.welcome_shown(self.shot()):
            new_project(self.driver, "Fuzz %d-%d" % (self.starts, self.index))
            self.driver.wait_for(lambda: not self.welcome_shown(self.driver.screenshot()), 20)
            done.append("welcome screen: new project")
        return done

    def goto_lab(self, name):
        if name == "here" or self.lab() == name:
            return
        count = self.app.text().count('to lab "%s"' % name)
        self.driver.click(*LAB_TABS[name])
        self.driver.wait_for(lambda: self.app.text().count('to lab "%s"' % name) > count, 10)
        # The line is logged as the lab changes, before the window draws the
        # lab: on a loaded machine the lab before stays on the screen a
        # while, still, with its own first right panel pressed where the new
        # lab's is, and a panel read off it is that lab's (seeds 3303 and
        # 3737 took a number box of LAYERS and of COLOR EXTRACTION for a
        # text field of METADATA).
        if not self.driver.wait_for(lambda: tab_selected(self.shot(), name), 10):
            raise Finding("the window did not show the %s lab after changing to it" % name)
        self.settle(4)

    def open_panel(self, name, panels, button):
        """Opens the side panel of that name in the current lab: its bar
        button looks pressed while it is open."""
        lab = self.lab()
        if name not in panels[lab]:
            return False
        place = button(panels[lab].index(name))
        shot = self.shot()
        if button_pressed(shot, place):
            return True
        if not bar_button_enabled(shot, place):
            # Greyed out (TWEAK without a material to tweak): a click does
            # nothing.
            self.panel_outcome = "%s is greyed out" % name
            return False
        self.panel_outcome = "%s did not open" % name
        for attempt in range(2):
            self.driver.click(*place)
            self.driver.wait_for(lambda: button_pressed(self.shot(), place), 3)
            # The button under the pointer looks pressed as well: it is told
            # once the pointer has left it. A click the window took while it
            # still changed labs may have opened nothing.
            self.driver.xdotool("mousemove", "--sync", *TOP_BAR_GAP)
            if self.driver.wait_for(lambda: button_pressed(self.settle(2), place), 3):
                return True
            self.note("  %s did not open on click %d" % (name, attempt + 1))
        return False

    def open_right(self, name):
        return self.open_panel(name, RIGHT_PANELS, right_button)

    def open_left(self, name):
        return self.open_panel(name, LEFT_PANELS, left_button)

    def layers(self):
        self.goto_lab("Create")
        return self.open_right("LAYERS")

    def select_row(self, row):
        self.driver.click(LAYER_ROW_X, LAYER_ROW_Y[row])
        self.settle(2)

    def reach(self, control):
        self.reached[control] = self.reached.get(control, 0) + 1

    def look(self, condition, seconds=1.5):
        """The condition's result within a few seconds, unscaled: for what
        shows at once or not at all (a greyed-out button's state)."""
        end = time.time() + seconds
        while True:
            result = condition()
            if result or time.time() >= end:
                return result
            time.sleep(0.1)

    def layers_to_top(self):
        """LAYERS' list scrolled to its first row by the mouse wheel."""
        self.driver.click(LAYER_ROW_X, LAYER_ROW_Y[1], button=4, repeat=12)

    def layers_scroll(self, shot):
        """Whether LAYERS' list, scrolled to its top, shows its scroll bar's
        handle beside its first row: it holds more rows than it shows."""
        rgb = shot.convert("RGB")
        x = RIGHT_PANEL_X + PANEL_W - 16
        return any(min(rgb.getpixel((x, y))) > 120 for y in range(LAYER_ROW_Y[0] - 8, LAYER_ROW_Y[0] + 9, 4))

    def layer_rows(self, shot):
        """How many rows LAYERS lists: each down to the last has a stage's
        colour."""
        rgb = shot.convert("RGB")
        rows = 0
        while rows < len(LAYER_ROW_Y) and any(
                max(abs(a - b) for a, b in zip(rgb.getpixel((RIGHT_PANEL_X + PANEL_W - 40, LAYER_ROW_Y[rows])),
                                               colour)) <= 6 for colour in STAGE_COLOURS):
            rows += 1
        return rows

    def blend_place(self, shot):
        """The blend box's centre: the first light row of boxes below the
        list (the box and Delete share it)."""
        runs = [r for r in light_rows(shot, BOXES_X, LAYER_ROW_Y[0] - 17, HEADER_H + 640) if r[1] - r[0] >= 30]
        return (BLEND_BOX[0], (runs[0][0] + runs[0][1]) // 2) if runs else None

    def bottom_places(self, shot):
        """The centres' heights of the "Photographs as" box and of the stack's
        name field (and Save beside it), the panel's last light rows; they
        move up when the empty stack's hint shows below them."""
        runs = [r for r in light_rows(shot, BOTTOM_BOXES_X, HEADER_H + 500, WINDOW_H - 2) if r[1] - r[0] >= 30]
        if len(runs) < 2:
            return None
        return tuple((run[0] + run[1]) // 2 for run in runs[-3:])

    def export_shift(self, shot):
        """How far down EXPORT's controls below its Target box stand: a line
        about the target (a collection's count of materials) pushes them
        down. Told by the folder field, the second light box of the panel."""
        boxes = [r for r in light_rows(shot, EXPORT_BOXES_X, HEADER_H + 60, WINDOW_H - 2) if r[1] - r[0] >= 20]
        if len(boxes) < 2:
            return None
        return (boxes[1][0] + boxes[1][1]) // 2 - EXPORT_FOLDER[1]

    def export_place(self, control, shot):
        """The centre of EXPORT's control where the panel shows it now."""
        x, y = EXPORT_PLACES[control]
        if control == "target":
            return x, y
        shift = self.export_shift(shot)
        if shift is None:
            raise Failure("EXPORT's folder field is not on the screen")
        return x, y + shift

    def other_windows(self):
        """The program's visible top-level windows other than the main one."""
        found = self.driver.xdotool("search", "--onlyvisible", "--name", ".").split()
        return [w for w in found if w != self.window]

    def click_for_window(self, place, missing):
        """Clicks a control that opens a window of its own and closes what
        shows; the finding `missing` where no window shows."""
        self.driver.click(*place)
        if not self.driver.wait_for(self.other_windows, 3):
            raise Finding(missing)
        self.settle(2)
        return "; ".join(self.close_other_windows())

    def close_other_windows(self):
        """Closes every other window the program shows (a dialog, an undocked
        panel): Escape, then a window manager's close. What was closed."""
        closed = []
        for window in self.other_windows():
            name = self.driver.xdotool("getwindowname", window)
            self.driver.focus(window)
            self.driver.key("Escape")
            gone = lambda: window not in self.other_windows()  # noqa: E731
            if not self.look(gone):
                self.driver.close_window(window)
                self.look(gone, 5)
            self.driver.keyboard_window = self.window
            self.driver.focus(self.window)
            closed.append("closed %s%s" % (name, "" if gone() else " (it stays open)"))
        return closed

    def choose_file(self, button, path, title=IMAGE_DIALOG_TITLE, before=None, several=False):
        """A click that opens the image file dialog, the path typed and taken
        with Return; False when no dialog opened or it did not take the file
        (it is then closed). The field's completion list may take a Return
        (opening the folder and emptying the field): the path is typed again.
        The end-to-end tests' own helper waits as long as the dialog takes to
        stand still; a fuzzer bounds every wait."""
        before = before or self.shot()
        if callable(button):
            button()
        elif button is not None:
            self.driver.click(*button)
        # The program's first file dialog takes long to open (it loads the
        # dialog's module and reads the folder): seconds under load.
        dialog = self.driver.find_window(title, 30)
        self.dialog_outcome = "no file dialog"
        if dialog is None:
            return False
        self.dialog_outcome = "the file dialog did not take the file"
        # No window manager keeps the dialog above the window it belongs to:
        # once a second start's hand-over has raised the main window, the
        # dialogs it opens later may show under it.
        self.driver.xdotool("windowraise", dialog)
        self.driver.focus(dialog)
        geometry = self.driver.geometry(dialog)
        box = (geometry["X"], geometry["Y"], geometry["X"] + geometry["WIDTH"], geometry["Y"] + geometry["HEIGHT"])
        # Painted: keys typed before it shows may go nowhere.
        self.driver.wait_for(lambda: difference_share(region(before, box), region(self.shot(), box), 8) > 0.05, 30)
        closed = lambda: self.driver.find_window(title, 0.1) is None  # noqa: E731
        taken = False
        # The file name field, above the file type's box at the bottom; a
        # click there closes a completion list left open by a try before.
        name_field = (geometry["X"] + geometry["WIDTH"] // 2, geometry["Y"] + geometry["HEIGHT"] - 58)
        for attempt in range(3):
            if attempt and closed():
                taken = True
                break
            self.driver.click(*name_field)
            self.driver.key("ctrl+a")
            # A name in quotes, as a dialog that takes `several` files reads
            # its names, matches no completion: the import's dialog opens in
            # the photographs' folder, where the completion list of a whole
            # path takes the first Return and empties the field. Another
            # dialog gets the name as it is, then in quotes.
            quoted = (attempt == 0) == several
            self.driver.type('"%s"' % path if quoted else path)
            # Return once the name and its completion list stand (or after a
            # bounded wait: a caret may blink in them).
            try:
                wait_for_still(self.driver, self.shot(), box, timeout=2)
            except Failure:
                pass
            self.driver.key("Return")
            if self.driver.wait_for(closed, 3, 0.1):
                taken = True
                break
            # The Return went to the completion list, which takes the name it
            # shows; the next one opens the file. A dialog that closed late
            # took the first: a Return now would go to the main window, whose
            # focused Import button opens the dialog again.
            if closed():
                taken = True
                break
            self.driver.key("Return")
            if self.driver.wait_for(closed, 3, 0.1):
                taken = True
                break
        self.driver.keyboard_window = self.window
        if not taken:
            self.driver.screenshot("dialog_not_taken_%d" % self.index)
            self.answer_questions("discard")
        return taken

    def file_menu(self, item):
        self.close_menu(5)
        self.driver.click(*FILE_MENU)
        if not self.driver.wait_for(self.menu_open, 5, 0.1):
            return False
        self.driver.click(*item)
        # The window an item opens may cover where the menu was.
        self.driver.wait_for(lambda: not self.menu_open() or self.other_windows(), 5, 0.1)
        return True

    # -- the actions --------------------------------------------------------

    def act_lab(self, p):
        self.goto_lab(p["lab"])

    def act_import_photograph(self, p):
        if not self.layers():
            return "LAYERS did not open"
        refused = p["photo"] >= len(self.photographs)
        if refused and not self.refused_photograph:
            return Unable("no block-compressed photograph to import (ImageMagick is not installed)")
        path = self.refused_photograph if refused else self.photographs[p["photo"]]
        rows = self.layer_rows(self.settle(2))
        if not self.choose_file(IMPORT_BUTTON, path, several=True):
            return self.dialog_outcome
        answered = self.answer_questions(p["answer"])
        if refused:
            return self.check_refused(path, rows, answered)
        # A material of a fixed aspect takes a photograph of another fitted
        # to it, and the window says so in a message.
        told = self.look(lambda: message_shown(self.shot()), 3)
        if rows == 0 and self.layer_rows(self.settle(8)) > 0:
            with Image.open(path) as image:
                size = image.size
            self.material_aspect = [size] + ([(1, 1)] if told else [])
            return "alone in a new stack: %dx%d%s" % (size + (", told fitted to a square" if told else "",))

    def check_refused(self, path, rows, answered):
        """A file the readers refuse inserts no layer and the window says
        so in its red message."""
        if "question answered cancel" in answered:
            return "the import was cancelled"
        bound = REFUSAL_TIMEOUT * x11driver.stretch_for_load(x11driver.machine_load())
        told = self.look(lambda: self.red_message or message_shown(self.shot(), ERROR_MESSAGE_COLOUR), bound)
        after = self.settle(8)
        now = self.layer_rows(after)
        if now > rows and rows < ROWS_SHOWN - 1:
            self.driver.keep(after, "refused_inserted_%d" % self.index)
            raise Finding("%s, which the readers refuse, was taken as a layer: LAYERS lists %d rows, %d before "
                          "(refused_inserted_%d.png)" % (os.path.basename(path), now, rows, self.index))
        if not told:
            self.driver.keep(after, "refused_untold_%d" % self.index)
            raise Finding("%s, which the readers refuse, was imported with no red message within %.0f s "
                          "(refused_untold_%d.png)" % (os.path.basename(path), bound, self.index))
        return "refused with a red message"

    def act_check_log(self, p):
        """The log of this start so far: no ERROR, no warning more than
        `p["repeats"]` times, and none of the texts of `p["absent"]`."""
        lines = self.app.text().splitlines()
        absent = [line for line in lines for text in p.get("absent", []) if text in line]
        if absent:
            raise Finding("the log holds:\n" + "\n".join(absent[:10]))
        errors = [line for line in lines if line.startswith("[ERROR]") and line not in OFFLINE_ERRORS]
        if errors:
            raise Finding("%d ERROR lines in the log, the first: %s" % (len(errors), errors[0]))
        seen = {}
        for line in lines:
            if line.startswith("[WARNING]"):
                seen[line] = seen.get(line, 0) + 1
        repeated = ["%d x %s" % (count, line) for line, count in seen.items() if count > p["repeats"]]
        if repeated:
            raise Finding("warnings repeated in the log:\n" + "\n".join(repeated[:10]))
        return "%d warning lines, none more than %d times" % (sum(seen.values()), p["repeats"])

    def act_check_reached(self, p):
        """Every control a run must reach has been reached."""
        missed = not_reached(self.reached)
        if missed:
            raise Finding("not reached: %s" % ", ".join(missed))
        return "every listed control reached"

    def act_count_rows(self, p):
        """LAYERS lists `p["rows"]` rows: each row down to that one has a
        stage's colour, the one below it none."""
        if not self.layers():
            raise Finding("LAYERS did not open")
        rgb = self.settle(8).convert("RGB")

        def stage(row):
            if row >= len(LAYER_ROW_Y):
                return False
            pixel = rgb.getpixel((RIGHT_PANEL_X + PANEL_W - 40, LAYER_ROW_Y[row]))
            return any(max(abs(a - b) for a, b in zip(pixel, colour)) <= 6 for colour in STAGE_COLOURS)
        rows = 0
        while stage(rows):
            rows += 1
        if rows != p["rows"]:
            raise Finding("LAYERS lists %d rows, not %d" % (rows, p["rows"]))
        return "%d rows" % rows

    def act_drag_filter(self, p):
        if not self.layers():
            return "LAYERS did not open"
        if not self.open_left("FILTERS"):
            return "FILTERS did not open"
        name, category, (column, row) = BUILT_INS[p["filter"]]
        self.driver.click(*CATEGORY[category])
        self.settle(2)
        wait_for_still(self.driver, self.shot(), FILTERS_BOX)
        drag(self.driver, GRID_CELL(column, row), (LAYER_ROW_X, LAYER_ROW_Y[p["row"]]))
        self.settle(8)
        return name

    def act_drag_starter(self, p):
        if not self.layers():
            return "LAYERS did not open"
        if not self.open_left("RESOURCES"):
            return "RESOURCES did not open"
        self.driver.click(*STARTER_COLLECTION)
        self.settle(4)
        start = (LIBRARY_FIRST[0] + LIBRARY_STEP * p["material"], LIBRARY_FIRST[1])
        drag(self.driver, start, (LAYER_ROW_X, LAYER_ROW_Y[p["row"]]))
        self.settle(8)

    def act_delete_layer(self, p):
        if not self.layers():
            return "LAYERS did not open"
        self.select_row(p["row"])
        if p["key"]:
            self.driver.key("Delete")
        else:
            self.driver.click(*DELETE_BUTTON)
        self.settle(2)

    def act_undo(self, p):
        return self.undo_or_redo(p["times"], "ctrl+z", ("ctrl+shift+z", "ctrl+z"), "an undo")

    def act_redo(self, p):
        return self.undo_or_redo(p["times"], "ctrl+shift+z", ("ctrl+z", "ctrl+shift+z"), "a redo")

    def views_wait(self, expected, bound):
        """The views' verdict (views_verdict) once they show the expected
        picture, or at the bound, with the last picture."""
        start, frames = time.time(), []
        while True:
            now = time.time() - start
            frames.append((now, region(self.shot(), VIEWS_BOX)))
            # Each picture is compared as it comes: those older than the
            # stillness looked back on are no longer needed.
            frames = [frame for frame in frames if frame[0] >= now - VIEWS_STILL - 0.5]
            verdict = views_verdict(expected, frames)
            if verdict == "shown" or (expected is None and verdict) or now >= bound:
                return verdict, frames[-1][1]
            time.sleep(0.2)

    def undo_or_redo(self, times, key, back, what):
        """The keys pressed `times`; where they changed what the views of
        this lab show (so that one of them took, and the stack can go back
        and forth by `back`: a redo then an undo after an undo), the views
        of another lab show the stack's state: they stand on a picture, and
        the stack taken forth and back there brings them to it again. A
        lab's views left on a state the stack has left are told by the
        picture they come to once the stack is back."""
        lab = self.lab()
        bound = VIEWS_BOUND * x11driver.stretch_for_load(x11driver.machine_load())
        standing, before = self.views_wait(None, bound) if lab in VIEW_LABS else (None, None)
        for _ in range(times):
            self.driver.key(key)
        self.settle(2)
        if standing is None:
            return "the views of %s are not watched: %s" % (
                lab, "they kept changing" if before else "it has none")
        if not self.look(lambda: not views_alike(region(self.shot(), VIEWS_BOX), before),
                         VIEWS_CHANGE * x11driver.stretch_for_load(x11driver.machine_load())):
            return "the views of %s did not change" % lab
        other = "Explore" if lab == "Create" else "Create"
        # Counted before the picture the views stand on is taken: a step of
        # detail told while they came to stand (its frame drawn after the
        # count) would otherwise pass for none.
        detail = detail_changes(self.app.text())
        self.goto_lab(other)
        self.driver.xdotool("mousemove", "--sync", *TOP_BAR_GAP)
        standing, shown = self.views_wait(None, bound)
        if standing is None:
            return "the views of %s did not stand still within %.0f s" % (other, bound)
        panels = self.settle(4)
        channel = channel_label(panels)
        for name in back:
            self.driver.key(name)
            self.settle(2)
        verdict, seen = self.views_wait(shown, bound)
        if verdict == "shown":
            return "the views of %s show the state after %s in %s" % (other, what, lab)
        now = self.settle(4)
        if any(difference_share(region(panels, box), region(now, box), 8) >= 0.001 for box in PANELS):
            return "the panels of %s changed: the stack did not come back" % other
        if verdict is None:
            return "the views of %s kept changing for %.0f s" % (other, bound)
        # A step that changes the material's channels (a photograph's usage)
        # gives the 2D view's channel box another list, which starts again
        # at its first channel: another channel's picture is no other state
        # (seed 7120302 showed the normal map where a grey one stood).
        # The 3D view fits its detail (tessellation, samples, shadow maps,
        # pixels) to how long its frames take, from each change of the stack
        # on: on a crowded machine the stack's state comes back at another
        # detail than it stood at (seed 7120303, a coarser sphere), and a
        # step told may reach the log after the picture it changed. Only a
        # view at a fixed detail (fixed_detail), or one that has told no step
        # since the program started, is compared.
        if not self.fixed_detail and (detail or detail_changes(self.app.text())):
            return "the 3D view of %s fits its detail to its frames' time in this run: its pictures are not " \
                "compared" % other
        if not labels_alike(channel, channel_label(now)):
            return "the 2D view of %s shows another channel once the stack is back: its pictures are not compared" % (
                other)
        self.driver.keep(shown, "views_before_%d" % self.index)
        self.driver.keep(now, "views_after_%d" % self.index)
        raise Finding("after %s in %s the views of %s stood on a picture (views_before_%d.png) that the stack's "
                      "state does not show: taken forth and back there, it shows another one (views_after_%d.png)"
                      % (what, lab, other, self.index, self.index))

    def act_visibility(self, p):
        if not self.layers():
            return "LAYERS did not open"
        self.driver.click(VISIBILITY_X, LAYER_ROW_Y[p["row"]])
        self.settle(2)

    def act_blend(self, p):
        if p.get("starter"):
            # A material dragged onto the stack goes on top with a mode.
            prepared = self.act_drag_starter({"material": 0, "row": 0})
            if prepared:
                return prepared
        if not self.layers():
            return "LAYERS did not open"
        rows = self.layer_rows(self.settle(2))
        if p["row"] >= rows:
            return "no layer in row %d (%d rows)" % (p["row"], rows)
        self.select_row(p["row"])
        closed = self.shot()
        place = self.blend_place(closed)
        if place is None:
            return "no blend box below the list"
        if not dark_text(closed, (RIGHT_PANEL_X + 62, place[1] - 10, RIGHT_PANEL_X + 180, place[1] + 10)):
            return Unable("the blend box is empty: that layer has no blend mode")
        self.reach("LAYERS blend")
        self.driver.click(*place)
        below = (RIGHT_PANEL_X + 10, place[1] + 16, RIGHT_PANEL_X + PANEL_W - 10, place[1] + 120)
        above = (RIGHT_PANEL_X + 10, place[1] - 200, RIGHT_PANEL_X + PANEL_W - 10, place[1] - 16)
        opened = self.driver.wait_for(lambda: (lambda shot: difference_share(region(shot, below), region(closed, below), 8) > 0.05
                                               or difference_share(region(shot, above), region(closed, above), 8) > 0.05)(
            self.shot()), 5)
        if not opened:
            raise Finding("the blend box of row %d shows a mode but its list did not open" % p["row"])
        # The list opens at the layer's own mode: Up to its first entry,
        # which the list keeps at its top, then down to the mode drawn, so
        # that every mode is reached whatever the layer had.
        for _ in range(BLEND_MODES):
            self.driver.key("Up")
        for _ in range(p["mode"]):
            self.driver.key("Down")
        self.driver.key("Return")
        self.settle(2)

    def act_resolution_under_load(self, p):
        """The Resolution box of VIEWER SETTINGS clicked while the view
        renders: every click opens its list (a click lost is a finding), and
        each choice renders the view again for the next click to meet."""
        self.goto_lab("Create")
        if not self.open_left("VIEWER SETTINGS"):
            return "VIEWER SETTINGS did not open"
        below = (120, RESOLUTION_CHOICE[1] + 16, 360, RESOLUTION_CHOICE[1] + 160)
        for attempt in range(p["tries"]):
            closed = self.shot()
            self.driver.click(*RESOLUTION_CHOICE)
            if wait_for_change(self.driver, closed, below, share=0.05, timeout=10) is None:
                raise Finding("click %d on the Resolution box while the view renders opened no list" % attempt)
            self.driver.key("Up" if attempt % 2 == 0 else "Down")
            self.driver.key("Return")
            self.check_program("resolution choice %d" % attempt)
        return "%d clicks, each opened the list" % p["tries"]

    def set_slider(self, y, p):
        """The slider of the parameter row at `y` set to `p["at"]` of its
        range as `p["how"]` says: a click on its track, a drag of its handle
        from the track's start, or the value typed into its field. A row
        without a slider (fewer parameters, a panel that shows none) is told."""
        if not slider_shown(self.shot(), y):
            return Unable("no parameter in the row at %d" % y)
        x = int(SLIDER_X[0] + (SLIDER_X[1] - SLIDER_X[0]) * p["at"])
        how = p.get("how", "click")
        if how == "drag":
            self.driver.click(SLIDER_X[0], y)
            drag(self.driver, (SLIDER_X[0], y), (x, y), steps=8)
        elif how == "type":
            self.driver.click(VALUE_FIELD_X, y, repeat=3)
            self.driver.key("ctrl+a")
            self.driver.type("%.3f" % p["at"])
            self.driver.key("Return")
        else:
            self.driver.click(x, y)
        self.settle(2)
        return how

    def parameter_rows(self, shot):
        """The heights of the parameters' rows LAYERS shows: their value
        fields' digits are light."""
        rgb = region(shot, (RIGHT_PANEL_X + 225, PARAMETER_Y[0] - 15, RIGHT_PANEL_X + 290,
                            PARAMETERS_BOTTOM)).convert("RGB")
        light = [any(min(rgb.getpixel((x, y))) > 150 for x in range(0, rgb.width, 2)) for y in range(rgb.height)]
        runs, start = [], None
        for y, lit in enumerate(light + [False]):
            if lit and start is None:
                start = y
            elif not lit and start is not None:
                # The digits of one line may leave a blank row between them.
                if runs and start - runs[-1][1] < 8:
                    runs[-1] = (runs[-1][0], y)
                else:
                    runs.append((start, y))
                start = None
        return [PARAMETER_Y[0] - 15 + (top + bottom) // 2 for top, bottom in runs]

    def act_layer_slider(self, p):
        if not self.layers():
            return "LAYERS did not open"
        self.select_row(p["row"])
        if p["parameter"] < len(PARAMETER_Y):
            return self.set_slider(PARAMETER_Y[p["parameter"]], p)
        # Below the seventh: a row the list shows, else the list scrolled by
        # the wheel over the parameters' names (a slider under the pointer
        # keeps its value) and its last row set, the list scrolled back.
        before = self.settle(2)
        rows = self.parameter_rows(before)
        wheel = (RIGHT_PANEL_X + 40, PARAMETER_Y[3])
        if p["parameter"] < len(rows):
            outcome = self.set_slider(rows[p["parameter"]], p)
        else:
            listed = (RIGHT_PANEL_X + 10, PARAMETER_Y[0] - 15, RIGHT_PANEL_X + PANEL_W - 10, PARAMETERS_BOTTOM)
            self.driver.click(*wheel, button=5, repeat=p["parameter"] - len(rows) + 1)
            scrolled = self.settle(4)
            rows = self.parameter_rows(scrolled)
            if difference_share(region(scrolled, listed), region(before, listed), 8) < 0.01 or not rows:
                return Unable("the layer has %d parameters, the list does not scroll" % len(rows))
            outcome = self.set_slider(rows[-1], p)
        if not isinstance(outcome, Unable):
            self.reach("LAYERS parameter below the seventh")
        self.driver.click(*wheel, button=4, repeat=20)
        self.settle(2)
        return outcome

    def library_holds(self, text):
        """Whether a JSON file of the program's data (the library's database
        and its assets' files) holds the text, as a save writes it."""
        for root, _, names in os.walk(data_folder(self.home)):
            for name in names:
                if name.endswith(".json"):
                    try:
                        with open(os.path.join(root, name), encoding="utf-8", errors="replace") as handle:
                            if text in handle.read():
                                return True
                    except OSError:
                        continue
        return False

    def library_cells(self, shot):
        """How many of RESOURCES' first cells show a material's picture."""
        count = 0
        for k in range(LIBRARY_CELLS_SHOWN):
            cell = LIBRARY_CELL(k)
            picture = (cell[0] - 38, cell[1] - 38, cell[0] + 38, cell[1] + 38)
            colours = region(shot, picture).convert("RGB").getcolors(4096)
            if colours is not None and len(colours) < 3:
                break
            count += 1
        return count

    def popup_shown(self, before):
        """A popup over the window: the top bar dimmed, and the middle of
        the window changed or holding the accent of the popup's focused
        field and button (its body may have the colour of a dark 3D view
        behind it: seed 72843's view of a stretched mesh)."""
        shot = self.shot()
        if difference_share(region(shot, TOP_BAR), region(before, TOP_BAR), 8) <= 0.5:
            return False
        return (difference_share(region(shot, POPUP_MIDDLE), region(before, POPUP_MIDDLE), 8) > 0.3
                or colour_pixels(shot, POPUP_MIDDLE, ACCENT_COLOUR, 8)
                >= colour_pixels(before, POPUP_MIDDLE, ACCENT_COLOUR, 8) + POPUP_ACCENT_PIXELS)

    def name_in_popup(self, opener, name, what):
        """A click that opens a popup asking for a name, the name typed into
        its field (focused as it opens) and taken with Return: the popup
        closes, and the library's files hold the name once it is saved.
        False when no popup opened."""
        before = self.shot()
        opener()
        if not self.driver.wait_for(lambda: self.popup_shown(before), 5):
            return False
        self.driver.type(name)
        self.driver.key("Return")
        if not self.driver.wait_for(lambda: not self.popup_shown(before), 5):
            self.driver.screenshot("popup_stays_%d" % self.index)
            raise Finding("the popup of %s stayed open after the name %r and Return" % (what, name))
        # The library saves its changes within seconds of them.
        if not self.driver.wait_for(lambda: self.library_holds(name), 20, 0.5):
            raise Finding("%s named %r: no file of the library holds the name" % (what, name))
        return True

    def act_save_preset(self, p):
        """TWEAK's "Save as preset" with a name: the library keeps it. A
        stack has no preset: a starter material is opened first, with a
        double click in the material library under the view."""
        self.goto_lab("Explore")
        if p.get("material") is not None and self.open_left("RESOURCES"):
            self.driver.click(*STARTER_COLLECTION)
            self.settle(4)
            self.driver.click(LIBRARY_FIRST[0] + LIBRARY_STEP * p["material"], LIBRARY_FIRST[1], repeat=2)
            self.settle(4)
            # Unsaved work on the stack asks first.
            self.answer_questions(p.get("answer", "discard"))
            # TWEAK stays greyed out until the material has loaded.
            self.driver.wait_for(lambda: bar_button_enabled(self.shot(), right_button(0)), 20)
            self.settle(4)
        if not self.open_right("TWEAK"):
            return Unable(self.panel_outcome)
        shot = self.settle(2)
        if not glyph_enabled(shot, SAVE_PRESET_BUTTON):
            return Unable("Save as preset is greyed out")
        if p.get("material") is not None:
            self.reach("material library double-click")
        if not self.name_in_popup(lambda: self.driver.click(*SAVE_PRESET_BUTTON), p["name"], "Save preset"):
            raise Finding("Save as preset, enabled, opened no popup for the name")
        self.reach("TWEAK save preset")
        self.settle(2)
        return "saved %s" % p["name"]

    def menu_item_enabled(self, shot, place):
        box = region(shot, (place[0] - 30, place[1] - 8, place[0] + 100, place[1] + 8)).convert("RGB")
        return sum(1 for pixel in box.getdata() if min(pixel) > MENU_TEXT_LIGHT) >= 5

    def selected_collection(self, shot):
        """The middle of the collection tree's selected row, or None."""
        rgb = shot.convert("RGB")
        rows = [y for y in range(TREE_TOP, TREE_BOTTOM)
                if max(abs(a - b) for a, b in zip(rgb.getpixel((TREE_SELECTION_X, y)), SELECTION_COLOUR)) <= 6]
        return (TREE_X, (rows[0] + rows[-1]) // 2) if rows and rows[-1] - rows[0] < 30 else None

    def accent_button(self, shot):
        """The middle of the highlighted button of the popup over the window."""
        rgb = region(shot, (WINDOW_W // 2 - 220, HEADER_H, WINDOW_W // 2 + 220, WINDOW_H)).convert("RGB")
        hits = [(x, y) for y in range(0, rgb.height, 2) for x in range(0, rgb.width, 4)
                if max(abs(a - b) for a, b in zip(rgb.getpixel((x, y)), ACCENT_COLOUR)) <= 10]
        if len(hits) < 20:
            return None
        return (WINDOW_W // 2 - 220 + sum(x for x, _ in hits) // len(hits),
                HEADER_H + sum(y for _, y in hits) // len(hits))

    def remove_collection(self, what, tree_before):
        """The selected collection removed through its menu and the
        confirmation's Remove: the tree is as it was before it was made."""
        # The tree and the boxes below it, which a row left over pushes down.
        tree = (BAR_W, TREE_TOP, BAR_W + PANEL_W, RESOURCES_PLACES["type"][1] + 13)
        # The new collection takes the selection. On a loaded machine the
        # window can show its frame of before (the Add menu open) for
        # seconds after the program made it (seed 5656), and a still screen
        # is no sign: the selection that moved is.
        first = self.selected_collection(tree_before)

        def moved():
            shown = self.shot()
            row = self.selected_collection(shown)
            return (shown, row) if row is not None and row != first else None
        found = self.driver.wait_for(moved, 10, 0.2)
        if found is None:
            self.driver.screenshot("collection_selected_%d" % self.index)
            raise Finding("%s is not the collection RESOURCES shows selected" % what)
        shot, row = found
        shot = self.settle(2)
        self.driver.click(*row, button=3)
        item = (row[0] + 40, row[1] + 14)
        if wait_for_change(self.driver, shot, (row[0], row[1] + 2, row[0] + 170, row[1] + 26), share=0.2,
                           timeout=5) is None:
            raise Finding("a right click on %s opened no menu" % what)
        if not self.menu_item_enabled(self.shot(), item):
            raise Finding("Remove collection is greyed out for %s" % what)
        before = self.shot()
        self.driver.click(*item)
        if not self.driver.wait_for(lambda: self.popup_shown(before) and self.accent_button(self.shot()), 5):
            raise Finding("Remove collection asked nothing for %s" % what)
        self.driver.click(*self.accent_button(self.shot()))
        if not self.driver.wait_for(lambda: not self.popup_shown(before), 5):
            raise Finding("the confirmation of the removal of %s stayed open after Remove" % what)
        after = self.settle(4)
        # The selection moves to the removed one's parent: its rows are
        # left out of the comparison.
        before_rows, after_rows = region(tree_before, tree).convert("RGB"), region(after, tree).convert("RGB")
        for shown in (before_rows.copy(), after_rows.copy()):
            for y in range(shown.height):
                if max(abs(a - b) for a, b in zip(shown.getpixel((TREE_SELECTION_X - tree[0], y)),
                                                  SELECTION_COLOUR)) <= 6:
                    before_rows.paste((0, 0, 0), (0, y, shown.width, y + 1))
                    after_rows.paste((0, 0, 0), (0, y, shown.width, y + 1))
        if difference_share(after_rows, before_rows, 8) > 0.01:
            self.driver.screenshot("tree_after_removal_%d" % self.index)
            raise Finding("RESOURCES' tree is not as before once %s was removed" % what)
        self.reach("RESOURCES removal")

    def add_menu_item(self, row):
        """RESOURCES' Add menu opened and its item of that row clicked; None
        when the menu did not open, else whether the item was enabled."""
        closed = self.shot()
        self.driver.click(*RESOURCES_ADD_BUTTON)
        top = RESOURCES_ADD_BUTTON[1] + ADD_ITEM_FIRST - 12
        menu = (RESOURCES_ADD_BUTTON[0] - 8, top, RESOURCES_ADD_BUTTON[0] + 160,
                top + ADD_ITEM_STEP * len(RESOURCES_ADD_ITEMS))
        if wait_for_change(self.driver, closed, menu, share=0.2, timeout=5) is None:
            return None
        place = (RESOURCES_ADD_BUTTON[0] + 40, RESOURCES_ADD_BUTTON[1] + ADD_ITEM_FIRST + ADD_ITEM_STEP * row)
        if not self.menu_item_enabled(self.shot(), place):
            self.driver.key("Escape")
            self.settle(2)
            return False
        self.driver.click(*place)
        return True

    def act_resources_add(self, p):
        """RESOURCES' Add menu: a new sub-collection of the one shown, files
        added to it, a folder linked. Each that the library takes shows in
        its files."""
        self.goto_lab("Create")
        if not self.open_left("RESOURCES"):
            return Unable(self.panel_outcome)
        # The user's library, whose collections take all three.
        self.driver.click(*LIBRARY_ROOT)
        self.settle(2)
        item = p["item"]
        opened = []
        tree_before = self.shot()

        def opener():
            opened.append(self.add_menu_item(RESOURCES_ADD_ITEMS[item]))
        if item == "sub-collection":
            named = self.name_in_popup(opener, p["name"], "A new sub-collection")
            if opened[0] is None:
                raise Finding("RESOURCES' Add menu did not open")
            if opened[0] is False:
                return Unable("New sub-collection is greyed out")
            if not named:
                raise Finding("New sub-collection opened no popup for the name")
            self.reach("RESOURCES new sub-collection")
            # Removed again: the places of the tree's rows and of the boxes
            # below it stay those the other actions know.
            self.remove_collection("the sub-collection " + p["name"], tree_before)
            return "created and removed %s" % p["name"]
        if item == "add files" and not self.archives:
            return Unable("no material archive to add")
        path = self.archives[p["archive"] % len(self.archives)] if item == "add files" else self.pictures
        title = ADD_FILES_TITLE if item == "add files" else LINK_FOLDER_TITLE
        before = self.shot()
        cells = self.library_cells(before)
        opener()
        if opened[0] is None:
            raise Finding("RESOURCES' Add menu did not open")
        if opened[0] is False:
            return Unable("%s is greyed out" % item)
        if not self.choose_file(None, path, title, before, several=item == "add files"):
            if self.dialog_outcome == "no file dialog":
                raise Finding("RESOURCES' %s showed no file dialog" % item)
            return Unable(self.dialog_outcome)
        self.reach("RESOURCES " + item)
        if item == "link folder":
            if not self.driver.wait_for(lambda: self.library_holds(path), 20, 0.5):
                raise Finding("a folder linked (%s): no file of the library names it" % path)
            self.remove_collection("the linked folder", tree_before)
            return "linked and removed %s" % path
        # The collection shows one material more, unless the run added the
        # same one before (a copy of a starter material is that material).
        expected = cells + (0 if path in self.added_archives else 1)
        self.added_archives.add(path)
        if cells < LIBRARY_CELLS_SHOWN and not self.driver.wait_for(
                lambda: self.library_cells(self.shot()) == expected, 20, 0.5):
            self.driver.screenshot("added_%d" % self.index)
            raise Finding("%s added to the collection shown: it shows %d materials, not %d" % (
                path, self.library_cells(self.shot()), expected))
        after = self.settle(4)
        if expected == cells + 1 and cells < LIBRARY_CELLS_SHOWN:
            # Removed again: the cells the other actions open stay the
            # library's saved stacks.
            self.remove_material(before, after, cells)
            self.added_archives.discard(path)
            return "%s: %s, added and removed" % (item, os.path.basename(path))
        return "%s: %s, %d materials shown" % (item, os.path.basename(path), expected)

    def remove_material(self, before, after, cells):
        """The material that came into the collection shown (the first cell
        whose name changed) removed through its menu and the confirmation's
        Remove: the collection shows as many as before. Only the middle of a
        cell's name is compared: the library frames the open stack's cell (a
        cell that comes to be framed is not new), and a saved stack's picture
        may still be rendering (seed 1111 removed a saved stack whose picture
        came meanwhile, and later found the material it had added still
        there)."""
        def name(shot, k):
            cell = LIBRARY_CELL(k)
            return region(shot, (cell[0] - 32, cell[1] + 50, cell[0] + 32, cell[1] + 64))
        k = next((k for k in range(cells) if difference_share(name(after, k), name(before, k), 8) > 0.02), cells)
        cell = LIBRARY_CELL(k)
        self.driver.click(*cell, button=3)
        item = (cell[0] + 40, cell[1] + 14)
        if wait_for_change(self.driver, after, (cell[0] + 2, cell[1] + 2, cell[0] + 170, cell[1] + 26), share=0.2,
                           timeout=5) is None:
            raise Finding("a right click on the material added opened no menu")
        if not self.menu_item_enabled(self.shot(), item):
            raise Finding("Remove from collection is greyed out for the material added")
        shown = self.shot()
        self.driver.click(*item)
        if not self.driver.wait_for(lambda: self.popup_shown(shown) and self.accent_button(self.shot()), 5):
            raise Finding("Remove from collection asked nothing")
        self.driver.click(*self.accent_button(self.shot()))
        if not self.driver.wait_for(lambda: not self.popup_shown(shown), 5):
            raise Finding("the confirmation of the material's removal stayed open after Remove")
        if not self.driver.wait_for(lambda: self.library_cells(self.shot()) == cells, 20, 0.5):
            self.driver.screenshot("material_removed_%d" % self.index)
            raise Finding("the collection shows %d materials once the one added was removed, not %d" % (
                self.library_cells(self.shot()), cells))
        self.reach("RESOURCES material removal")

    def act_tweak_slider(self, p):
        self.goto_lab("Explore")
        if not self.open_right("TWEAK"):
            return self.panel_outcome
        outcome = self.set_slider(TWEAK_Y[p["parameter"]], p)
        if not isinstance(outcome, Unable):
            self.reach("TWEAK")
        return outcome

    def act_viewer_setting(self, p):
        self.goto_lab(p["lab"])
        if not self.open_left("VIEWER SETTINGS"):
            return "VIEWER SETTINGS did not open"
        control = p["control"]
        top, end = len(VIEWER_SETTINGS_TOP), len(VIEWER_SETTINGS_END)
        if control < top:
            name, place = VIEWER_SETTINGS_TOP[control]
            self.driver.click(180, 600, button=4, repeat=60)
            self.settle(4)
            self.driver.click(*place)
        elif control < top + end:
            name, place = VIEWER_SETTINGS_END[control - top]
            shown = self.shot()
            self.driver.click(180, 600, button=5, repeat=30)
            wait_for_change(self.driver, shown, VIEWER_SETTINGS_PANEL, share=0.001, timeout=5)
            self.settle(2)
            self.driver.click(*place)
        elif control == top + end:
            name = "Resolution"
            closed = self.shot()
            self.driver.click(*RESOLUTION_CHOICE)
            wait_for_change(self.driver, closed, (120, RESOLUTION_CHOICE[1] + 16, 360, RESOLUTION_CHOICE[1] + 160),
                            share=0.05, timeout=5)
            for _ in range(p["steps"]):
                self.driver.key("Up")
            self.driver.key("Return")
        elif control == top + end + 1:
            name = "scroll"
            self.driver.click(180, 600, button=4 if p["steps"] % 2 else 5, repeat=10 * p["steps"])
        elif control < top + end + 2 + len(VIEWER_SETTINGS_MAPS):
            name, place = VIEWER_SETTINGS_MAPS[control - top - end - 2]
            # The maps are at the top of the list.
            self.driver.click(180, 600, button=4, repeat=60)
            shot = self.settle(4)
            if max(abs(a - b) for a, b in zip(shot.convert("RGB").getpixel(place), PANEL_COLOUR)) <= 6:
                return Unable("%s: its Choose button is not where the top of the list has it" % name)
            if not self.choose_file(place, self.photographs[p.get("photo", 0)]):
                return "%s: %s" % (name, self.dialog_outcome)
        elif control < top + end + 2 + len(VIEWER_SETTINGS_MAPS) + len(VIEWER_SETTINGS_MORE):
            name, place, scrolled, kind = VIEWER_SETTINGS_MORE[control - top - end - 2 - len(VIEWER_SETTINGS_MAPS)]
            self.driver.click(180, 600, button=4 if scrolled == "top" else 5, repeat=60)
            self.settle(4)
            if kind == "box":
                outcome = self.choose_in_box(place, p["steps"], "VIEWER SETTINGS " + name,
                                             "Down" if p["steps"] % 2 else "Up")
                self.settle(8)
                return outcome
            if kind == "slider":
                place = (QUALITY_TRACK[0] + (QUALITY_TRACK[1] - QUALITY_TRACK[0]) * min(p["steps"], 3) // 3, place[1])
            self.driver.click(*place)
        else:
            name, place = VIEWER_SETTINGS_PIXELS_ONLY[control - top - end - 2 - len(VIEWER_SETTINGS_MAPS)
                                                      - len(VIEWER_SETTINGS_MORE)]
            self.driver.click(180, 600, button=5, repeat=60)
            self.settle(4)
            self.driver.click(*place)
        self.reach("VIEWER SETTINGS " + name)
        self.settle(8)
        return name

    def act_view_2d(self, p):
        tool = p["tool"]
        if tool in VIEW_BUTTONS:
            self.driver.click(*VIEW_BUTTONS[tool])
        elif tool == "tab":
            for _ in range(p["amount"] % 3 + 1):
                self.driver.key("Tab")
        elif tool == "zoom":
            self.driver.click(*VIEW_CENTRE, button=4 if p["amount"] % 2 else 5, repeat=p["amount"])
        elif tool == "pan":
            centre = VIEW_CENTRE
            drag(self.driver, centre, (centre[0] + 20 * p["amount"], centre[1] - 15 * p["amount"]), steps=8)
        elif tool == "repeat":
            self.driver.key("t")
        else:
            closed = self.shot()
            box = channel_box(closed)
            if box is None:
                return "no 2D view shows its channel box"
            self.driver.click(*box)
            if wait_for_change(self.driver, closed, (box[0] - 100, box[1] + 16, box[0] + 100, box[1] + 200),
                               share=0.05, timeout=3):
                for _ in range(p["amount"]):
                    self.driver.key("Down")
                self.driver.key("Return")
            else:
                self.driver.key("Escape")
        self.settle(2)

    def act_devazir_generate(self, p):
        self.goto_lab("Devazir")
        if not self.open_right("COLOR EXTRACTION"):
            return "COLOR EXTRACTION did not open"
        if not self.choose_file(CHOOSE_IMAGES, self.photographs[p["photo"]]):
            return "no file dialog"
        self.settle(2)
        self.driver.click(*GENERATE)
        self.settle(8)
        if p["open"]:
            self.driver.click(*FIRST_RESULT, repeat=2)
            self.settle(8)

    @staticmethod
    def swatches(shot):
        """How many swatches COLOR EXTRACTION shows: the runs of its swatch
        row that stand out of the panel (a swatch of the panel's own colour
        merges with the gaps beside it: never more than there are)."""
        rgb = shot.convert("RGB")
        runs, width = 0, 0
        for x in range(RIGHT_PANEL_X + 8, RIGHT_PANEL_X + PANEL_W - 8):
            if max(abs(a - b) for a, b in zip(rgb.getpixel((x, SWATCH_ROW_Y)), PANEL_COLOUR)) > 12:
                width += 1
                continue
            runs += width >= SWATCH_LEAST_WIDTH
            width = 0
        return runs + (width >= SWATCH_LEAST_WIDTH)

    def act_devazir_option(self, p):
        """An option of COLOR EXTRACTION on the colours of a photograph chosen
        there: the number of colours typed (the swatches are never more than
        that), the strategy chosen, a check box turned, or the results
        cleared; then, drawn, Generate."""
        self.goto_lab("Devazir")
        if not self.open_right("COLOR EXTRACTION"):
            return self.panel_outcome
        if not self.choose_file(CHOOSE_IMAGES, self.photographs[p["photo"]]):
            return self.dialog_outcome
        self.settle(4)
        option = p["option"]
        place = DEVAZIR_PLACES[option]
        self.reach("COLOR EXTRACTION " + option)
        told = ""
        if option == "colours":
            self.driver.click(*place, repeat=3)
            self.driver.key("ctrl+a")
            self.driver.type(str(p["colours"]))
            self.driver.key("Return")
            # Until the window has taken the Return (seconds under load) the
            # field still shows its edit, and the swatches of before stand
            # with no busy indicator over them yet: seed 8130102 counted 4 of
            # them for 1 typed.
            if not self.driver.wait_for(lambda: not colours_edit_open(self.shot()), 30):
                return "the colours typed were still being edited after 30 s"
            # The colours are extracted again meanwhile: the swatches of
            # before stay, dimmed, under a busy indicator (seed 94061 counted
            # them); the new ones show once it has gone.
            busy = (RIGHT_PANEL_X + 125, SWATCH_ROW_Y - 22, RIGHT_PANEL_X + 185, SWATCH_ROW_Y + 22)
            idle = lambda: colour_pixels(self.shot(), busy, ACCENT_COLOUR, 40) == 0  # noqa: E731
            self.settle(4)
            if not self.driver.wait_for(lambda: idle() and (time.sleep(0.5) or idle()), 60):
                return "the colours were still being extracted after 60 s"
            shown = self.swatches(self.settle(2))
            if shown > p["colours"]:
                self.driver.screenshot("swatches_%d" % self.index)
                raise Finding("COLOR EXTRACTION was set to %d colours and shows %d swatches" % (p["colours"], shown))
            told = "%d colours asked, %d swatches" % (p["colours"], shown)
        elif option == "strategy":
            told = self.choose_in_box(place, p["steps"], "COLOR EXTRACTION strategy",
                                      "Down" if p["steps"] % 2 else "Up")
        else:
            self.driver.click(*place)
            self.settle(4)
            told = option
        if p["generate"]:
            self.driver.click(*GENERATE)
            self.settle(8)
        return told

    def act_export(self, p):
        self.goto_lab(p["lab"])
        if not self.open_right("EXPORT"):
            return "EXPORT did not open"
        # The current material, whose export the log tells file by file (a
        # collection's is told in the panel alone).
        self.choose_in_box(EXPORT_PLACES["target"], 1, "EXPORT target", "Up")
        # The format and the resolution drawn, from the top of each list
        # whatever the panel showed, and the name: what the files must be.
        expected = {"format": EXPORT_FORMAT_ORDER[p["format"]], "size": EXPORT_SIZE_ORDER[p["resolution"]],
                    "name": p["name"]}
        for control, entries in (("format", EXPORT_FORMAT_ORDER), ("resolution", EXPORT_SIZE_ORDER)):
            self.choose_in_box(self.export_place(control, self.settle(2)), 0, "EXPORT " + control,
                               keys=["Up"] * len(entries) + ["Down"] * p[control])
        name_field = self.export_place("name", self.settle(2))
        self.driver.click(*name_field, repeat=3)
        self.driver.key("ctrl+a")
        self.driver.type(p["name"])
        self.driver.click(RIGHT_PANEL_X + 160, HEADER_H + 8)
        shown = self.settle(2)
        shift = self.export_shift(shown)
        if shift is None:
            raise Failure("EXPORT's folder field is not on the screen")
        folder_field = (EXPORT_FOLDER[0], EXPORT_FOLDER[1] + shift)
        export_button = (EXPORT_BUTTON[0], EXPORT_BUTTON[1] + shift)
        button = (export_button[0] - 50, export_button[1] - 10, export_button[0] + 50, export_button[1] + 10)
        if not dark_text(shown, button):
            return "the Export button is greyed out (nothing to export)"
        if self.lab() == "Create" and self.material_aspect:
            expected["aspect"] = self.material_aspect
        expected["textured"] = texture_shown(shown)
        folder = self.new_export_folder(folder_field)
        # The channels the files must be: those EXPORT lists ticked.
        expected["ticked"] = self.export_channel_ticks()
        expected["cleared"] = cleared_channels(self.viewer_settings())
        if expected["ticked"] is None:
            self.note("  EXPORT's channel boxes changed while they were read: their count is not checked")
        done = self.app.text().count("file(s) exported")
        self.reach("EXPORT button")
        self.driver.click(*export_button)
        exported = self.driver.wait_for(lambda: self.app.text().count("file(s) exported") > done, 30)
        self.settle(4)
        files = sorted(os.listdir(folder))
        if not exported:
            # A program that ended meanwhile exported nothing: that is the finding.
            self.check_alive("the export")
            self.driver.screenshot("no_export_%d" % self.index)
            raise Finding("the Export button was enabled and clicked, and nothing was exported to %s (%s)" % (
                folder, files))
        self.check_exported(folder, expected)
        return "exported: %s" % files[:8]

    def new_export_folder(self, folder_field):
        """A new, empty folder of the run's own, typed over what EXPORT's
        folder field held: where the export about to start writes."""
        self.exports += 1
        folder = os.path.join(self.scratch, "export-%d" % self.exports)
        os.makedirs(folder)
        self.driver.click(*folder_field, repeat=3)
        self.driver.key("ctrl+a")
        self.driver.type(folder)
        return folder

    def check_exported(self, folder, expected=None):
        """What a user opens after an export: every file is an image that
        reads, all of one size, whose longer side is one EXPORT offers, and
        there is at least one. All are of one format, each holds what its name's
        extension says, and each is named after the export and one channel
        of its own. Where `expected` tells what EXPORT was set to (its
        "format" extension, its "size" and its "name"), the files are of that
        format, their longer side that size, each named "<name>_<channel>",
        and all in the folder or in its subfolder of that name; where it
        tells the "aspect" of the one photograph the stack holds (a list of
        the photograph's size and the square, where the window told that it
        fits the photograph to one), the files keep one of them; where the
        views showed a "textured" material, not every file is of one colour;
        the files' channels are as many as EXPORT's channel boxes "ticked"
        (read in their order, None where unread), and none of those the
        settings keep "cleared"."""
        sizes, formats, stems, plain = {}, {}, {}, {}
        for root, _, names in os.walk(folder):
            for name in names:
                path = os.path.join(root, name)
                relative = os.path.relpath(path, folder)
                try:
                    sizes[relative], held, plain[relative] = read_exported(path)
                    formats[relative] = (os.path.splitext(name)[1].lower().lstrip("."), held)
                except Exception as error:  # noqa: BLE001 - any failure to read is the finding
                    raise Finding("the exported file %s does not read as an image: %s" % (path, error))
                stems[relative] = os.path.splitext(name)[0]
        if not sizes:
            raise Finding("the export told of exported files and wrote none into %s" % folder)
        if len(set(sizes.values())) > 1:
            raise Finding("the files of one export differ in size: %s" % sizes)
        # A material of another aspect keeps it: its longer side is the size.
        width, height = next(iter(sizes.values()))
        if max(width, height) not in EXPORT_SIZES:
            raise Finding("the export's files are %dx%d, whose longer side is no size EXPORT offers (%s)" % (
                width, height, sorted(EXPORT_SIZES)))
        if len(set(extension for extension, _ in formats.values())) > 1:
            raise Finding("the files of one export have several formats: %s" % sorted(formats))
        wrong = sorted("%s holds %s" % (name, held) for name, (extension, held) in formats.items()
                       if EXPORT_FORMATS.get(extension) != held)
        if wrong:
            raise Finding("exported files hold another format than their names say: %s" % wrong)
        if export_name(sorted(stems.values())) is None:
            raise Finding("the files of one export are not named after it and a channel each: %s"
                          % sorted(stems.values()))
        if not expected:
            return
        extension = next(iter(formats.values()))[0]
        if extension != expected["format"]:
            raise Finding("EXPORT was set to %s and the export wrote %s files: %s" % (
                expected["format"], extension, sorted(formats)))
        if max(width, height) != expected["size"]:
            raise Finding("EXPORT was set to %d and the export's files are %dx%d" % (expected["size"], width, height))
        aspects = expected.get("aspect")
        if aspects and not any(aspect_kept((width, height), aspect) for aspect in aspects):
            raise Finding("the stack holds a photograph of %dx%d alone and its export's files are %dx%d%s" % (
                aspects[0] + (width, height) + (" (the window said it fits it to a square)" if len(aspects) > 1
                                                else "",)))
        if expected.get("textured") and all(plain.values()):
            raise Finding("the views showed the material's texture and every file of its export is of one "
                          "colour: %s" % sorted(plain))
        prefix = expected["name"] + "_"
        channels = [stem[len(prefix):] for stem in stems.values() if stem.startswith(prefix)]
        if len(channels) != len(stems) or not all(channels) or len(set(channels)) != len(channels):
            raise Finding("EXPORT's name was %r and the export's files are %s" % (expected["name"], sorted(stems)))
        mismatch = channel_mismatch(expected.get("ticked"), expected.get("cleared", []), channels)
        if mismatch:
            raise Finding(mismatch)
        places = set(os.path.dirname(relative) for relative in stems)
        if len(places) > 1 or not places <= {"", expected["name"]}:
            raise Finding("the files of the export %r are in %s, neither its folder nor its subfolder of that name" % (
                expected["name"], sorted(places)))

    def act_save_stack(self, p):
        if not self.layers():
            return "LAYERS did not open"
        shot = self.settle(2)
        places = self.bottom_places(shot)
        if places is None:
            return "no name field at the bottom of LAYERS"
        rows = self.layer_rows(shot)
        if not rows and not p.get("told"):
            return "an empty stack: nothing to save"
        field, button = (SAVE_NAME_FIELD[0], places[-1]), (SAVE_BUTTON[0], places[-1])
        saved = self.app.text().count("saveTree(): the tree ")
        self.driver.click(*field, repeat=3)
        self.driver.key("ctrl+a")
        self.driver.type(p["name"])
        save_box = (button[0] - 40, button[1] - 10, button[0] + 40, button[1] + 10)
        # A stack being built after an import is saved once it stands.
        if not self.driver.wait_for(lambda: dark_text(self.shot(), save_box), 2) and not (p.get("told") or
                                                                                           p.get("renamed")):
            return "Save is greyed out with the name typed"
        self.reach("LAYERS save")
        if p["key"]:
            self.driver.key("Return")
        else:
            self.driver.click(*button)
        # The message of a save shows for a few seconds once it is done.
        told = p.get("told") and self.driver.wait_for(lambda: message_shown(self.shot()), 15, 0.2)
        written = self.driver.wait_for(lambda: self.app.text().count("saveTree(): the tree ") > saved, 10)
        if p.get("told") and not told:
            self.driver.screenshot("no_message")
            raise Finding("the save of %s showed no message at the bottom of the window" % p["name"])
        self.settle(2)
        if not written:
            if p.get("renamed"):
                raise Finding("the save of %s wrote no stack" % p["name"])
            return "nothing saved (an empty stack)"
        files = re.findall(r'saveTree\(\): the tree .*? is saved as AssetReference;id=[^;]*;'
                           r'info=\[TreeAsset;name="[^"]*";file="file://([^"]+)"', self.app.text())
        if files and os.path.isfile(files[-1]) and rows < ROWS_SHOWN:
            held = stack_layers(files[-1])
            if held != rows:
                raise Finding("LAYERS showed %d layers and the stack saved as %s holds %d" % (rows, files[-1], held))
        return "saved"

    def act_new_project(self, p):
        """File > New project: its page takes a name and Return, then the
        question about unsaved work is answered (Cancel leaves the page,
        which Escape closes)."""
        if not self.file_menu(NEW_PROJECT_ITEM):
            return "the File menu did not open"
        if not self.driver.wait_for(lambda: self.welcome_shown(self.shot()), 10):
            self.driver.screenshot("no_new_project_page_%d" % self.index)
            raise Finding("File > New project showed no page for the project's name")
        self.settle(2)
        self.driver.click(*PROJECT_NAME_FIELD)
        self.driver.key("ctrl+a", "BackSpace")
        new_project(self.driver, "Fuzz %d-%d" % (self.starts, self.index))
        self.driver.wait_for(lambda: (lambda shot: question_shown(shot) or not self.welcome_shown(shot))(self.shot()),
                             20)
        done = self.answer_questions(p["answer"])
        self.settle(8)
        return ", ".join(done)

    def act_crash_restart(self, p):
        """The program ended abnormally (a SIGABRT from outside, as from a
        user's kill): its crash capture writes a report, the next start
        offers it in the crash report dialog, which is closed without
        sending, and the saved work is there as after every start."""
        before = set(self.crash_dumps())
        os.kill(self.app.process.pid, signal.SIGABRT)
        try:
            code = self.app.wait(60, "the program, sent SIGABRT,")
        except Hang as hang:
            raise Finding(str(hang)) from None
        self.app.kill()
        if not self.driver.wait_for(lambda: set(self.crash_dumps()) - before, 10):
            raise Finding("the program ended by SIGABRT (%s) and its crash capture wrote no report" % code)
        self.start(after_crash=True)
        self.check_saved_stacks()
        return "ended with %s, started again past the crash report dialog" % code

    def act_welcome_workflow(self, p):
        """A new project from the welcome screen that File > Open project…
        shows, with a workflow chosen in its box (and a description): Create
        project makes it (the question about unsaved work answered) and the
        welcome screen goes."""
        if not self.file_menu(OPEN_PROJECT_ITEM):
            return "the File menu did not open"
        if not self.driver.wait_for(lambda: self.welcome_shown(self.shot()), 10):
            return "no welcome screen"
        self.settle(2)
        self.driver.click(*PROJECT_NAME_FIELD)
        self.driver.key("ctrl+a")
        self.driver.type(p["name"])
        if p["described"]:
            self.driver.click(*DESCRIPTION_FIELD)
            self.driver.type("made by the fuzzer")
        chosen = self.choose_in_box(WORKFLOW_BOX, 0, "welcome workflow",
                                    keys=["Up"] * WORKFLOWS + ["Down"] * p["workflow"])
        self.driver.click(*NEW_PROJECT_BUTTON)

        def asked_or_gone():
            shot = self.shot()
            return "asked" if question_shown(shot) else ("gone" if not self.welcome_shown(shot) else None)
        outcome = self.driver.wait_for(asked_or_gone, 20)
        if outcome == "asked":
            shown = wait_for_still(self.driver, self.shot(), QUESTION_BOX)
            self.driver.click(*ANSWERS[p["answer"]])
            wait_for_change(self.driver, shown, QUESTION_BOX, share=0.2)
            if p["answer"] == "cancel":
                self.settle(2)
                if self.welcome_shown(self.shot()):
                    self.driver.key("Escape")
                    self.driver.wait_for(lambda: not self.welcome_shown(self.shot()), 5)
                return Unable("the question about unsaved work cancelled")
            outcome = self.driver.wait_for(lambda: "gone" if not self.welcome_shown(self.shot()) else None, 20)
        if outcome != "gone":
            self.driver.screenshot("welcome_stays_%d" % self.index)
            raise Finding("Create project with the name %r and a workflow left the welcome screen shown" % p["name"])
        self.settle(8)
        return "%s, workflow %d" % (chosen, p["workflow"])

    def act_open_project(self, p):
        if not self.file_menu(OPEN_PROJECT_ITEM):
            return "the File menu did not open"
        shown = self.settle(4)
        if not self.welcome_shown(shown):
            return "no project list"
        self.driver.click(PROJECT_ROW_X, PROJECT_ROW_Y[p["project"]])
        self.settle(2)
        self.driver.click(*OPEN_BUTTON)
        self.settle(4)
        done = self.answer_questions(p["answer"])
        self.settle(8)
        return ", ".join(done)

    def stack_rows_shown(self, shot):
        """LAYERS shows a stack: its top row has a stage's colour."""
        pixel = shot.convert("RGB").getpixel((RIGHT_PANEL_X + PANEL_W - 40, LAYER_ROW_Y[0]))
        return any(max(abs(a - b) for a, b in zip(pixel, colour)) <= 6 for colour in STAGE_COLOURS)

    def open_saved(self, p, must_open=False):
        """A double click on a cell of the user's library in RESOURCES (in
        Create): the stack opens with its layers in LAYERS."""
        self.goto_lab("Create")
        if not self.open_left("RESOURCES"):
            if must_open:
                raise Finding("RESOURCES did not open to show the saved stacks")
            return "RESOURCES did not open"
        self.open_right("LAYERS")
        listed = [stack for stack in saved_stacks(self.home) if in_library(self.home, self.artefacts, stack)]
        if not listed:
            return Unable("the library holds no saved stack")
        self.driver.click(*LIBRARY_ROOT)
        before = self.settle(4)
        # The drawn cell among those the library fills.
        cell = LIBRARY_CELL(p["cell"] % len(listed))
        picture = (cell[0] - 38, cell[1] - 38, cell[0] + 38, cell[1] + 38)
        colours = region(before, picture).convert("RGB").getcolors(4096)
        if colours is not None and len(colours) < 3:
            if must_open:
                raise Finding("RESOURCES shows no saved stack in cell %d" % p["cell"])
            return "no stack in that cell"
        # Which stack a cell holds follows the library's sorting; what each
        # holds is in its file. Where none holds a layer, no row can show:
        # the stack opens with its name in LAYERS' name field, its list
        # empty.
        held = [stack_layers(stack) for stack in listed]
        self.reach("RESOURCES saved stack")
        self.driver.click(*cell, repeat=2)
        self.answer_questions(p["answer"])
        if not any(held):
            rows = self.layer_rows(self.settle(8))
            if rows and must_open:
                raise Finding("LAYERS lists %d rows after a saved stack opened; none of the library's holds a layer"
                              % rows)
            return "LAYERS still lists %d rows" % rows if rows else "opened a stack without layers"
        # With stacks without layers beside others, one of them opened shows
        # at once on the name field, at the bottom of LAYERS.
        bottom = (RIGHT_PANEL_X, HEADER_H + 500, WINDOW_W, WINDOW_H)

        def opened():
            shot = self.shot()
            if self.stack_rows_shown(shot):
                return "rows"
            changed = difference_share(region(before, bottom), region(shot, bottom), 8) > 0.002
            return "no rows" if 0 in held and changed else None
        shown = self.driver.wait_for(opened, 30) == "rows"
        self.settle(8)
        if must_open and not shown and 0 not in held:
            raise Finding("the saved stack of cell %d did not open with its layers" % p["cell"])
        if must_open:
            # The layers after a restart are those of a saved stack.
            rows = self.layer_rows(self.shot())
            held = sorted(set(stack_layers(stack) for stack in listed))
            if rows < ROWS_SHOWN and rows not in held:
                self.driver.screenshot("restart_layers_%d" % self.index)
                raise Finding("a saved stack opened after a restart shows %d layers; the library's stacks hold %s" % (
                    rows, held))
        return "opened" if shown else "no layers shown"

    def act_open_saved(self, p):
        return self.open_saved(p, must_open=p.get("must_open", False))

    def act_resize(self, p):
        self.driver.xdotool("windowsize", "--sync", self.window, p["width"], p["height"])
        self.check_program("the resize to %dx%d" % (p["width"], p["height"]))
        self.settle(4)
        self.driver.xdotool("windowsize", "--sync", self.window, WINDOW_W, WINDOW_H)
        self.settle(2)

    def act_quit_restart(self, p):
        # The stack LAYERS shows, read before the program ends, where it
        # shows already.
        shown = self.shot()
        before = None
        if self.lab() == "Create" and button_pressed(shown, right_button(0)):
            before = self.read_stack(self.settle(8))
        if p.get("how") == "close button":
            # No window manager runs: its close button's message is sent.
            self.driver.close_window(self.window)
        elif not self.file_menu(QUIT_ITEM):
            return "the File menu did not open"

        def ended_or_asked():
            if self.app.process.poll() is not None:
                return "ended"
            return "asked" if question_shown(self.shot()) else None
        outcome = self.driver.wait_for(ended_or_asked, 30, 0.1)
        if outcome and p.get("how") == "close button":
            self.reach("close button")
        if outcome == "asked":
            self.answer_questions(p["answer"])
            if p["answer"] == "cancel":
                self.settle(4)
                return "cancelled"
        try:
            code = self.app.wait(180, "the program, quitting,")
        except Hang as hang:
            raise Finding(str(hang)) from None
        self.check_output("Quit")
        if code != 0:
            raise Finding("Quit ended the program with %s" % code)
        self.app.kill()
        self.start()
        self.check_saved_stacks()
        # Unsaved edits that were discarded are gone by the user's choice.
        if before and before["name"] and (outcome == "ended" or p["answer"] == "save"):
            self.check_stack_kept(before)
        return "started again"

    def choose_in_box(self, place, steps, what, key="Down", keys=None):
        """A box's list opened with a click and the entry `steps` below (or
        above) the current one taken with Return (or the one the `keys`
        pressed in the list reach). A box greyed out is told at once; an
        enabled one whose list does not open is a finding."""
        closed = self.settle(2)
        rgb = closed.convert("RGB")
        if min(rgb.getpixel(place)) > 150:
            # A light box: its text, from its left edge on, is dark unless it
            # is greyed out.
            left, line = place[0], place[1] - 10
            while left > 0 and min(rgb.getpixel((left - 1, line))) > 150:
                left -= 1
            if not dark_text(closed, (left + 4, place[1] - 10, place[0] + 40, place[1] + 10), least=5):
                return "%s is greyed out" % what
        self.reach(what)
        self.driver.click(*place)
        below = (place[0] - 100, place[1] + 16, place[0] + 100, min(WINDOW_H, place[1] + 120))
        above = (place[0] - 100, max(0, place[1] - 200), place[0] + 100, place[1] - 16)
        def shown():
            shot = self.shot()
            return (difference_share(region(shot, below), region(closed, below), 8) > 0.05
                    or difference_share(region(shot, above), region(closed, above), 8) > 0.05)
        if not self.driver.wait_for(shown, 5):
            self.driver.screenshot("list_not_opened_%d" % self.index)
            raise Finding("the list of %s did not open on a click" % what)
        for pressed in keys if keys is not None else [key] * steps:
            self.driver.key(pressed)
        listed = self.shot()
        self.driver.key("Return")
        # Closed again before the next click on a box meets it: the list's
        # place changes (what the choice changes under it may also differ
        # from before the click).
        def gone():
            shot = self.shot()
            return (difference_share(region(shot, below), region(listed, below), 8) > 0.05
                    or difference_share(region(shot, above), region(listed, above), 8) > 0.05)
        self.driver.wait_for(gone, 5)
        self.settle(2)
        return "%s: %d %s" % (what, steps, key)

    def act_file_item(self, p):
        item = p["item"]
        if item == "import":
            if not self.choose_file(lambda: self.file_menu(FILE_ITEMS["import"]), self.photographs[p["photo"]],
                                    several=True):
                return self.dialog_outcome
            self.reach("File Import photographs")
            self.answer_questions(p["answer"])
            self.settle(8)
            return "imported"
        before = self.shot()
        if not self.file_menu(FILE_ITEMS[item]):
            return "the File menu did not open"
        if item == "export_log":
            folder = os.path.join(self.scratch, "log-%d" % self.index)
            os.makedirs(folder)
            if not self.choose_file(None, folder, EXPORT_LOG_TITLE, before):
                raise Finding("Export log showed no dialog that takes a folder (%s)" % self.dialog_outcome)
            self.reach("File Export log")
            copies = lambda: [name for name in os.listdir(folder) if name.startswith("Log_") and  # noqa: E731
                              name.endswith(".txt") and os.path.getsize(os.path.join(folder, name)) > 0]
            if not self.driver.wait_for(copies, 5):
                raise Finding("Export log wrote no copy of the log into %s (%s)" % (folder, os.listdir(folder)))
            return "log exported: %s" % copies()
        if item == "report_bug":
            window = self.driver.find_window(BUG_REPORT_TITLE, 30)
            if window is None:
                raise Finding("Report a bug showed no window")
            self.reach("File Report a bug")
            self.settle(2)
            return "; ".join(self.close_other_windows())
        if not self.driver.wait_for(lambda: preferences_shown(self.shot()), 5, 0.1):
            raise Finding("Preferences did not show")
        self.reach("File Preferences")
        self.driver.click(*PREFERENCE_TABS[p["tab"]])
        self.settle(2)
        self.driver.click(*PREFERENCES_CLOSE)
        self.settle(2)
        return "preferences tab %d" % p["tab"]

    def open_preferences(self, tab):
        if not self.file_menu(FILE_ITEMS["preferences"]):
            return False
        if not self.driver.wait_for(lambda: preferences_shown(self.shot()), 5, 0.1):
            raise Finding("Preferences did not show")
        self.driver.click(*PREFERENCE_TABS[tab])
        # The tab's page once the line under the tab says it is chosen: a
        # setting read off the page before showed another page's pixels
        # (seeds 83957 and 94061 took a check box for unturned).
        x = PREFERENCE_TABS[tab][0]
        under = (x - 50, PREFERENCES_TAB_LINE[1], x + 50, PREFERENCES_TAB_LINE[3])
        if not self.driver.wait_for(lambda: colour_pixels(self.shot(), under, PREFERENCES_TAB_COLOUR, 12) >= 100, 5):
            return False
        # settle() watches the side panels, which the dialog dims and leaves
        # alone: the dialog itself is waited for.
        wait_for_still(self.driver, self.shot(), PREFERENCES_BOX, timeout=5)
        return True

    def close_preferences(self):
        self.driver.click(*PREFERENCES_CLOSE)
        if not self.driver.wait_for(lambda: not preferences_shown(self.shot()), 5, 0.1):
            raise Finding("Preferences' Close left the dialog open")
        self.settle(2)

    def setting(self, key):
        """The value of a key of the program's settings file, or None."""
        try:
            with open(os.path.join(data_folder(self.home), "userSettings.json"), encoding="utf-8") as handle:
                return json.load(handle)["CrucivelObject"]["Fields"][key]["value"]
        except (OSError, ValueError, KeyError, TypeError):
            return None

    def act_preferences_setting(self, p):
        """A setting of Preferences changed: a cache emptied, the memory
        budget chosen, a check box turned, or "Look now". A setting is kept:
        the dialog opened again shows it as it was left."""
        tab, place, kind = PREFERENCE_SETTINGS[p["setting"]]
        if not self.open_preferences(tab):
            if preferences_shown(self.shot()):
                self.close_preferences()
            return "the File menu did not open, or the tab did not show"
        self.reach("Preferences " + p["setting"])
        mark = (place[0] - 10, place[1] - 10, place[0] + 10, place[1] + 10)
        if kind == "check":
            # The program writes its settings file at each change: the file
            # says whether a click turned the setting, the screen whether the
            # box shows it (seed 2626 read the box as clear before a click
            # that turned the setting from on to off, and took the box shown
            # clear after for one that had not turned).
            key = PREFERENCE_KEYS[p["setting"]]
            before = self.setting(key)
            shown = self.shot()
            if before is None:
                raise Failure("the settings file holds no %s" % key)
            self.driver.click(*place)
            if not self.driver.wait_for(lambda: self.setting(key) == (not before), 5):
                self.driver.keep(shown, "preference_before_%d" % self.index)
                raise Finding("Preferences' %s check box did not turn on a click: the setting stayed %s" % (
                    p["setting"], "on" if before else "off"))
            if not self.driver.wait_for(lambda: (colour_pixels(self.shot(), mark, CHECKED_COLOUR, 20) > 20) != before,
                                        5):
                self.driver.keep(shown, "preference_before_%d" % self.index)
                raise Finding("Preferences' %s check box turned its setting %s and still shows it %s" % (
                    p["setting"], "off" if before else "on", "on" if before else "off"))
        elif kind == "box":
            outcome = self.choose_in_box(place, p["steps"], "Preferences " + p["setting"],
                                         "Down" if p["steps"] % 2 else "Up")
            if "greyed out" in outcome:
                self.close_preferences()
                return Unable(outcome)
        else:
            self.driver.click(*place)
            if p["setting"].endswith("cache"):
                # Its confirmation, answered Empty or Cancel as drawn.
                if not self.driver.wait_for(lambda: question_shown(self.shot()), 5):
                    raise Finding("Preferences' Empty of the %s asked nothing" % p["setting"])
                self.driver.click(*(EMPTY_CONFIRM if p["steps"] == 1 else EMPTY_CANCEL))
                if not self.driver.wait_for(lambda: not question_shown(self.shot()), 10):
                    raise Finding("the confirmation of Empty stayed open after its button")
        # No question about unsaved work is answered over the dialog: its
        # own popups look like it. The pictures compared are taken once the
        # dialog stands, its box's list closed (seed 777001 took one while
        # the list of the memory budget was still closing).
        shown = self.settle(2, (PREFERENCES_BOX,))
        if preferences_shown(self.shot()):
            self.close_preferences()
        if kind == "click":
            return "%s clicked%s" % (p["setting"], (", emptied" if p["steps"] == 1 else ", cancelled")
                                     if p["setting"].endswith("cache") else "")
        wide = (place[0] - 180, place[1] - 12, place[0] + 180, place[1] + 12) if kind == "box" else mark
        if not self.open_preferences(tab):
            if preferences_shown(self.shot()):
                self.close_preferences()
            return "the File menu did not open again, or the tab did not show"
        again = self.settle(2, (PREFERENCES_BOX,))
        kept = difference_share(region(shown, wide), region(again, wide), 16) < 0.02
        self.close_preferences()
        if not kept:
            self.driver.keep(shown, "preference_set_%d" % self.index)
            self.driver.keep(again, "preference_again_%d" % self.index)
            raise Finding("Preferences opened again shows %s otherwise than it was left" % p["setting"])
        return "%s set and kept" % p["setting"]

    def act_help(self, p):
        closed = self.shot()
        self.driver.click(*HELP_MENU)
        menu = (ABOUT_ITEM[0] - 30, ABOUT_ITEM[1] - 15, ABOUT_ITEM[0] + 30, ABOUT_ITEM[1] + 15)
        if wait_for_change(self.driver, closed, menu, share=0.2, timeout=5) is None:
            raise Finding("the Help menu did not open")
        self.reach("Help")
        self.driver.click(*ABOUT_ITEM)
        self.settle(4)
        self.driver.key("Escape")
        self.settle(2)
        return "about"

    def act_channel_setting(self, p):
        self.goto_lab(p["lab"])
        if not self.open_left("CHANNEL SETTINGS"):
            return self.panel_outcome
        self.reach("CHANNEL SETTINGS")
        return self.choose_in_box((CHANNEL_ROW_X, CHANNEL_ROW_Y[p["channel"]]), p["steps"],
                                  "CHANNEL SETTINGS channel %d" % p["channel"], "Down" if p["steps"] % 2 else "Up")

    def act_metadata(self, p):
        self.goto_lab("Manage")
        if not self.open_right("METADATA"):
            return self.panel_outcome
        self.reach("METADATA")
        if p["right"]:
            self.driver.click(RIGHT_PANEL_X + 100, HEADER_H + 51, button=3)
        else:
            self.driver.click(RIGHT_PANEL_X + 100, HEADER_H + 51, repeat=2)
        self.settle(2)

    def metadata_fields(self, shot):
        """The heights of METADATA's one-line text fields (Author, Tags),
        from the top: dark fields of a row's height (the description's is
        taller, a box's of another grey)."""
        rgb = shot.convert("RGB")
        runs, start = [], None
        for y in range(HEADER_H + 60, WINDOW_H - 20):
            field = max(abs(a - b) for a, b in zip(rgb.getpixel((METADATA_FIELD_X, y)), FIELD_COLOUR)) <= 4
            if field and start is None:
                start = y
            elif not field and start is not None:
                runs.append((start, y))
                start = None
        return [(top + bottom) // 2 for top, bottom in runs if 16 <= bottom - top <= 32]

    def act_metadata_edit(self, p):
        """A word typed into a text field of METADATA and taken with Return:
        the library's files hold it once it is saved."""
        self.goto_lab("Manage")
        if not self.open_right("METADATA"):
            return Unable(self.panel_outcome)
        fields = self.metadata_fields(self.settle(2))
        if not fields:
            return Unable("METADATA shows no text field (no material)")
        if len(fields) != 2:
            # An asset's METADATA has two one-line fields, Author and Tags:
            # another count is another panel's.
            self.driver.screenshot("metadata_fields_%d" % self.index)
            raise Failure("METADATA's place shows %d one-line fields, not Author and Tags" % len(fields))
        y = fields[p["field"]]
        self.driver.click(RIGHT_PANEL_X + 200, y, repeat=3)
        self.driver.key("ctrl+a")
        self.driver.type(p["word"])
        self.driver.key("Return")
        self.reach("METADATA edit")
        # Tags are kept one by one.
        word = p["word"].split(",")[0]
        if not self.driver.wait_for(lambda: self.library_holds(word), 20, 0.5):
            self.driver.screenshot("metadata_%d" % self.index)
            raise Finding("%r typed into METADATA's field at %d: no file of the library holds it" % (p["word"], y))
        self.settle(2)
        return "%r in the field at %d" % (p["word"], y)

    def act_resources(self, p):
        self.goto_lab(p["lab"])
        if not self.open_left("RESOURCES"):
            return self.panel_outcome
        control, place = p["control"], RESOURCES_PLACES[p["control"]]
        self.reach("RESOURCES " + control)
        if control == "search":
            self.driver.click(*place, repeat=3)
            self.driver.key("ctrl+a")
            self.driver.type(p["word"])
            self.settle(4)
            self.driver.click(*place, repeat=3)
            self.driver.key("ctrl+a", "BackSpace")
        elif control == "grid":
            # Back to the grid: the library's cells are found in it.
            self.driver.click(*place)
            self.settle(4)
            self.driver.click(*place)
        elif control == "undock":
            return self.click_for_window(place, "RESOURCES' undock button showed no window")
        elif control in ("type", "sort"):
            outcome = self.choose_in_box(place, p["steps"], "RESOURCES " + control)
            if control == "type":
                # Back to the materials, whose cells the fuzzer opens.
                self.choose_in_box(place, 3, "RESOURCES type", "Up")
            return outcome
        else:
            self.driver.click(*place)
        self.settle(4)

    def act_color_filter(self, p):
        if not self.layers():
            return "LAYERS did not open"
        if not self.open_left("FILTERS"):
            return self.panel_outcome
        self.driver.click(*COLOR_CATEGORY)
        self.settle(2)
        self.reach("FILTERS Color")
        drag(self.driver, GRID_CELL(0, 0), (LAYER_ROW_X, LAYER_ROW_Y[p["row"]]))
        self.settle(8)

    def act_photographs_as(self, p):
        if not self.layers():
            return "LAYERS did not open"
        places = self.bottom_places(self.settle(2))
        if places is None:
            return "no boxes at the bottom of LAYERS"
        box = (BOTTOM_BOXES_X - 60, places[-2])
        outcome = [self.choose_in_box(box, 2, "Photographs as", "Up")]
        if p["mode"]:
            outcome.append(self.choose_in_box(box, p["mode"], "Photographs as"))
        if not self.choose_file(IMPORT_BUTTON, self.photographs[p["photo"]], several=True):
            return self.dialog_outcome
        self.answer_questions(p["answer"])
        places = self.bottom_places(self.settle(8))
        if places is not None and len(places) == 3:
            # The imported photograph's row is selected: its usage box shows.
            outcome.append(self.choose_in_box((BOTTOM_BOXES_X - 60, places[0]), p["usage"], "Scan"))
        return "; ".join(outcome)

    def act_lumarest_mask(self, p):
        """A Lumarest layer's mask painted in the 2D view: the filter dragged
        onto the top of the stack (or the top layer as it is), its "Clone
        patch" button below its parameters, then in the 2D view a click with
        Ctrl held places the source point and a stroke paints the area to
        fill from the target point on. Each point shows once it is placed."""
        if not self.layers():
            return "LAYERS did not open"
        if p["add"]:
            outcome = self.act_drag_filter({"filter": p["filter"], "row": 0})
            if outcome != BUILT_INS[p["filter"]][0]:
                return outcome
        if not self.layer_rows(self.settle(2)):
            return Unable("an empty stack")
        self.select_row(0)

        def tool_row():
            """The name field's places and the light runs above it, where
            the selected layer's tools show."""
            shot = self.shot()
            places = self.bottom_places(shot)
            if places is None:
                return None, []
            return places, [r for r in light_rows(shot, CLONE_PATCH_X, PARAMETERS_BOTTOM - 40, places[-1] - 20)
                            if r[1] - r[0] >= 20]
        # The layer's tools show once the window has taken the click: on a
        # crowded machine the still screen after it may be the one before
        # (every_control found no Clone patch button once beside a load of
        # 95, its Lumarest layer at the top). A top layer taken as it is may
        # have no tools: it is looked at briefly.
        if p["add"]:
            self.driver.wait_for(lambda: tool_row()[1], 10)
        else:
            self.look(lambda: tool_row()[1])
        self.settle(2)
        places, runs = tool_row()
        if places is None:
            return "no name field at the bottom of LAYERS"
        if not runs:
            return Unable("the top layer has no Clone patch tool")
        self.reach("LAYERS Clone patch")
        self.driver.click(CLONE_PATCH_X + 30, (runs[-1][0] + runs[-1][1]) // 2)
        # The 2D view shows with the tool over the channel it shows (a 3D
        # view alone gives way to it); alone, it fills the views' place.
        # A stack that makes no channel (the filter alone) has no texture to
        # paint on: the 2D view says so, with no channel box (seed 61729).
        if not self.driver.wait_for(lambda: channel_box(self.shot()) is not None, 10):
            return Unable("the 2D view shows no channel to paint on")
        # The view's middle is measured once the 2D view fills the place: the
        # panels stand still at once, and a screen of the half-wide 2D view
        # beside the 3D view put the points 218 pixels right of the texture's
        # middle, the stroke starting past its edge (seed 2727).
        self.driver.click(*VIEW_BUTTONS["2D"])
        if not self.driver.wait_for(lambda: max(self.shot().convert("RGB").getpixel(VIEW_BUTTONS["2D"])) < 115, 10):
            return "the 2D view did not fill the place"
        shot = self.settle(4)
        box = channel_box(shot)
        if box is None:
            return "the 2D view went"
        left = box[0] - 68
        centre = ((left + RIGHT_PANEL_X) // 2, (HEADER_H + VIEWS_BOTTOM) // 2)
        view = (left, HEADER_H, RIGHT_PANEL_X, VIEWS_BOTTOM)
        source = (centre[0] + p["source"][0], centre[1] + p["source"][1])
        # The new source point shows where the click was: a marker placed
        # before, elsewhere, is not it.
        at_source = (source[0] - 12, source[1] - 12, source[0] + 12, source[1] + 12)
        self.driver.xdotool("mousemove", "--sync", *source)
        self.driver.xdotool("keydown", "ctrl")
        try:
            self.driver.click(*source)
        finally:
            self.driver.xdotool("keyup", "ctrl")
        if not self.driver.wait_for(lambda: colour_pixels(self.shot(), at_source, CLONE_SOURCE_COLOUR) >= MARKER_PIXELS,
                                    5):
            return Unable("the source point does not show where the click with Ctrl was")
        start, end = [(centre[0] + dx, centre[1] + dy) for dx, dy in p["stroke"]]
        drag(self.driver, start, end, steps=12)
        if not self.driver.wait_for(lambda: colour_pixels(self.shot(), view, CLONE_TARGET_COLOUR) >= MARKER_PIXELS,
                                    5):
            self.driver.screenshot("clone_patch_no_target_%d" % self.index)
            raise Finding("a stroke of the clone-patch tool over the texture, its source point placed, placed no "
                          "target point")
        self.reach("Lumarest mask painted")
        self.settle(8)
        return "source at %s, stroke %s to %s" % (source, start, end)

    def export_details(self, end):
        """EXPORT's details scrolled by the wheel to their top (or `end`)."""
        self.driver.click(*EXPORT_DETAILS, button=5 if end else 4, repeat=25)
        return self.settle(2)

    def export_channel_ticks(self):
        """EXPORT's channel boxes as the panel shows them, ticked or not, in
        their order: its details scrolled from their top notch by notch to
        their end, each box read where it shows whole; None where the panel
        changed while it was read, twice."""
        for _ in range(2):
            ticks = self.read_channel_ticks()
            if ticks is not None:
                return ticks
        return None

    def read_channel_ticks(self):
        # On a crowded machine the program takes a notch of the wheel late,
        # and its glide may stop a while half-way (seed 7120301 read the
        # details mid-way): each screen is read once it stands, the shift
        # measured between screens, and the details are at their end when a
        # notch moved nothing; the grid read last must be closed below.
        details = (RIGHT_PANEL_X + 8, EXPORT_DETAILS_TOP, RIGHT_PANEL_X + PANEL_W - 30, WINDOW_H)
        shot = self.details_standing(self.export_details(False), details)
        offset, boxes, shift = 0, [], WHEEL_NOTCH
        for _ in range(40):
            if shot is None:
                return None
            boxes += [(y + offset, column, ticked) for y, column, ticked in check_boxes(shot)]
            self.driver.click(*EXPORT_DETAILS, button=5)
            # A notch that moved the details less than its length may have
            # met their end: the next is given less time to show.
            if not self.driver.wait_for(lambda: difference_share(region(shot, details), region(self.shot(), details),
                                                                 8) > 0.002, 3 if shift >= WHEEL_NOTCH else 1):
                break
            after = self.details_standing(self.shot(), details)
            shift = scrolled_by(shot, after) if after is not None else None
            if shift is None:
                self.driver.keep(shot, "channels_unread_before_%d" % self.index)
                if after is not None:
                    self.driver.keep(after, "channels_unread_after_%d" % self.index)
                return None
            offset, shot = offset + shift, after
        ticks, last = last_grid(boxes)
        if last is None or not closed_below(shot, last - offset):
            self.driver.keep(shot, "channels_not_closed_%d" % self.index)
            return None
        return ticks

    def details_standing(self, shot, box):
        """The screen once EXPORT's details have stood still for a second, or
        None where they keep moving."""
        standing = [shot, time.time()]

        def still():
            now = self.shot()
            if difference_share(region(standing[0], box), region(now, box), 8) >= 0.001:
                standing[:] = [now, time.time()]
            return now if time.time() - standing[1] >= 1.0 else None
        return self.driver.wait_for(still, 10, 0.2)

    def export_boxes(self, shot):
        return [r for r in light_rows(shot, EXPORT_BOXES_X, HEADER_H + 60, WINDOW_H - 2) if r[1] - r[0] >= 20]

    def act_export_preset(self, p):
        """EXPORT's presets: one of the user's own imported (a copy of a
        default preset), or the preset chosen renamed, replaced by a file or
        deleted (the user's own alone may be replaced or deleted); the
        finished exports cleared from the queue; or the current collection
        exported, whose files must read, each material's named after it."""
        self.goto_lab(p["lab"])
        if not self.open_right("EXPORT"):
            return self.panel_outcome
        op = p["op"]
        if op == "collection":
            return self.export_collection(p)
        if op == "clear":
            if p.get("export_first"):
                exported = self.act_export({"lab": p["lab"], "format": 0, "resolution": 0, "name": EXPORT_NAMES[0]})
                self.note("  -> first %s" % exported)
                if not self.open_right("EXPORT"):
                    return self.panel_outcome
            shot = self.export_details(True)
            runs = [r for r in light_rows(shot, CLEAR_FINISHED_X, HEADER_H + 400, WINDOW_H - 2) if r[1] - r[0] >= 20]
            if not runs:
                return "no Clear finished button"
            place = (CLEAR_FINISHED_X - 40, (runs[-1][0] + runs[-1][1]) // 2)
            if not dark_text(shot, (place[0] - 50, place[1] - 10, place[0] + 30, place[1] + 10)):
                return Unable("Clear finished is greyed out: no export in the queue")
            self.reach("EXPORT Clear finished")
            self.driver.click(*place)
            after = self.settle(2)
            below = (RIGHT_PANEL_X + 8, place[1] + 22, RIGHT_PANEL_X + PANEL_W - 8, WINDOW_H - 2)
            cleared = difference_share(region(shot, below), region(after, below), 8) > 0.01 or \
                difference_share(region(shot, PANELS[1]), region(after, PANELS[1]), 8) > 0.01
            return "the queue %s" % ("changed" if cleared else "stayed (an export still runs)")
        shot = self.export_details(False)
        boxes = self.export_boxes(shot)
        if len(boxes) < EXPORT_PRESET_RUNS + 3:
            return "EXPORT's preset controls are not on the screen (%d boxes)" % len(boxes)
        preset, name_field, buttons = [(a + b) // 2 for a, b in boxes[EXPORT_PRESET_RUNS:EXPORT_PRESET_RUNS + 3]]
        if op == "import":
            button = (PRESET_BUTTONS_X["import"], buttons)
            if not self.choose_file(button, self.preset_files[p["file"]], title=PRESET_DIALOG_TITLES["import"]):
                return self.dialog_outcome
            self.reach("EXPORT preset import")
            self.settle(4)
            return "imported %s" % os.path.basename(self.preset_files[p["file"]])
        chosen = self.choose_preset(p["preset"])
        if isinstance(chosen, str):
            return chosen
        shot, preset, name_field, buttons = chosen
        button = (PRESET_BUTTONS_X.get(op, 0), buttons)
        enabled = lambda shot: dark_text(shot, (button[0] - 40, button[1] - 10, button[0] + 40,  # noqa: E731
                                                button[1] + 10), least=5)
        if op in ("replace", "delete") and not enabled(shot):
            # Those two act on a preset of the user's own: the entries after
            # None are tried in turn, once one of the user's own is imported.
            imported = False
            for entry in list(range(1, 7)) + ["import"] + list(range(1, 7)):
                if entry == "import":
                    imported = self.choose_file((PRESET_BUTTONS_X["import"], buttons), self.preset_files[p["file"]],
                                                title=PRESET_DIALOG_TITLES["import"])
                    if not imported:
                        break
                    self.settle(4)
                    continue
                chosen = self.choose_preset(entry)
                if isinstance(chosen, str):
                    return chosen
                shot, preset, name_field, buttons = chosen
                button = (PRESET_BUTTONS_X[op], buttons)
                if enabled(shot):
                    break
        box = (RIGHT_PANEL_X + 14, preset - 10, RIGHT_PANEL_X + 270, preset + 10)
        if op == "rename":
            field = (RIGHT_PANEL_X + 160, name_field)
            if not dark_text(shot, (field[0] - 140, field[1] - 10, field[0] + 140, field[1] + 10), least=5):
                return Unable("the preset's name field is empty: no preset chosen")
            self.reach("EXPORT preset rename")
            self.driver.click(*field, repeat=3)
            self.driver.key("ctrl+a")
            self.driver.type(p["name"])
            self.driver.key("Return")
            after = self.settle(2)
            renamed = difference_share(region(shot, box), region(after, box), 8) > 0.01
            return "the Preset box %s" % ("shows the new name" if renamed else "stayed")
        if not enabled(shot):
            return Unable("%s is greyed out: no preset of the user's own to choose" % op)
        self.reach("EXPORT preset " + op)
        if op == "replace":
            if not self.choose_file(button, self.preset_files[p["file"]], title=PRESET_DIALOG_TITLES["replace"]):
                return self.dialog_outcome
            self.settle(4)
            return "replaced by %s" % os.path.basename(self.preset_files[p["file"]])
        self.driver.click(*button)
        # Deleted, the preset is no longer chosen: the box shows None and
        # the buttons are greyed out, once the library has let it go (seed
        # 83957 looked while the panel still stood).
        if not self.driver.wait_for(lambda: not enabled(self.shot()), 10):
            self.driver.screenshot("preset_not_deleted_%d" % self.index)
            raise Finding("EXPORT's Delete was clicked on a preset of the user's own and stays enabled")
        return "deleted"

    def choose_preset(self, entry):
        """The entry of the Preset box (None, the presets offered by name)
        chosen from the top of its list; the screen then and the heights of
        the box, the preset's name field and its buttons."""
        boxes = self.export_boxes(self.settle(2))
        if len(boxes) < EXPORT_PRESET_RUNS + 3:
            return "EXPORT's preset controls are not on the screen (%d boxes)" % len(boxes)
        self.choose_in_box((RIGHT_PANEL_X + 160, (boxes[EXPORT_PRESET_RUNS][0] + boxes[EXPORT_PRESET_RUNS][1]) // 2),
                           0, "EXPORT preset", keys=["Up"] * 10 + ["Down"] * entry)
        shot = self.settle(2)
        boxes = self.export_boxes(shot)
        if len(boxes) < EXPORT_PRESET_RUNS + 3:
            return "EXPORT's preset controls are not on the screen (%d boxes)" % len(boxes)
        return (shot,) + tuple((a + b) // 2 for a, b in boxes[EXPORT_PRESET_RUNS:EXPORT_PRESET_RUNS + 3])

    def export_collection(self, p):
        """The collection RESOURCES shows exported through EXPORT's queue
        into a new folder: once the panel says it is done, every file in the
        folder is an image that reads, of one format and one size EXPORT
        offers."""
        self.choose_in_box(EXPORT_PLACES["target"], 1, "EXPORT target", "Down")
        self.choose_in_box(self.export_place("resolution", self.settle(2)), 0, "EXPORT resolution",
                           keys=["Up"] * len(EXPORT_SIZE_ORDER) + ["Down"] * p.get("resolution", 0))
        shot = self.export_details(False)
        boxes = self.export_boxes(shot)
        if len(boxes) < 6:
            return "EXPORT's boxes are not on the screen (%d)" % len(boxes)
        folder_field = (EXPORT_FOLDER[0], (boxes[1][0] + boxes[1][1]) // 2)
        button = (EXPORT_BUTTON[0], (boxes[5][0] + boxes[5][1]) // 2)
        label = (button[0] - 50, button[1] - 10, button[0] + 50, button[1] + 10)
        if not dark_text(shot, label):
            return Unable("the Export button is greyed out (a collection without materials)")
        folder = self.new_export_folder(folder_field)
        self.driver.click(RIGHT_PANEL_X + 160, HEADER_H + 8)
        ready = self.settle(2)
        self.reach("EXPORT collection")
        self.driver.click(*button)
        # "Exporting…" on the button until the queue has done every material.
        started = self.driver.wait_for(lambda: difference_share(region(ready, label), region(self.shot(), label), 8)
                                       > 0.02, 10)
        done = self.driver.wait_for(lambda: difference_share(region(ready, label), region(self.shot(), label), 8)
                                    < 0.005, 180)
        self.check_alive("the collection's export")
        if not done:
            self.driver.screenshot("collection_export_%d" % self.index)
            raise Finding("the export of a collection still runs after 180 s (%s)" % sorted(os.listdir(folder)))
        sizes, formats = set(), set()
        written = []
        for root, _, names in os.walk(folder):
            for name in names:
                path = os.path.join(root, name)
                written.append(os.path.relpath(path, folder))
                # A material's subfolder is named after it, as its files are.
                place = os.path.relpath(root, folder)
                if place != "." and not name.startswith(os.path.basename(place) + "_"):
                    raise Finding("the collection's export wrote %s into the subfolder of another material" % path)
                try:
                    size, held, _ = read_exported(path)
                    sizes.add(max(size))
                    formats.add((os.path.splitext(name)[1].lower().lstrip("."), held))
                except Exception as error:  # noqa: BLE001 - any failure to read is the finding
                    raise Finding("the collection's exported file %s does not read as an image: %s" % (path, error))
        wrong = sorted("%s holds %s" % kind for kind in formats if EXPORT_FORMATS.get(kind[0]) != kind[1])
        if wrong or len(formats) > 1 or len(sizes) > 1 or not sizes <= {EXPORT_SIZE_ORDER[p.get("resolution", 0)]}:
            raise Finding("the collection's exported files are of formats %s and sizes %s" % (
                sorted(formats), sorted(sizes)))
        return "the collection exported (%s): %d files %s" % ("told" if started else "at once", len(written),
                                                              sorted(written)[:6])

    def act_export_setting(self, p):
        self.goto_lab(p["lab"])
        if not self.open_right("EXPORT"):
            return self.panel_outcome
        control = p["control"]
        # The details below Resolution scroll: an earlier action may have
        # left them at their end (Clear finished), with the Preset box and
        # the check boxes above out of sight.
        shot = self.export_details(False) if control in EXPORT_DETAIL_CONTROLS else self.settle(2)
        place = self.export_place(control, shot)
        if control in EXPORT_BOXES:
            return self.choose_in_box(place, p["steps"], "EXPORT " + control, "Down" if p["steps"] % 2 else "Up")
        self.reach("EXPORT " + control)
        if control == "name":
            self.driver.click(*place, repeat=3)
            self.driver.key("ctrl+a")
            self.driver.type(p["name"])
            self.driver.click(RIGHT_PANEL_X + 160, HEADER_H + 8)
        elif control == "folder_button":
            return self.click_for_window(place, "EXPORT's folder button showed no dialog")
        else:
            self.driver.click(*place)
        self.settle(2)

    def act_pause(self, p):
        # The keys go to the view, not to a text field a click before left
        # with the keyboard.
        self.driver.click(VIEW_CENTRE[0], HEADER_H + 20)
        for _ in range(p["times"]):
            self.driver.key("p")
        self.reach("pause shortcut")
        self.settle(2)

    def act_right_click(self, p):
        self.reach("right click")
        self.driver.click(p["x"], p["y"], button=3)
        self.settle(2)
        self.driver.key("Escape")

    def act_drop(self, p):
        if p["file"] < len(self.photographs):
            path = self.photographs[p["file"]]
        elif p["file"] == len(self.photographs):
            path = os.path.join(self.scratch, "notes.txt")
            with open(path, "w") as handle:
                handle.write("not a photograph\n")
        else:
            path = os.path.join(self.scratch, "cut.png")
            with open(self.photographs[0], "rb") as source, open(path, "wb") as cut:
                cut.write(source.read()[:3000])
        target = p["target"]
        if target == "layers":
            if not self.layers():
                return "LAYERS did not open"
            place = (LAYER_ROW_X, LAYER_ROW_Y[0])
        elif target == "colour":
            self.goto_lab("Devazir")
            if not self.open_right("COLOR EXTRACTION"):
                return self.panel_outcome
            place = (RIGHT_PANEL_X + PANEL_W // 2, HEADER_H + 100)
        else:
            place = (VIEW_CENTRE[0], HEADER_H + 200)
        self.reach("drop on " + target)
        if p.get("told"):
            # The answer looked for below is a new message.
            self.driver.wait_for(lambda: not message_shown(self.shot()), 20, 0.1)
        answer = self.driver.drop_files(self.window, place[0], place[1], [path])
        if answer == "no answer":
            raise Finding("the window did not answer a drop of %s on %s" % (path, target))
        # COLOR EXTRACTION refuses a file it cannot read and says why, in its
        # warning colour (and no QML image of the panel tries to decode it:
        # the check of the log after each action tells).
        if target == "colour" and p["file"] > len(self.photographs) \
                and not self.driver.wait_for(lambda: colour_warning_pixels(self.shot()) > 100, 20):
            raise Finding("COLOR EXTRACTION did not say why it refused %s (%d pixels of its warning colour)"
                          % (path, colour_warning_pixels(self.shot())))
        # The view of Create and Explore takes photographs (Create onto the
        # stack, Explore into the current collection).
        if target == "view" and self.lab() in ("Create", "Explore") and p["file"] < len(self.photographs) \
                and not answer.startswith("accepted"):
            raise Finding("the view of %s refused the drop of the photograph %s (%s)" % (self.lab(), path, answer))
        if p.get("told"):
            def message():
                shot = self.shot()
                return shot if message_shown(shot) else None
            told = self.driver.wait_for(message, 20, 0.1)
            if told is None:
                raise Finding("the view of %s took the drop of %s (%s) and said nothing" % (self.lab(), path, answer))
            self.driver.keep(told, "told_after_drop")
        self.settle(8)
        return "%s: %s" % (os.path.basename(path), answer)

    def act_stop_program(self, p):
        """The program stopped (SIGSTOP) and let go again `p["seconds"]`
        later, whatever the run does meanwhile: what a user meets when the
        window hangs that long."""
        pid = self.app.process.pid
        os.kill(pid, signal.SIGSTOP)
        self.stopper = threading.Timer(p["seconds"], lambda: os.kill(pid, signal.SIGCONT))
        self.stopper.start()
        return "stopped for %d s" % p["seconds"]

    def act_reorder(self, p):
        """A layer's row dragged onto another row: the stack keeps as many
        rows (a reorder that is refused leaves them as they were)."""
        if not self.layers():
            return "LAYERS did not open"
        # Rows are counted, and dragged, in a list shown from its top. A list
        # that scrolls shows as many rows as its height holds, and that
        # height changes with the hints below it (a filter placed where it
        # does nothing): only a list shown whole tells the stack's rows.
        self.layers_to_top()
        before = self.settle(2)
        rows = self.layer_rows(before)
        if max(p["row"], p["to"]) >= rows or p["row"] == p["to"]:
            return Unable("no move from row %d to row %d (%d rows)" % (p["row"], p["to"], rows))
        self.reach("LAYERS reorder")
        drag(self.driver, (LAYER_ROW_X, LAYER_ROW_Y[p["row"]]), (LAYER_ROW_X, LAYER_ROW_Y[p["to"]]))
        self.settle(8)
        self.layers_to_top()
        after = self.settle(2)
        whole = not self.layers_scroll(before) and not self.layers_scroll(after)
        if whole and self.layer_rows(after) != rows:
            self.driver.screenshot("reorder_%d" % self.index)
            raise Finding("a layer dragged from row %d to row %d left %d rows of %d" % (
                p["row"], p["to"], self.layer_rows(after), rows))
        listed = (RIGHT_PANEL_X + 10, LAYER_ROW_Y[0] - 12, RIGHT_PANEL_X + PANEL_W - 10, LAYER_ROW_Y[rows - 1] + 12)
        moved = difference_share(region(after, listed), region(before, listed), 16) > 0.01
        return "moved" if moved else "the rows stayed in their order"

    def act_filters_search(self, p):
        """A word typed into FILTERS' search: a filter whose name holds it
        shows, none for a word no name holds; the search emptied again."""
        if self.lab() != "Create":
            self.goto_lab("Create")
        if not self.open_left("FILTERS"):
            return "FILTERS did not open"
        category = FILTER_SEARCHES[p["word"]]
        self.driver.click(*CATEGORY[category or "Material"])
        wait_for_still(self.driver, self.settle(2), FILTERS_BOX)
        self.reach("FILTERS search")
        self.driver.click(*FILTERS_SEARCH, repeat=3)
        self.driver.key("ctrl+a")
        self.driver.type(p["word"])
        expected = category is not None
        # Where no filter matches, the grid's place tells so in words: no
        # picture shows there.
        found = self.driver.wait_for(lambda: filter_cell_shown(self.shot(), 0, 0) if expected
                                     else not filter_picture_shown(self.shot(), 0, 0), 5)
        self.driver.click(*FILTERS_SEARCH, repeat=3)
        self.driver.key("ctrl+a")
        self.driver.key("BackSpace")
        self.driver.click(RIGHT_PANEL_X // 2, HEADER_H + 8)
        if not found:
            self.driver.screenshot("filters_search_%d" % self.index)
            raise Finding("FILTERS' search for %r shows %s" % (
                p["word"], "no filter" if expected else "a filter where no name holds the word"))
        if not self.driver.wait_for(lambda: filter_cell_shown(self.shot(), 0, 0), 5):
            raise Finding("FILTERS shows no filter once its search is emptied")
        return "%r: %s" % (p["word"], "a filter shows" if expected else "none shows")

    def act_second_start(self, p):
        """The program started again while it runs, as a user does from a
        launcher or a file manager (with a photograph, or none): the second
        start hands its arguments to the running one and ends, and the
        running one goes on."""
        arguments = [self.photographs[p["photo"]]] if p["photo"] < len(self.photographs) else []
        path = os.path.join(self.artefacts, "second_start_%d.log" % self.index)
        second = Program(self.program, self.display, self.home, path, arguments, environment=self.environment())
        self.reach("second start")
        code = second.wait(60 * x11driver.stretch())
        if code is None:
            second.kill()
            raise Finding("a second start did not end within %.0f s" % (60 * x11driver.stretch()))
        if code != 0:
            raise Finding("a second start ended with %s: %s" % (code, second.text()[-400:]))
        if self.driver.find_window("Sorbex Crucivel", 0.5) != self.window:
            raise Finding("the running program's window is not the one shown after a second start")
        self.settle(4)
        return "handed over %s" % (os.path.basename(arguments[0]) if arguments else "nothing")

    def act_escape(self, p):
        self.driver.key("Escape")
        self.settle(2)

    def keep_a_stack(self):
        """The home's saved stack, before the first action: a photograph's
        stack saved from LAYERS."""
        self.act_import_photograph({"photo": 0, "answer": "discard"})
        outcome = self.act_save_stack({"name": "Kept stack", "key": False})
        self.note("a saved stack to begin with: %s, %s" % (outcome, [os.path.basename(s) for s in saved_stacks(self.home)]))
        self.check_program("saving the first stack")

    # -- running -------------------------------------------------------------

    def play(self, index, name, params, aim=None):
        self.index = index
        self.red_message = ""
        self.note("%s %s%s" % (name, json.dumps(params, sort_keys=True), "  (steered to %s)" % aim if aim else ""))
        if name not in KEEP_THE_STACK:
            self.material_aspect = None
        try:
            outcome = getattr(self, "act_" + name)(params)
        except Failure as failure:
            # A step the action could not take (a panel that did not show
            # where it was looked for): no fault of the program by itself;
            # the checks below tell.
            outcome = "could not: %s" % failure
        self.check_alive(name)
        if not isinstance(outcome, Unable) and (
                not outcome or not re.search(r"did not|greyed out|could not|^no |nothing to", str(outcome))):
            self.reach(name)
        answered = self.answer_questions(params.get("answer", "discard"))
        self.shot()
        if outcome or answered:
            self.note("  -> %s" % "; ".join(str(x) for x in [outcome] + answered if x))
        if self.red_message:
            self.note("  the window showed a red message (%s.png)" % self.red_message)
        if self.keep_screens:
            self.driver.screenshot("%04d_%s" % (index, name))
        self.check_program("action %d (%s)" % (index, name))


def keep_earlier_run(folder):
    """Moves the files of a run made before into the folder into a
    subfolder "earlier-N" of it: a replay into the folder of the run it
    replays keeps what that run left. scripts/ui_fuzz.sh moves them itself
    before it opens the new run's output.txt, which stays."""
    names = [name for name in os.listdir(folder) if not name.startswith("earlier-") and name != "output.txt"]
    if not names:
        return None
    number = 1
    while os.path.exists(os.path.join(folder, "earlier-%d" % number)):
        number += 1
    earlier = os.path.join(folder, "earlier-%d" % number)
    os.makedirs(earlier)
    for name in names:
        shutil.move(os.path.join(folder, name), os.path.join(earlier, name))
    return earlier


def run(arguments):
    # The program is given the home's paths: whole ones.
    arguments.artefacts = os.path.abspath(arguments.artefacts)
    os.makedirs(arguments.artefacts, exist_ok=True)
    keep_earlier_run(arguments.artefacts)
    seed = arguments.seed
    x11driver.stretch_by_load()
    expected = EXPECTED_FINDINGS.get(arguments.case)
    fuzz = Run(arguments.program, arguments.artefacts, seed if arguments.case is None else arguments.case,
               arguments.keep)
    fuzz.memory_bound = arguments.memory_bound
    played = 0
    began = time.time()
    told = []
    try:
        fuzz.note("start: %s, %s" % (arguments.program, "case " + arguments.case if arguments.case else
                                     "seed %d, %s" % (seed, "%d actions" % arguments.actions if arguments.actions
                                                      else "%.1f minutes" % arguments.minutes)))
        fuzz.strict_files = arguments.case == "same_stack_saved_twice"
        fuzz.fixed_detail = compares_views(arguments.case)
        fuzz.start()
        fuzz.keep_a_stack()
        if arguments.case:
            for index, (name, params) in enumerate(CASES[arguments.case]):
                fuzz.play(index, name, params)
                played += 1
        else:
            draws = Draws(seed)
            end = began + arguments.minutes * 60
            index = 0
            while (arguments.actions and index < arguments.actions) or (not arguments.actions and time.time() < end):
                name, params, aim = draws.next()
                try:
                    fuzz.play(index, name, params, aim)
                except LogFinding as finding:
                    if not arguments.go_on:
                        raise
                    told.append(print_replay(fuzz, arguments, played, "FINDING (the run goes on)", finding))
                    fuzz.note("FINDING (%s): %s" % (told[-1], finding))
                index += 1
                played += 1
        fuzz.index = played
        if expected:
            print("ui_fuzz: case %s ended with no finding, where one was expected (%s)" % (arguments.case, expected))
            return 1
        summary(fuzz, played, began, not arguments.case)
        if told:
            # Each noted finding's replay may need the home it met.
            fuzz.keep_home = True
            print("ui_fuzz: seed %d: %d actions, %d findings of the log: %s" % (seed, played, len(told), told))
            return 1
        fuzz.note("done: %d actions in %.0f s, no finding" % (played, time.time() - began))
        print("ui_fuzz: %s: %d actions in %.0f s, no finding" % (
            "case " + arguments.case if arguments.case else "seed %d" % seed, played, time.time() - began))
        return 0
    except (Finding, Failure, Hang) as finding:
        if expected and isinstance(finding, Finding) and expected in str(finding):
            print("ui_fuzz: case %s: the expected finding: %s" % (arguments.case, str(finding).splitlines()[0]))
            return 0
        fuzz.keep_home = True
        summary(fuzz, played, began, not arguments.case)
        replay = print_replay(fuzz, arguments, played, "FINDING", finding)
        try:
            fuzz.driver.screenshot("finding")
        except Exception:  # noqa: BLE001 - the display may be gone with the program
            pass
        fuzz.note("FINDING (%s): %s" % (replay, finding))
        for path in fuzz.program_logs[-1:]:
            with open(path, encoding="utf-8", errors="replace") as handle:
                print("--- the end of %s:\n%s" % (path, "\n".join(handle.read().splitlines()[-40:])))
        for text in crash_reports(fuzz.home, arguments.artefacts):
            print("--- a crash report of the program:\n%s" % text)
            fuzz.note("crash report:\n%s" % text)
        return 1
    except Exception as error:  # noqa: BLE001 - the fuzzer's own fault, told as such
        fuzz.keep_home = True
        traceback.print_exc()
        replay = print_replay(fuzz, arguments, played, "the fuzzer's own failure", error)
        fuzz.note("the fuzzer failed (%s):\n%s" % (replay, traceback.format_exc()))
        return 2
    finally:
        fuzz.close()


def compares_views(case):
    """Whether a fixed case's views are compared after an undo or a redo,
    where its 3D view must draw at one detail: on a crowded machine a view
    that fits its detail to its frames' time shows the same material at
    fewer samples or at half the size from one moment to the next (seed
    7120303, a coarser sphere; the undo case beside 32 busy loops, a jagged
    stone). A run from a seed keeps the program's own budget."""
    return case is not None and any(name in ("undo", "redo") for name, _ in CASES[case])


def summary(fuzz, played, began, listed):
    """The pace of the run and the controls its actions reached; where
    `listed`, those a run must reach that it did not."""
    minutes = max(time.time() - began, 1) / 60
    text = "%d actions in %.1f minutes (%.1f a minute), the program's memory at most %d MB; reached: %s" % (
        played, minutes, played / minutes, fuzz.peak_memory,
        ", ".join("%s %d" % item for item in sorted(fuzz.reached.items())))
    fuzz.note(text)
    print("ui_fuzz:", text)
    if listed:
        missed = not_reached(fuzz.reached)
        text = "not reached: %s" % ", ".join(missed) if missed else "every listed control reached"
        fuzz.note(text)
        print("ui_fuzz:", text)


def print_replay(fuzz, arguments, played, kind, what):
    """Prints what ended the run and the line that replays it; returns the
    replay's arguments."""
    replay = ("--case %s" % arguments.case) if arguments.case else "--seed %d --actions %d" % (
        arguments.seed, played + 1)
    print("ui_fuzz: %s at action %d (%s): %s" % (kind, played, replay, what))
    print("replay: %s --program %s --artefacts DIR %s" % (os.path.abspath(__file__), arguments.program, replay))
    print("artefacts:", arguments.artefacts)
    return replay


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--artefacts", required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--minutes", type=float, default=3)
    parser.add_argument("--actions", type=int, default=0, help="play this many actions (not a time)")
    parser.add_argument("--case", choices=sorted(CASES), help="a fixed sequence in place of the generator's")
    parser.add_argument("--keep", action="store_true", help="a screenshot after every action")
    parser.add_argument("--memory-bound", type=int, default=MEMORY_BOUND,
                        help="the program's most resident memory in MB (default %(default)s)")
    parser.add_argument("--go-on", action="store_true",
                        help="note a finding of the log (ERROR, a flood of warnings) and go on")
    arguments = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(3))
    return run(arguments)


if __name__ == "__main__":
    sys.exit(main())
