#!/usr/bin/env python3
"""Filters that cannot do their work, on a photograph's stack in LAYERS: the
real program in a private X display, driven with X input events only,
checked on the screen's pixels and on the program's log.

- unrunnable_filter: "Unshader" without its weights file dropped on top of
  the photograph's material; the sphere keeps that material (the filter
  gives its input back) and LAYERS says why it cannot run.
- misplaced_filter: "Image Lumarest" dropped on the top row, where no
  photograph reaches it: LAYERS says why it does nothing, the sphere keeps
  its material, and the log says it once, not at every rebuild (a second
  photograph imported onto the stack rebuilds it).
- export_named_after_stack: EXPORT names the files of a saved stack after it.
- export_through_preset: an export through the Specular Glossiness preset
  writes the preset's channels.
- light_follows_equalization: a photograph's bright spot of light, which
  the base colour loses, leaves no glossy patch in the exported roughness.
- many_layers: seven layers, more than LAYERS shows, give it a scroll bar.
- hasty_drag: filters dragged as a window behind on its input is told of a
  drag (a press, one or two moves, a release) drop where they are released.
- import_typed_at_once: names typed into the image dialog as it shows are
  imported, the dialog opening in the folder of the photograph chosen last.
- text_field_keys: Tab in EXPORT's Folder field is the field's key, not the
  view's shortcut.
- filter_pictures: in a fresh home FILTERS shows a picture for every filter
  of every category, not the letter that stands for a missing one.
- filter_pictures_emptied_cache: the same after the thumbnail cache was
  emptied from Preferences, and after its folder was deleted from outside,
  while the program runs.
- fill_on_another_scan: "Image Lumarest" above a photograph given as Scan 4
  (nothing below makes the Scan 1 it fills), saved from LAYERS; started
  again, the stack opened from RESOURCES and the Explore lab entered: the
  view shows the photograph's material, and no log holds an ERROR line.
- material_fills_saved: four "Material Lumarest" layers without a mask on a
  photograph's stack, saved and opened again after a new start: the view
  shows the photograph's material, and no log holds an ERROR line.
- painted_mask_saved: a "Material Lumarest" layer whose mask is painted in
  the 2D view, the stack saved from LAYERS and the fill moved below another
  layer: every render of it runs, with no ERROR line; after a new start the
  saved stack shows the painted fill's material, and its saved mask holds
  the stroke.
No QML warning may reach the log. Every step leaves a screenshot in the
artefacts folder, kept when the test fails.

Usage: layer_faults_test.py <program> <photograph> <other photograph> <artefacts folder> <case>
"""
import math
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import numpy  # noqa: E402
from PIL import Image  # noqa: E402
from x11driver import Display, Driver, difference_share  # noqa: E402
from program import (BAR_W, EXPORT_BUTTON_Y, FILE_MENU, FOLDER_FIELD_Y, HEADER_H, LAB_TABS,  # noqa: E402
                     VIEW_BUTTONS, WINDOW_H, Failure, Program, check, check_no_qml_warnings, quit_from_file_menu,
                     region, run_test, start_new_project, wait_for_change, wait_for_still, wait_for_view)
from ui_fuzz import (CLONE_PATCH_X, CLONE_SOURCE_COLOUR, CLONE_TARGET_COLOUR, MARKER_PIXELS,  # noqa: E402
                     PARAMETERS_BOTTOM, VIEWS_BOTTOM, channel_box, colour_pixels, light_rows)
from panels import (CATEGORY, EXPORT_PANEL_BOX, EXPORT_PANEL_BUTTON, FILTERS_BOX, FILTERS_BUTTON,  # noqa: E402
                    FIRST_CELL, FIRST_PICTURE, GRID_CELL, IMPORT_BUTTON, LAYER_ROW_X, LAYER_ROW_Y, LAYER_ROWS,
                    PANEL_W, REASON_COLUMN, RIGHT_PANEL_X, SPHERE_BOX, Window, category_checked, drag,
                    expected_state_warnings, export_and_wait, filter_cell_shown, filter_grid_shown,
                    filter_picture_shown, data_folder, in_library, open_export_panel, reason_pixels, saved_stacks,
                    selected_layer_row, shows_reason, type_export_folder, wait_for_change_in)

# LAYERS' name field and Save button, at the panel's foot.
SAVE_NAME_FIELD = (RIGHT_PANEL_X + 106, HEADER_H + 829)
SAVE_BUTTON = (RIGHT_PANEL_X + 259, HEADER_H + 829)
# What the stack's structuring says of a filter in a place it cannot serve.
STRUCTURING_WORDS = ("could not find a filter of type", "instead of a filter")
# File > Preferences, over the window, and on its Caches page the thumbnail
# cache's Empty, the question it asks, and that question's Empty.
FILE_MENU_BOX = (0, HEADER_H, 200, 340)
PREFERENCES_ITEM = (40, 286)
PREFERENCES_BOX = (560, 250, 1040, 650)
PREFERENCES_CLOSE = (1021, 639)
EMPTY_THUMBNAIL_CACHE = (724, 423)
CONFIRMATION_BOX = (590, 396, 1010, 503)
CONFIRM_EMPTY = (972, 483)
# The rows' names, which move down when a layer comes in.
ROWS_BOX = (RIGHT_PANEL_X + 30, LAYER_ROW_Y[0] - 10, RIGHT_PANEL_X + PANEL_W - 20, LAYER_ROW_Y[5] + 10)


def structuring_lines(text):
    return [line for line in text.splitlines() if any(word in line for word in STRUCTURING_WORDS)]


def error_lines(text):
    return [line for line in text.splitlines() if line.startswith("[ERROR]")]


def photograph_stack(driver, app, photograph):
    """A new project and the photograph's stack in it; the window and the
    settled screenshot of the photograph's material."""
    created = start_new_project(driver, app, "Faults", kept=None)
    window = Window(driver, app, created)
    window.choose_file(IMPORT_BUTTON, photograph)
    window.wait_for_change(created, SPHERE_BOX, "the photograph's material did not show", 0.5, 60)
    return window, window.wait_for_steady(SPHERE_BOX)


def open_filters(driver, category):
    driver.click(*FILTERS_BUTTON)
    check(driver.wait_for(lambda: filter_grid_shown(driver.screenshot()), 10), "FILTERS did not open")
    wait_for_still(driver, driver.screenshot(), FILTERS_BOX)
    driver.click(*CATEGORY[category])
    check(driver.wait_for(lambda: category_checked(driver.screenshot(), category), 10),
          "the %s category did not take the click" % category)


def drop_filter(window, driver, cell, target, name, moves=None):
    """The filter of the grid's cell dragged onto the place in LAYERS, at a
    hand's pace or, given the pointer's moves, in those alone; the
    screenshot once the new layer shows and the view has settled."""
    column, row = cell
    check(driver.wait_for(lambda: filter_cell_shown(driver.screenshot(), column, row), 10),
          "%s's cell shows no filter" % name)
    wait_for_still(driver, driver.screenshot(), FILTERS_BOX)
    before = window.wait_for_steady(SPHERE_BOX)
    if moves is None:
        drag(driver, GRID_CELL(column, row), target)
    else:
        # The whole drag in one go: the window is told of a press, these
        # moves and a release, as a window behind on its input is, which
        # gets the moves between merged.
        driver.xdotool("mousemove", "--sync", *GRID_CELL(column, row))
        jumps = [word for place in moves for word in ("mousemove",) + tuple(place)]
        driver.xdotool("mousedown", 1, *jumps, "mouseup", 1)
    window.wait_for_change(before, ROWS_BOX, "%s dropped on the stack gave no new layer" % name, 0.01, 20, 6)
    return window.wait_for_steady(SPHERE_BOX, 300)


def same_sphere(shot, reference):
    share = difference_share(region(shot, SPHERE_BOX), region(reference, SPHERE_BOX), 16)
    return share < 0.01, share


def filter_on_top(driver, app, photograph, category, cell, name):
    """The filter of the category's cell dropped below the rows of
    LAYERS, which puts it on top of the stack; the window, the photograph's material, the screenshot
    once dropped, and the log's length before the drop."""
    window, material = photograph_stack(driver, app, photograph)
    driver.keep(material, "photograph_material")
    open_filters(driver, category)
    log_before = len(app.text())
    dropped = drop_filter(window, driver, cell, (LAYER_ROW_X, LAYER_ROW_Y[5]), name)
    driver.keep(dropped, "dropped")
    same, share = same_sphere(dropped, material)
    check(same, "the material changed with %s on top (%.0f%% of the sphere)" % (name, 100 * share))
    # The new layer is the top row; selected, it says why it does nothing.
    driver.click(LAYER_ROW_X, LAYER_ROW_Y[0])
    reason = driver.wait_for(lambda: shows_reason(driver.screenshot()), 20)
    check(reason is not None, "LAYERS gives no reason for %s (%d pixels)" % (name, reason_pixels(driver.screenshot())))
    driver.keep(wait_for_still(driver, reason, REASON_COLUMN), "reason")
    return window, material, log_before


def unrunnable_filter(driver, app, photograph, other):
    """Unshader without weights on top of the photograph's material: it
    cannot run, and gives its input back."""
    filter_on_top(driver, app, photograph, "Material", (0, 1), "Unshader")


def misplaced_filter(driver, app, photograph, other):
    """Image Lumarest on top, where a material reaches it: it does nothing,
    LAYERS says so, and the log says so once through every rebuild."""
    window, material, log_before = filter_on_top(driver, app, photograph, "Photograph", (0, 0), "Image Lumarest")
    # A second photograph rebuilds the stack.
    before = driver.screenshot()
    window.choose_file(IMPORT_BUTTON, other)
    window.wait_for_change(before, ROWS_BOX, "the second photograph gave no new layer", 0.01, 60, 6)
    driver.keep(window.wait_for_steady(SPHERE_BOX, 300), "second_photograph")
    text = app.text()[log_before:]
    lines = structuring_lines(text)
    check(len(lines) <= 1, "the structuring said it %d times: %s" % (len(lines), lines[:3]))
    check(not error_lines(text), "%d ERROR lines: %s" % (len(error_lines(text)), error_lines(text)[:2]))


def hasty_drag(driver, app, photograph, other):
    """Filters dragged in a few moves still drop, above the row under the
    pointer at the release, where the new layer is then selected: Unshader
    in a single move onto the photograph's row (under Image to Material),
    Image Lumarest in a move just past the drag distance and one onto the
    top row."""
    window, material = photograph_stack(driver, app, photograph)
    drops = [("Unshader", "Material", (0, 1), 1, lambda start, end: [end]),
             ("Image Lumarest", "Photograph", (0, 0), 0, lambda start, end: [(start[0] + 20, start[1]), end])]
    for index, (name, category, cell, row, moves) in enumerate(drops):
        if index == 0:
            open_filters(driver, category)
        else:
            driver.click(*CATEGORY[category])
            check(driver.wait_for(lambda: category_checked(driver.screenshot(), category), 10),
                  "the %s category did not take the click" % category)
        target = (LAYER_ROW_X, LAYER_ROW_Y[row])
        dropped = drop_filter(window, driver, cell, target, name, moves(GRID_CELL(*cell), target))
        driver.keep(dropped, "dropped_" + name.replace(" ", "_").lower())
        check(driver.wait_for(lambda: selected_layer_row(driver.screenshot()) == row, 20),
              "%s released on row %d: row %s is selected" % (name, row, selected_layer_row(driver.screenshot())))


def import_typed_at_once(driver, app, photograph, other):
    """A name typed into the image dialog as soon as it shows, then Return,
    imports that photograph, the dialog being in its folder before it shows:
    a name alone in the folder of a first dialog (home, where no Pictures
    folder is), a whole path into another folder, then a name alone again,
    in the folder of the photograph chosen last."""
    created = start_new_project(driver, app, "Typed", kept=None)
    shutil.copy(photograph, os.path.join(app.home, "first.png"))
    check(os.path.exists(os.path.join(os.path.dirname(other), "coins.png")), "no coins.png beside %s" % other)
    main = driver.keyboard_window
    for typed in ("first.png", other, "coins.png"):
        before = driver.screenshot()
        driver.click(*IMPORT_BUTTON)
        dialog = driver.find_window("Please select an image file", 15)
        check(dialog is not None, "the image file dialog did not open for %s" % typed)
        driver.focus(dialog)
        driver.type(typed)
        driver.key("Return")
        driver.keyboard_window = main
        check(driver.wait_for(lambda: driver.find_window("Please select an image file", 0.1) is None, 20),
              "the dialog stayed open with %s typed" % typed)
        changed = wait_for_change_in(driver, before, ROWS_BOX, "%s typed into the dialog gave no new layer" % typed,
                                     0.01, 60)
        driver.keep(wait_for_still(driver, changed, ROWS_BOX), "imported_" + os.path.basename(typed))


def view_checked(shot, name):
    """Whether the view button of that name is the checked one (darker)."""
    return max(shot.convert("RGB").getpixel(VIEW_BUTTONS[name])) < 115


def text_field_keys(driver, app, photograph, other):
    """Tab in EXPORT's Folder field moves the keyboard to the next control
    and leaves the view alone; a second Tab, from that control, goes from
    the 3D view to the 2D view (it would reach "3D & 2D" had the first one
    switched the view too)."""
    window, material = photograph_stack(driver, app, photograph)
    check(view_checked(material, "3D"), "the 3D view is not the one shown")
    layers = driver.screenshot()
    driver.click(*EXPORT_PANEL_BUTTON)
    panel_box = (RIGHT_PANEL_X, HEADER_H, RIGHT_PANEL_X + PANEL_W, EXPORT_BUTTON_Y + 20)
    window.wait_for_change(layers, panel_box, "the EXPORT panel did not open", 0.05, 20)
    driver.keep(wait_for_still(driver, driver.screenshot(), panel_box), "export_panel")
    driver.click(RIGHT_PANEL_X + 130, FOLDER_FIELD_Y)
    driver.key("Tab")
    driver.key("Tab")
    shown = driver.wait_for(lambda: (lambda shot: shot if not view_checked(shot, "3D") else None)(
        driver.screenshot()), 20)
    check(shown is not None, "a Tab outside the Folder field did not switch the view")
    driver.keep(shown, "after_two_tabs")
    check(view_checked(shown, "2D"), "Tab in the Folder field switched the view (\"3D & 2D\" shows after two)")


def export_named_after_stack(driver, app, photograph, other):
    """A stack saved as "Brick wall" and exported from EXPORT as it opens:
    the files are named after the stack."""
    window, material = photograph_stack(driver, app, photograph)
    home = app.home
    created = os.path.join(home, ".local", "share", "Quorvane", "Sorbex Crucivel", "createdMaterials")
    driver.click(*SAVE_NAME_FIELD)
    driver.type("Brick wall")
    driver.click(*SAVE_BUTTON)
    check(driver.wait_for(lambda: os.path.isdir(created) and any(name.endswith(".json")
                                                                for name in os.listdir(created)), 60),
          "Save wrote no stack")
    names = export_from_panel(driver, app, window, os.path.join(home, "exported"),
                              lambda panel_box, closed: driver.keep(closed, "export_panel"))
    check(names and all(name.startswith("Brick wall_") for name in names),
          "the exported files are not named after the stack: %s" % names)


# EXPORT's Preset box, below its Resolution, subfolder and Export rows.
EXPORT_PRESET_BOX = (RIGHT_PANEL_X + 160, HEADER_H + 554)


def export_from_panel(driver, app, window, folder, choose=None):
    """Opens EXPORT, lets `choose` set it (given the panel's box and its
    settled screenshot), exports into the folder and waits for the export's
    end; the names written."""
    closed = open_export_panel(driver, window)
    if choose:
        choose(EXPORT_PANEL_BOX, closed)
    type_export_folder(driver, folder)
    export_and_wait(driver, app, "exported")
    return sorted(os.listdir(folder))


def export_through_preset(driver, app, photograph, other):
    """The photograph's material exported through the last shipped preset,
    Specular Glossiness: the files are the preset's channels, the diffuse,
    specular and glossiness it makes of the material's among them."""
    window, material = photograph_stack(driver, app, photograph)

    def last_preset(panel_box, closed):
        driver.click(*EXPORT_PRESET_BOX)
        window.wait_for_change(closed, panel_box, "the Preset list did not open", 0.02, 10, 8)
        # The list stops at its last entry.
        for _ in range(5):
            driver.key("Down")
        driver.key("Return")
        driver.keep(wait_for_still(driver, driver.screenshot(), panel_box), "preset_chosen")
    names = export_from_panel(driver, app, window, os.path.join(app.home, "exported"), last_preset)
    channels = {os.path.splitext(name)[0].rsplit("_", 1)[-1] for name in names}
    check({"diffuse", "specular", "glossiness"} <= channels,
          "the export through Specular Glossiness wrote %s, not the preset's channels" % names)
    check("baseColor" not in channels, "the export through Specular Glossiness wrote the material's own "
          "base colour: %s" % names)


def spot_ratio(path, size, centre, radius):
    """The mean of the picture's luminance (its only channel for a grey
    picture) inside the spot, against its lower right quarter; the spot is
    given in the photograph's pixels, which the picture may scale."""
    values = numpy.asarray(Image.open(path), dtype=numpy.float64)
    if values.ndim == 3:
        values = values[..., 0] * 0.2126 + values[..., 1] * 0.7152 + values[..., 2] * 0.0722
    scale = values.shape[1] / size
    ys, xs = numpy.mgrid[0:values.shape[0], 0:values.shape[1]] / scale
    spot = numpy.hypot(xs - centre, ys - centre) < radius * 0.5
    elsewhere = (xs >= size / 2) & (ys >= size / 2)
    return values[spot].mean() / values[elsewhere].mean()


def light_follows_equalization(driver, app, photograph, other):
    """A photograph with a bright spot of light on it (the other photograph,
    three times as bright at the spot's middle), taken in and exported as
    it comes (Light Equalization 1): the base colour loses the spot, and so
    does the roughness made from the same light, which shows no glossy
    patch where the light fell."""
    size, centre, radius = 512, 160.0, 80.0
    lit = Image.open(other).convert("RGB").resize((size, size))
    pixels = lit.load()
    for y in range(size):
        for x in range(size):
            d = math.hypot(x - centre, y - centre) / radius
            gain = 1.0 + 2.0 * math.exp(-d * d)
            pixels[x, y] = tuple(min(255, int(round(c * gain))) for c in pixels[x, y])
    spotted = os.path.join(app.home, "spotted grass.png")
    lit.save(spotted)
    check(spot_ratio(spotted, size, centre, radius) > 1.8, "the spot is not bright enough to tell")
    window, material = photograph_stack(driver, app, spotted)
    folder = os.path.join(app.home, "exported")
    names = export_from_panel(driver, app, window, folder)
    ratios = {}
    for channel in ("baseColor", "roughness"):
        found = [name for name in names if name.endswith("_%s.png" % channel)]
        check(found, "the export wrote no %s: %s" % (channel, names))
        ratios[channel] = spot_ratio(os.path.join(folder, found[0]), size, centre, radius)
    check(abs(ratios["baseColor"] - 1.0) < 0.15, "the base colour keeps the spot: %s" % ratios)
    check(abs(ratios["roughness"] - 1.0) < 0.1, "the roughness keeps the spot the base colour lost "
          "(a glossy patch where the light fell): %s" % ratios)


def scroll_bar_rows(shot):
    """How many pixel rows of the list show a bar at its right edge: a
    column whose colour there differs from the row's own further left."""
    rgb = shot.convert("RGB")
    rows = 0
    for y in range(LAYER_ROW_Y[0] - 15, LAYER_ROW_Y[3] + 15):
        bar = rgb.getpixel((RIGHT_PANEL_X + 304, y))
        row = rgb.getpixel((RIGHT_PANEL_X + 280, y))
        rows += 1 if max(abs(c - r) for c, r in zip(bar, row)) > 30 else 0
    return rows


def many_layers(driver, app, photograph, other):
    """Four more photographs on the stack: seven rows, more than LAYERS
    shows at once; a scroll bar tells, where three rows showed none."""
    window, material = photograph_stack(driver, app, photograph)
    few = wait_for_still(driver, driver.screenshot(), ROWS_BOX)
    driver.keep(few, "three_rows")
    check(scroll_bar_rows(few) == 0, "three rows and a scroll bar (%d pixel rows)" % scroll_bar_rows(few))
    folder = os.path.dirname(other)
    for name in ("camera.png", "coins.png", "coffee.png", "chelsea.png"):
        before = driver.screenshot()
        window.choose_file(IMPORT_BUTTON, os.path.join(folder, name))
        window.wait_for_change(before, ROWS_BOX, "%s gave no new layer" % name, 0.01, 60, 6)
    many = wait_for_still(driver, driver.screenshot(), ROWS_BOX)
    driver.keep(many, "seven_rows")
    check(scroll_bar_rows(many) > 40, "seven rows and no scroll bar (%d pixel rows)" % scroll_bar_rows(many))


# The built-in filters of each category in the order FILTERS shows them.
FILTERS_BY_CATEGORY = {"Color": ["Color Variation"],
                       "Material": ["Base Material", "Material Lumarest", "Normal to Height", "Unshader"],
                       "Photograph": ["Image Lumarest", "Image to Material", "Multiangle To Material"]}


def pictures_in_every_category(driver, when, open_panel):
    """Each category of FILTERS chosen in turn (the panel opened first when
    `open_panel`): every cell shows its filter's picture."""
    if open_panel:
        driver.click(*FILTERS_BUTTON)
        check(driver.wait_for(lambda: filter_grid_shown(driver.screenshot()), 10), "FILTERS did not open")
        # The panel slides in: its category buttons take clicks once it stands.
        wait_for_still(driver, driver.screenshot(), FILTERS_BOX)
    for category, names in FILTERS_BY_CATEGORY.items():
        driver.click(*CATEGORY[category])
        check(driver.wait_for(lambda: category_checked(driver.screenshot(), category), 10),
              "the %s category did not take the click" % category)
        for index, name in enumerate(names):
            cell = (index % 3, index // 3)
            shown = driver.wait_for(lambda: filter_picture_shown(driver.screenshot(), *cell), 20)
            check(shown is not None, "%s's cell in FILTERS shows no picture (%s, %s)" % (name, category, when))
        driver.keep(wait_for_still(driver, driver.screenshot(), FILTERS_BOX),
                    "filters_%s_%s" % (category.lower(), when.replace(" ", "_")))


def pictures_project(driver, app):
    start_new_project(driver, app, "Pictures", kept=None)


def filter_pictures(driver, app, photograph, other):
    """Each category of FILTERS opened in a fresh home: every cell shows its
    filter's picture."""
    pictures_project(driver, app)
    pictures_in_every_category(driver, "fresh home", True)


def empty_thumbnail_cache(driver):
    """File > Preferences, the thumbnail cache's Empty, confirmed, and
    Preferences closed again; screenshots of each step kept."""
    closed = driver.screenshot()
    driver.click(*FILE_MENU)
    menu = wait_for_change(driver, closed, FILE_MENU_BOX, share=0.02)
    check(menu is not None, "the File menu did not open")
    driver.click(*PREFERENCES_ITEM)
    shown = wait_for_change(driver, closed, PREFERENCES_BOX, share=0.3)
    check(shown is not None, "Preferences did not show")
    shown = wait_for_still(driver, shown, PREFERENCES_BOX)
    driver.keep(shown, "preferences")
    driver.click(*EMPTY_THUMBNAIL_CACHE)
    # The question's face is the colour of the page under it: its title, text
    # and buttons are what change.
    asked = wait_for_change(driver, shown, CONFIRMATION_BOX, share=0.1)
    check(asked is not None, "the thumbnail cache's Empty asked nothing")
    asked = wait_for_still(driver, asked, CONFIRMATION_BOX)
    driver.keep(asked, "empty_question")
    driver.click(*CONFIRM_EMPTY)
    answered = wait_for_change(driver, asked, CONFIRMATION_BOX, share=0.1)
    check(answered is not None, "the question stayed after Empty")
    driver.click(*PREFERENCES_CLOSE)
    gone = wait_for_change(driver, answered, PREFERENCES_BOX, share=0.3)
    check(gone is not None, "Preferences stayed after Close")
    driver.keep(wait_for_still(driver, gone), "preferences_closed")


def filter_pictures_emptied_cache(driver, app, photograph, other):
    """FILTERS' pictures, then the thumbnail cache emptied from Preferences
    and the pictures again, then its folder deleted from outside and the
    pictures again: the window keeps showing every filter's picture."""
    pictures_project(driver, app)
    pictures_in_every_category(driver, "fresh home", True)
    cache = os.path.join(data_folder(app.home), "thumbnailCache")
    # Emptying takes every file of the folder: this one shows it was done.
    marker = os.path.join(cache, "marker.png")
    with open(marker, "wb") as written:
        written.write(b"not a picture")
    empty_thumbnail_cache(driver)
    check(os.path.isdir(cache) and not os.listdir(cache),
          "Preferences' Empty left the thumbnail cache with %s" % (os.listdir(cache) if os.path.isdir(cache) else
                                                                   "no folder"))
    pictures_in_every_category(driver, "cache emptied", False)
    shutil.rmtree(cache)
    pictures_in_every_category(driver, "cache deleted", False)


# The column of LAYERS' boxes at its foot where no letter stands: a selected
# photograph's usage box, "Photographs as" and the name field with Save.
FOOT_BOXES_X = RIGHT_PANEL_X + 304
FOOT_BOXES_BOX = (RIGHT_PANEL_X, HEADER_H + 500, RIGHT_PANEL_X + PANEL_W, WINDOW_H)


def foot_boxes(shot):
    """The centres' heights of the light boxes at the foot of LAYERS, from
    the top: runs of rows where their column is light."""
    rgb = shot.convert("RGB")
    runs, start = [], None
    for y in range(FOOT_BOXES_BOX[1], WINDOW_H - 2):
        light = min(rgb.getpixel((FOOT_BOXES_X, y))) > 195
        if light and start is None:
            start = y
        elif not light and start is not None:
            if y - start >= 20:
                runs.append((start + y) // 2)
            start = None
    return runs


def photograph_as_scan(window, driver, row, scan):
    """The photograph's row of LAYERS selected and its usage box set to
    Scan `scan` (its list runs Scan 1, Scan 2 ... from the top); the
    screenshot once the view has settled."""
    before = driver.screenshot()
    driver.click(LAYER_ROW_X, LAYER_ROW_Y[row])
    # Selected, the photograph's row shows its usage box above "Photographs as".
    shown = driver.wait_for(lambda: (lambda shot: shot if len(foot_boxes(shot)) == 3 else None)(
        driver.screenshot()), 20)
    check(shown is not None, "the photograph's row shows no usage box (%s)" % foot_boxes(driver.screenshot()))
    shown = wait_for_still(driver, shown, FOOT_BOXES_BOX)
    driver.keep(shown, "photograph_selected")
    usage_box = (FOOT_BOXES_X - 60, foot_boxes(shown)[0])
    driver.click(*usage_box)
    listed = wait_for_change(driver, shown, (RIGHT_PANEL_X, HEADER_H, RIGHT_PANEL_X + PANEL_W, WINDOW_H), share=0.02)
    check(listed is not None, "the photograph's usage list did not open")
    driver.keep(wait_for_still(driver, listed), "usage_list")
    # The list opens on the usage the photograph has, Scan 1.
    for _ in range(scan - 1):
        driver.key("Down")
    driver.key("Return")
    window.wait_for_change(before, SPHERE_BOX, "Scan %d did not change the material" % scan, 0.05, 120)
    return window.wait_for_steady(SPHERE_BOX, 300)


def save_stack(driver, app, name):
    """LAYERS' Save under the name: the stack's file once it is written and
    in the library."""
    driver.click(*SAVE_NAME_FIELD)
    driver.type(name)
    driver.click(*SAVE_BUTTON)
    check(driver.wait_for(lambda: len(saved_stacks(app.home)) == 1, 60), "Save wrote %s" % saved_stacks(app.home))
    stack = saved_stacks(app.home)[0]
    check(driver.wait_for(lambda: in_library(app.home, driver.artefacts, stack), 30),
          "the saved stack is in no collection")
    driver.keep(wait_for_still(driver, driver.screenshot()), "saved")
    return stack


def saved_masks(stack):
    """The images saved beside the stack: the masks of its layers."""
    return [name for name in os.listdir(os.path.dirname(stack)) if name.endswith(".tif")]


def check_no_errors(text, session):
    errors = error_lines(text)
    check(not errors, "the %s session logged %d ERROR lines, the first: %s" % (session, len(errors), errors[:2]))


def check_quiet(text, session):
    """No ERROR line, no QML warning and no warning of an expected state."""
    check_no_errors(text, session)
    check_no_qml_warnings(text)
    check(not expected_state_warnings(text), "warnings of expected states in the %s session: %s"
          % (session, expected_state_warnings(text)))


def reopen_saved_stack(driver, app, empty_library, name):
    """The program quit and started again with the same home, and the saved
    stack opened from RESOURCES with a double click on its cell
    (`empty_library`, an idle screenshot, shows that cell before the save);
    the new program and its window once the stack's layers show."""
    quit_from_file_menu(driver, app)
    check_quiet(app.text(), "first")
    again = app.start_again(name)
    main = driver.find_window("Sorbex Crucivel", 30)
    check(main is not None, "the main window did not show again")
    driver.focus(main)
    wait_for_view(driver, again)
    # The busy indicator may spin from the start: the corner it leaves is
    # that of the empty library's screenshot, taken idle.
    window = Window(driver, again, empty_library)

    def listed():
        shot = driver.screenshot()
        return shot if difference_share(region(shot, FIRST_PICTURE), region(empty_library, FIRST_PICTURE),
                                        6) > 0.5 else None
    cell = driver.wait_for(listed, 60)
    check(cell is not None, "RESOURCES does not show the saved stack")
    driver.keep(cell, "listed")
    driver.click(*FIRST_CELL, repeat=2)

    def layers_shown():
        shot = driver.screenshot()
        return shot if difference_share(region(shot, LAYER_ROWS), region(cell, LAYER_ROWS), 6) > 0.3 else None
    check(driver.wait_for(layers_shown, 60) is not None, "the saved stack opened without its layers")
    return again, window


def fill_on_another_scan(driver, app, photograph, other):
    """Image Lumarest over a photograph given as Scan 4: no layer below
    makes the Scan 1 it fills, and its mask is blank. Saved, the mask is
    written with the stack; read back on the next start it is opaque black.
    The stack opened again and Explore entered give no ERROR line, and the
    view shows the photograph's material."""
    window, material = photograph_stack(driver, app, photograph)
    driver.keep(material, "photograph_material")
    open_filters(driver, "Photograph")
    # Dropped on the photograph's row: above it, under Image to Material.
    driver.keep(drop_filter(window, driver, (0, 0), (LAYER_ROW_X, LAYER_ROW_Y[1]), "Image Lumarest"), "dropped")
    scanned = photograph_as_scan(window, driver, 2, 4)
    driver.keep(scanned, "scan_4")
    # Selected, the fill gets the blank mask its clone-patch tool paints on,
    # which the save then writes.
    driver.click(LAYER_ROW_X, LAYER_ROW_Y[1])
    check(driver.wait_for(lambda: selected_layer_row(driver.screenshot()) == 1, 20), "the fill's row is not selected")
    driver.keep(window.wait_for_steady(SPHERE_BOX, 300), "fill_selected")
    stack = save_stack(driver, app, "Fill on Scan 4")
    with open(stack, encoding="utf-8") as saved:
        check("scan4" in saved.read(), "the saved stack does not give the photograph as Scan 4")
    check(saved_masks(stack), "the stack was saved without the fill's mask")

    again, window = reopen_saved_stack(driver, app, material, "reopened")
    driver.keep(window.wait_for_same(scanned, SPHERE_BOX, "the stack opened again does not show the photograph's "
                                     "material", 300), "reopened")
    check_no_errors(again.text(), "reopened")
    explored = again.text().count('to lab "Explore"')
    driver.click(*LAB_TABS["Explore"])
    check(driver.wait_for(lambda: again.text().count('to lab "Explore"') > explored, 20), "no change to Explore")
    driver.keep(window.wait_for_same(scanned, SPHERE_BOX, "Explore does not show the photograph's material", 300),
                "explore")
    check_no_errors(again.text(), "reopened")
    return again


def material_fills_saved(driver, app, photograph, other):
    """Four Material Lumarest layers without a mask on top of a photograph's
    stack, saved and opened again after a new start: no ERROR line, and the
    view shows the photograph's material."""
    window, material = photograph_stack(driver, app, photograph)
    driver.keep(material, "photograph_material")
    open_filters(driver, "Material")
    for index in range(4):
        # Released on the top row, each goes on top of the stack.
        dropped = drop_filter(window, driver, (1, 0), (LAYER_ROW_X, LAYER_ROW_Y[0]), "Material Lumarest")
        driver.keep(dropped, "dropped_%d" % index)
    same, share = same_sphere(dropped, material)
    check(same, "four fills without a mask changed the material (%.0f%% of the sphere)" % (100 * share))
    # The fill dropped last is selected: its blank mask is saved.
    check(saved_masks(save_stack(driver, app, "Four fills")), "the stack was saved without a fill's mask")
    again, window = reopen_saved_stack(driver, app, material, "reopened")
    driver.keep(window.wait_for_same(material, SPHERE_BOX, "the stack opened again does not show the photograph's "
                                     "material", 300), "reopened")
    check_no_errors(again.text(), "reopened")
    return again


def clone_patch_button(shot):
    """The centre of the selected fill's "Clone patch" button, the last light
    box of its column between the parameters and the stack's name field, or
    None."""
    runs = [run for run in light_rows(shot, CLONE_PATCH_X, PARAMETERS_BOTTOM - 40, SAVE_NAME_FIELD[1] - 20)
            if run[1] - run[0] >= 20]
    return (CLONE_PATCH_X + 30, (runs[-1][0] + runs[-1][1]) // 2) if runs else None


def paint_mask(driver, source, stroke):
    """In the 2D view the clone-patch tool shows: a click with Ctrl held
    places the source point, and a stroke from the target point paints the
    area to fill; each point shows once placed. Offsets from the view's
    middle."""
    check(driver.wait_for(lambda: channel_box(driver.screenshot()) is not None, 20),
          "the 2D view shows no channel to paint on")
    driver.click(*VIEW_BUTTONS["2D"])
    check(driver.wait_for(lambda: view_checked(driver.screenshot(), "2D"), 10), "the 2D view did not fill the place")
    # Still but for the busy indicator, which spins while the fill renders.
    shot = wait_for_still(driver, driver.screenshot(), (BAR_W, HEADER_H, RIGHT_PANEL_X - 64, VIEWS_BOTTOM))
    box = channel_box(shot)
    check(box is not None, "the 2D view went")
    left = box[0] - 68
    view = (left, HEADER_H, RIGHT_PANEL_X, VIEWS_BOTTOM)
    centre = ((left + RIGHT_PANEL_X) // 2, (HEADER_H + VIEWS_BOTTOM) // 2)
    place = (centre[0] + source[0], centre[1] + source[1])
    driver.xdotool("mousemove", "--sync", *place)
    driver.xdotool("keydown", "ctrl")
    try:
        driver.click(*place)
    finally:
        driver.xdotool("keyup", "ctrl")
    check(driver.wait_for(lambda: colour_pixels(driver.screenshot(), view, CLONE_SOURCE_COLOUR) >= MARKER_PIXELS, 10),
          "the source point shows nowhere")
    start, end = [(centre[0] + dx, centre[1] + dy) for dx, dy in stroke]
    drag(driver, start, end, steps=12)
    check(driver.wait_for(lambda: colour_pixels(driver.screenshot(), view, CLONE_TARGET_COLOUR) >= MARKER_PIXELS, 10),
          "the stroke placed no target point")


def fill_ran_or_failed(app, since):
    """Whether, in the log past `since`, a fill ran to its end or an
    evaluation failed."""
    text = app.text()[since:]
    return "PatchMatch Filter Execution Time" in text or "requestEvaluation(): " in text


def painted_box(path):
    """The box (left, top, right, bottom) of a mask's painted pixels and the
    mask's size, or None for a blank mask."""
    grey = numpy.asarray(Image.open(path).convert("L"))
    rows, columns = numpy.nonzero(grey)
    if not len(rows):
        return None
    return (int(columns.min()), int(rows.min()), int(columns.max()), int(rows.max())), grey.shape[::-1]


def painted_mask_saved(driver, app, photograph, other):
    """A Material Lumarest layer on top of a photograph's stack and Normal to
    Height, its mask painted with the clone-patch tool in the 2D view,
    the stack saved from LAYERS (the window opens the saved stack), the fill
    moved below Normal to Height: each of its renders runs, with no ERROR
    line. Started again, the saved stack opened shows the material of the
    painted fill, and its saved mask holds the stroke."""
    window, material = photograph_stack(driver, app, photograph)
    driver.keep(material, "photograph_material")
    open_filters(driver, "Material")
    for name, cell in (("Normal to Height", (2, 0)), ("Material Lumarest", (1, 0))):
        driver.keep(drop_filter(window, driver, cell, (LAYER_ROW_X, LAYER_ROW_Y[0]), name),
                    "dropped_" + name.replace(" ", "_").lower())
    driver.click(LAYER_ROW_X, LAYER_ROW_Y[0])
    check(driver.wait_for(lambda: selected_layer_row(driver.screenshot()) == 0, 20), "the fill's row is not selected")
    selected = wait_for_still(driver, driver.screenshot(), (RIGHT_PANEL_X, HEADER_H, RIGHT_PANEL_X + PANEL_W, WINDOW_H))
    button = clone_patch_button(selected)
    check(button is not None, "the fill shows no Clone patch button")
    driver.keep(selected, "fill_selected")
    since = len(app.text())
    driver.click(*button)
    paint_mask(driver, (-25, -24), [(-44, -56), (-24, -28)])
    driver.keep(driver.screenshot(), "painted")
    check(driver.wait_for(lambda: fill_ran_or_failed(app, since), 300), "the painted mask started no fill")
    check_no_errors(app.text(), "painting")
    driver.click(*VIEW_BUTTONS["3D"])
    check(driver.wait_for(lambda: view_checked(driver.screenshot(), "3D"), 10), "the 3D view did not come back")
    # Until its first frame at the size of the whole place, the 3D view shows
    # its last one, drawn for a narrower place (the layout in between), which can
    # stand still for longer than a frame takes on a loaded machine.
    wait_for_view(driver, app, "the 3D view did not draw its sphere at its size")
    painted = window.wait_for_steady(SPHERE_BOX, 300)
    driver.keep(painted, "painted_material")

    since = len(app.text())
    stack = save_stack(driver, app, "Painted fill")
    masks = saved_masks(stack)
    check(len(masks) == 1, "the stack was saved with the masks %s" % masks)
    with open(stack, encoding="utf-8") as saved:
        check(masks[0] in saved.read(), "the saved stack does not name its mask %s" % masks[0])
    # The stroke went up and left of the view's middle, where the texture's
    # middle is: so lie the painted pixels in the saved mask, the right way up.
    painted_area = painted_box(os.path.join(os.path.dirname(stack), masks[0]))
    check(painted_area is not None, "the saved mask holds no stroke")
    (left, top, right, bottom), (width, height) = painted_area
    check(right < width // 2 and bottom < height // 2, "the saved mask's stroke lies at %s in %d x %d" % (
        (left, top, right, bottom), width, height))
    check(driver.wait_for(lambda: fill_ran_or_failed(app, since), 300), "the saved stack's fill did not render")
    check_no_errors(app.text(), "save")
    driver.keep(window.wait_for_same(painted, SPHERE_BOX, "the saved stack does not show the painted fill", 300),
                "saved_material")

    since = len(app.text())
    before = driver.screenshot()
    drag(driver, (LAYER_ROW_X, LAYER_ROW_Y[0]), (LAYER_ROW_X, LAYER_ROW_Y[1]))
    wait_for_change_in(driver, before, ROWS_BOX, "the fill did not move below Normal to Height", 0.01, 20)
    check(driver.wait_for(lambda: fill_ran_or_failed(app, since), 300), "the moved fill did not render")
    check_no_errors(app.text(), "reorder")
    driver.keep(window.wait_for_steady(SPHERE_BOX, 300), "moved")

    again, window = reopen_saved_stack(driver, app, material, "reopened")
    driver.keep(window.wait_for_same(painted, SPHERE_BOX, "the stack opened again does not show the painted fill",
                                     300), "reopened")
    check_no_errors(again.text(), "reopened")
    return again


CASES = {"unrunnable_filter": unrunnable_filter, "misplaced_filter": misplaced_filter,
         "text_field_keys": text_field_keys, "export_named_after_stack": export_named_after_stack,
         "export_through_preset": export_through_preset, "light_follows_equalization": light_follows_equalization,
         "many_layers": many_layers, "hasty_drag": hasty_drag, "import_typed_at_once": import_typed_at_once,
         "filter_pictures": filter_pictures, "filter_pictures_emptied_cache": filter_pictures_emptied_cache,
         "fill_on_another_scan": fill_on_another_scan, "material_fills_saved": material_fills_saved,
         "painted_mask_saved": painted_mask_saved}


def run(program, photograph, other, artefacts, case):
    display = Display()
    home = tempfile.mkdtemp(prefix="layer-faults-home-")
    started = []
    driver = None

    def start(name):
        """The program on the home, its log under that name; a case starts
        it again with `start_again`."""
        app = Program(program, display, home, os.path.join(artefacts, name + ".log"))
        app.home = home
        app.start_again = start
        started.append(app)
        return app
    try:
        driver = Driver(display, artefacts)
        app = start("program")
        main = driver.find_window("Sorbex Crucivel", 30)
        check(main is not None, "the main window did not show")
        driver.focus(main)
        # A case that starts the program again goes on with the last start.
        app = CASES[case](driver, app, photograph, other) or app
        quit_from_file_menu(driver, app)
        check_no_qml_warnings(app.text())
        # From the first paint to the exit.
        check(not expected_state_warnings(app.text()), "warnings of expected states: %s"
              % expected_state_warnings(app.text()))
        return 0
    except Failure:
        if driver:
            driver.screenshot("failure")
        raise
    finally:
        for app in started:
            app.kill()
        display.close()
        shutil.rmtree(home, ignore_errors=True)


def main():
    if len(sys.argv) != 6 or sys.argv[5] not in CASES:
        print(__doc__)
        return 2
    program, photograph, other, artefacts, case = sys.argv[1:]
    return run_test(lambda: run(program, photograph, other, artefacts, case), artefacts, "the program's log")


if __name__ == "__main__":
    sys.exit(main())
