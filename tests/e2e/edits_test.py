#!/usr/bin/env python3
"""Every edit reaches the view, and every filter is within reach: the real
program in a private X display, driven with X input events only, checked on
the screen's pixels.

- Create: a photograph imported into a new project, its "Image to Material"
  layer selected in LAYERS, "Ambient Occlusion Strength" moved with the
  mouse: the sphere changes; Ctrl+Z gives the previous pixels back.
- Explore: a starter material opened from the material library, a TWEAK
  slider moved: the sphere changes; Ctrl+Z gives the previous pixels back.
- CHANNEL SETTINGS in Explore: the base colour's computation policy set to
  "Always ignore" renders the material again without its colour, and
  "Always compute" brings it back.
- FILTERS in Create: each built-in filter ("Normal to Height", "Material
  Lumarest", "Image Lumarest", "Unshader") dragged onto the photograph's stack
  becomes a layer of it where it is released and the stack renders without
  an error (the de-lighting filter with synthetic weights). Devazir then
  opens over that stack.
- Devazir: colours taken from an image chosen in COLOR EXTRACTION and
  "Generate" on the photograph's unsaved stack give a result that opens and
  renders.
- VIEWER SETTINGS in Create: "256 px" for the view's resolution renders the
  photograph's material again with less detail, and "1024 px" (a new
  project's) gives its pixels back.
- VIEWER SETTINGS in Explore: each setting changed with the mouse (texture
  offset, rotation, tiling and displacement, the environment's rotation and
  exposure, the mesh's occlusion and normal maps, the background's top
  colour, the environment shown as background, the field of view, shadows
  and their opacity, the perspective turned off) changes the 3D view's
  pixels.
No QML warning may reach the log. Every step leaves a screenshot in the
artefacts folder, kept when the test fails.

Usage: edits_test.py <program> <photograph> <colour image> <artefacts folder>
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from PIL import ImageChops, ImageFilter, ImageStat  # noqa: E402

from x11driver import difference_share  # noqa: E402
from program import (HEADER_H, LAB_TABS, PANEL_W, RIGHT_PANEL_X, check,  # noqa: E402
                     check_no_qml_warnings, mean_colour, program_session, quit_from_file_menu, region, run_test,
                     start_new_project, wait_for_still)
from panels import (BASE_COLOR_POLICY, BUILT_INS, BUSY_BOX, CATEGORY, CHANNEL_SETTINGS_BUTTON, CHOOSE_IMAGES,
                    CREATE_VIEWER_SETTINGS_BUTTON, FILTERS_BOX, FILTERS_BUTTON, FILTER_FAILURES, FIRST_RESULT,
                    GENERATE, GRID_CELL, IMPORT_BUTTON, LAYER_ROW_X, LAYER_ROW_Y, LEFT_PANEL_BOX, LIBRARY_BOX,
                    LIBRARY_CELLS, LIBRARY_FIRST, PARAMETERS_BOX, PERSPECTIVE_TOGGLE, RESOLUTION_CHOICE,
                    REASON_COLUMN, RESOURCES_BUTTON, RESULTS_BOX, RIGHT_PANEL_BOX, SPHERE_BOX, STARTER_COLLECTION,
                    TWEAK_BUTTON, VIEWER_SETTINGS_BUTTON, VIEWER_SETTINGS_END, VIEWER_SETTINGS_MAPS,
                    VIEWER_SETTINGS_PANEL, VIEWER_SETTINGS_PIXELS_ONLY, VIEWER_SETTINGS_TOP, VIEW_BOX, Window,
                    category_checked, choose_in_list, drag, expected_state_warnings, filter_cell_shown,
                    filter_grid_shown, install_synthetic_weights, library_first_shown, open_left_panel, reason_pixels,
                    right_panel_open, selected_layer_row, shows_reason, shows_something, thumbnail_rendered,
                    wait_for_change_in)  # noqa: E402

# LAYERS: "Ambient Occlusion Strength" of "Image to Material", the sixth
# of its parameters (the input count the stack writes is not shown); TWEAK:
# its first colour slider ("R" of the starter material's colour).
AO_SLIDER_END = (RIGHT_PANEL_X + 194, HEADER_H + 534)
TWEAK_RED_START = (RIGHT_PANEL_X + 154, HEADER_H + 98)


def create_edit(window, driver):
    """The filter layer's "Ambient Occlusion Strength" moved in LAYERS."""
    shot = driver.screenshot()
    driver.click(LAYER_ROW_X, LAYER_ROW_Y[0])
    window.wait_for_change(shot, PARAMETERS_BOX, "selecting the filter layer showed no parameters", 0.02, 10)
    before = window.wait_for_steady(SPHERE_BOX)
    driver.keep(before, "filter_layer_selected")
    driver.click(*AO_SLIDER_END)
    edited = window.wait_for_change(before, SPHERE_BOX, "moving Ambient Occlusion Strength did not change the sphere")
    driver.keep(edited, "ambient_occlusion_moved")
    check(difference_share(region(edited, PARAMETERS_BOX), region(before, PARAMETERS_BOX), 16) > 0.001,
          "the slider did not move")
    driver.key("ctrl+z")
    undone = window.wait_for_same(before, SPHERE_BOX, "Ctrl+Z did not bring the sphere's pixels back")
    driver.keep(undone, "ambient_occlusion_undone")


# The view's background while the environment is not shown behind the mesh.
VIEW_BACKGROUND_GREY = 0x20


def sphere_is_round(shot):
    """Whether what stands out of the view's background (the busy indicator
    left out) is as wide as it is high, as the sphere is once the view has
    drawn it at its own size."""
    view = region(shot, VIEW_BOX).convert("L")
    view.paste(VIEW_BACKGROUND_GREY, (BUSY_BOX[0] - VIEW_BOX[0], 0, VIEW_BOX[2] - VIEW_BOX[0], BUSY_BOX[3] - VIEW_BOX[1]))
    bounds = view.point(lambda grey: 255 if grey > VIEW_BACKGROUND_GREY + 24 else 0).getbbox()
    if not bounds:
        return False
    width, height = bounds[2] - bounds[0], bounds[3] - bounds[1]
    return abs(width - height) <= 0.03 * max(width, height)


def explore_edit(window, driver, app):
    """A starter material's colour moved in TWEAK."""
    driver.click(*LAB_TABS["Explore"])
    check(driver.wait_for(lambda: 'to lab "Explore"' in app.text(), 10), "no change to Explore")
    window.wait_for_steady(SPHERE_BOX)
    driver.click(*STARTER_COLLECTION)
    check(driver.wait_for(lambda: library_first_shown(driver.screenshot()), 30),
          "the starter materials did not show in the material library")
    # The window's thumbnail generator renders the materials' spheres in
    # place of the lettered placeholders (about 140 colours against many
    # hundreds). A material is opened once all three are there: rendered
    # beside the view's own render, a thumbnail slowed it down so much that
    # the view's resize was taken for the material.
    shown = time.monotonic()
    check(driver.wait_for(lambda: (lambda shot: all(thumbnail_rendered(shot, box) for box in LIBRARY_CELLS))(
        driver.screenshot()), 30), "the starter materials' thumbnails were not rendered within 30 s")
    print("the starter materials' thumbnails were pictures %.1f s after the library showed them (load average %s)"
          % (time.monotonic() - shown, " ".join(open("/proc/loadavg").read().split()[:3])))
    # Explore first shows the material Devazir showed: the starter material
    # is there once the sphere has changed from it (on a loaded machine it
    # comes long after the double click, and a TWEAK opened before it shows
    # tweaks nothing).
    shown = wait_for_still(driver, driver.screenshot(), LIBRARY_BOX)
    driver.keep(shown, "starter_materials")
    driver.click(*LIBRARY_FIRST, repeat=2)
    window.wait_for_change(shown, SPHERE_BOX, "the starter material did not show", 0.5, 90)
    # Explore may open with TWEAK already shown, or show it as the material
    # comes: a click then closes it. Its button is clicked only while the
    # panel is not open, and once more when the panel then stays shut (it was
    # opening by itself as the first click came); a still screen between
    # two frames of its slide on a loaded machine says nothing.
    if not right_panel_open(driver.screenshot()):
        driver.click(*TWEAK_BUTTON)
        if not driver.wait_for(lambda: right_panel_open(driver.screenshot()), 5):
            driver.click(*TWEAK_BUTTON)
            check(driver.wait_for(lambda: right_panel_open(driver.screenshot()), 5), "TWEAK did not open")
    # TWEAK narrows the view: until the view has drawn a frame at its new
    # size it shows the last one squeezed, which stays on the screen as long
    # as a frame takes on a loaded machine.
    check(driver.wait_for(lambda: sphere_is_round(driver.screenshot()), 60),
          "the view did not draw the sphere again at its size beside TWEAK")
    before = window.wait_for_steady(SPHERE_BOX)
    driver.keep(before, "tweak_open")
    driver.click(*TWEAK_RED_START)
    edited = window.wait_for_change(before, SPHERE_BOX, "moving a TWEAK slider did not change the sphere", 0.2, 90)
    driver.keep(edited, "tweak_moved")
    driver.key("ctrl+z")
    undone = window.wait_for_same(before, SPHERE_BOX, "Ctrl+Z in Explore did not bring the sphere's pixels back", 90)
    driver.keep(undone, "tweak_undone")



def choose_policy(window, driver, key, presses):
    """Moves through the base colour's policy list with the keys."""
    choose_in_list(window, driver, BASE_COLOR_POLICY, 150, 90, "policy", key, presses)


def policy_switch(window, driver, app):
    """The starter material shown in Explore: "Always ignore" for baseColor in
    CHANNEL SETTINGS (the last of its choices) renders it again without its
    colour; "Always compute" (the one before, a new project's choice) brings
    the colour back."""
    shown = window.wait_for_steady(SPHERE_BOX)
    driver.keep(open_left_panel(driver, CHANNEL_SETTINGS_BUTTON, "CHANNEL SETTINGS"), "channel_settings")
    choose_policy(window, driver, "Down", 3)
    ignored = window.wait_for_change(shown, SPHERE_BOX, "ignoring baseColor did not render the material again", 0.2, 90)
    driver.keep(ignored, "base_colour_ignored")
    choose_policy(window, driver, "Up", 1)
    computed = window.wait_for_same(shown, SPHERE_BOX, "computing baseColor again did not bring the colour back", 90)
    driver.keep(computed, "base_colour_computed")



def viewer_settings(window, driver, image):
    """Each setting of VIEWER SETTINGS changed with the mouse changes the 3D
    view's pixels: those at the top of its list, the mesh's image maps, and
    those at its end."""
    window.wait_for_steady(VIEW_BOX)
    driver.keep(open_left_panel(driver, VIEWER_SETTINGS_BUTTON, "VIEWER SETTINGS"), "viewer_settings")

    def changes_the_view(name, change):
        before = window.wait_for_steady(VIEW_BOX)
        change()
        window.wait_for_change(before, VIEW_BOX, "%s did not change the 3D view" % name, 0.001, 60, 8)
        driver.keep(window.wait_for_steady(VIEW_BOX), "viewer_" + name.replace(" ", "_").lower())

    for name, place in VIEWER_SETTINGS_TOP:
        changes_the_view(name, lambda: driver.click(*place))
    for name, place in VIEWER_SETTINGS_MAPS:
        changes_the_view(name, lambda: window.choose_file(place, image))

    shown = driver.screenshot()
    driver.click(180, 600, button=5, repeat=30)
    scrolled = wait_for_still(driver, wait_for_change_in(driver, shown, VIEWER_SETTINGS_PANEL,
                                                         "the wheel did not scroll VIEWER SETTINGS"),
                              VIEWER_SETTINGS_PANEL)
    x, y = PERSPECTIVE_TOGGLE
    check(shows_something(scrolled, (x - 8, y - 8, x + 8, y + 8)), "the end of VIEWER SETTINGS is not where it was")
    driver.keep(scrolled, "viewer_settings_end")
    for name, place in VIEWER_SETTINGS_END:
        changes_the_view(name, lambda: driver.click(*place))
    for name, place in VIEWER_SETTINGS_PIXELS_ONLY:
        before = wait_for_still(driver, driver.screenshot(), VIEW_BOX)
        driver.click(*place)
        changed = wait_for_change_in(driver, before, VIEW_BOX, "%s did not change the 3D view" % name, 0.05, 60)
        driver.keep(wait_for_still(driver, changed, VIEW_BOX), "viewer_" + name.replace(" ", "_").lower())



def detail(shot, box):
    """How much of the finest detail the box shows: the mean distance of its
    grey levels from those of its 3 by 3 blur."""
    grey = region(shot, box).convert("L")
    return ImageStat.Stat(ImageChops.difference(grey, grey.filter(ImageFilter.BoxBlur(1)))).mean[0]


def choose_resolution(window, driver, key, presses):
    """Moves through the "Resolution" list with the keys."""
    choose_in_list(window, driver, RESOLUTION_CHOICE, 90, 120, "resolution", key, presses)


def viewer_resolution(window, driver):
    """The photograph's material shown in Create at 1024 px (a new project's
    resolution): "256 px", two choices up in VIEWER SETTINGS, renders it again
    with less detail on the sphere; "1024 px" gives its pixels back. RESOURCES
    is shown again at the end. The photograph is 512 px and a copy of it
    covers some 300 px of the sphere's height, so the coarser texture softens
    the finest grain of the sphere more than it moves its pixels."""
    shown = window.wait_for_steady(SPHERE_BOX)
    driver.keep(open_left_panel(driver, CREATE_VIEWER_SETTINGS_BUTTON, "VIEWER SETTINGS in Create"),
                "viewer_settings_in_create")
    choose_resolution(window, driver, "Up", 2)
    window.wait_for_change(shown, SPHERE_BOX, "256 px did not render the photograph's material again", 0.02, 90, 4)
    coarse = window.wait_for_steady(SPHERE_BOX)
    driver.keep(coarse, "viewer_resolution_256")
    fine_detail, coarse_detail = detail(shown, SPHERE_BOX), detail(coarse, SPHERE_BOX)
    print("the sphere's detail: %.2f at 1024 px, %.2f at 256 px" % (fine_detail, coarse_detail))
    check(coarse_detail < 0.85 * fine_detail,
          "256 px left the sphere's detail as it was (%.2f against %.2f)" % (coarse_detail, fine_detail))
    choose_resolution(window, driver, "Down", 2)
    # The two renders differ by little more than a few grey levels.
    back = window.wait_for_same(shown, SPHERE_BOX, "1024 px did not bring the photograph's material back", 90, 4)
    driver.keep(back, "viewer_resolution_1024")
    driver.click(*RESOURCES_BUTTON)
    window.wait_for_change(back, LEFT_PANEL_BOX, "RESOURCES did not open again", 0.05, 10)
    wait_for_still(driver, driver.screenshot(), LEFT_PANEL_BOX)


# The rows of the photograph's stack once the three filters before the
# de-lighting one are on top (Image Lumarest, Material Lumarest, Normal to
# Height, Image to Material, the photograph, Base Material): Material
# Lumarest's, where the de-lighting filter is dropped to go below Image
# Lumarest, and Normal to Height's once it is in.
DELIGHTING_ROW = 1
NORMAL_TO_HEIGHT_ROW = 3


def built_in_filters(window, driver, app, home):
    """Each built-in filter dragged from FILTERS onto a row of LAYERS
    becomes a layer above it that renders without an error, the de-lighting
    filter with the synthetic weights included."""
    log_before = len(app.text())
    driver.click(*LAB_TABS["Create"])
    check(driver.wait_for(lambda: 'to lab "Create"' in app.text()[log_before:], 10), "no change back to Create")
    driver.click(*FILTERS_BUTTON)
    check(driver.wait_for(lambda: filter_grid_shown(driver.screenshot()), 10), "FILTERS did not open")
    # The panel slides in: its category buttons take clicks once it stands.
    wait_for_still(driver, driver.screenshot(), FILTERS_BOX)
    for name, category, (column, row) in BUILT_INS:
        driver.click(*CATEGORY[category])
        check(driver.wait_for(lambda: category_checked(driver.screenshot(), category), 10),
              "the %s category did not take the click" % category)
        # The category's cells are shown once the cell to drag shows a filter.
        check(driver.wait_for(lambda: filter_cell_shown(driver.screenshot(), column, row), 10),
              "%s's cell in %s shows no filter" % (name, category))
        wait_for_still(driver, driver.screenshot(), FILTERS_BOX)
        before = window.wait_for_steady(SPHERE_BOX)
        driver.screenshot("filters_" + category.lower())
        log_before = len(app.text())
        # A drop lands above the row under the pointer at the release: each
        # filter on the top row but the de-lighting one, which goes on the
        # second, into the photograph's material below Image Lumarest.
        target = DELIGHTING_ROW if name == "Unshader" else 0
        drag(driver, GRID_CELL(column, row), (LAYER_ROW_X, LAYER_ROW_Y[target]))
        # A new layer: the rows' names move down.
        rows_box = (RIGHT_PANEL_X + 30, LAYER_ROW_Y[0] - 10, RIGHT_PANEL_X + PANEL_W - 20, LAYER_ROW_Y[4] + 10)
        window.wait_for_change(before, rows_box, "%s dropped on the stack gave no new layer" % name, 0.01, 20, 6)
        # The new layer is selected where it was dropped.
        check(driver.wait_for(lambda: selected_layer_row(driver.screenshot()) == target, 20),
              "%s dropped on row %d: row %s is selected" % (name, target, selected_layer_row(driver.screenshot())))
        driver.click(LAYER_ROW_X, LAYER_ROW_Y[0])
        rendered = window.wait_for_steady(SPHERE_BOX, 300)
        driver.keep(rendered, "dropped_" + name.replace(" ", "_").lower())
        text = app.text()[log_before:]
        if name == "Unshader":
            # The plug-in made its filter for the layer (an all-zero network
            # gives the photograph back, so the sphere keeps its look).
            check("Unshader filter VRAM allocation budget is 1GB." in text, "no de-lighting filter was made")
        for failure in FILTER_FAILURES:
            check(failure not in text, "%s: %s" % (name, text[text.find(failure):][:400]))
        check(app.process.poll() is None, "the program ended after %s was dropped" % name)
        # The top layer selected: the two fills wait for a mask and say so
        # on the layer; Normal to Height gives no reason. The de-lighting
        # filter goes below Image Lumarest, which stays the top layer.
        waits = name != "Normal to Height"
        shot = wait_for_still(driver, driver.screenshot(), REASON_COLUMN)
        check((shows_reason(shot) is not None) == waits, "%s: LAYERS %s a reason (%d pixels of its colour)"
              % (name, "shows no" if waits else "shows", reason_pixels(shot)))
    # The de-lighting layer (where it was dropped) runs with its weights and
    # gives no reason; without them it tells why it cannot run once it is
    # selected again.
    driver.click(LAYER_ROW_X, LAYER_ROW_Y[DELIGHTING_ROW])
    with_weights = driver.wait_for(lambda: None if shows_reason(driver.screenshot()) else driver.screenshot(), 20)
    check(with_weights is not None, "Unshader with its weights: LAYERS shows a reason")
    driver.keep(wait_for_still(driver, with_weights, REASON_COLUMN), "unshader_with_weights")
    os.remove(os.path.join(home, ".local", "share", "unshader", "parameters", "data"))
    # Normal to Height (no reason) between, so that the reason seen next is
    # the de-lighting layer's own.
    driver.click(LAYER_ROW_X, LAYER_ROW_Y[NORMAL_TO_HEIGHT_ROW])
    check(driver.wait_for(lambda: None if shows_reason(driver.screenshot()) else True, 20),
          "Normal to Height: LAYERS shows a reason")
    driver.click(LAYER_ROW_X, LAYER_ROW_Y[DELIGHTING_ROW])
    reason = driver.wait_for(lambda: shows_reason(driver.screenshot()), 20)
    check(reason is not None, "Unshader without its weights: LAYERS shows no reason")
    driver.keep(reason, "unshader_without_weights")
    install_synthetic_weights(home)


def devazir_with_built_in_filters(window, driver, app):
    """Devazir opened over the stack that now holds the built-in filters."""
    log_before = len(app.text())
    driver.click(*LAB_TABS["Devazir"])
    check(driver.wait_for(lambda: 'to lab "Devazir"' in app.text()[log_before:], 10), "no change to Devazir")
    shot = window.wait_for_steady(SPHERE_BOX, 300)
    driver.keep(shot, "devazir_with_filters")
    check(app.process.poll() is None, "the program ended on the way to Devazir")
    text = app.text()[log_before:]
    check("terminate called" not in text, "Devazir: " + text[text.find("terminate called") - 200:][:500])


# The row of the extracted colours, above Generate.
SWATCH_ROW = [(x, GENERATE[1] - 72) for x in range(RIGHT_PANEL_X + 8, RIGHT_PANEL_X + 120, 4)]


def colours_ready(shot):
    """Whether the extracted colours show and Generate can be pressed (its
    blue is bright, not dimmed)."""
    rgb = shot.convert("RGB")
    coloured = any(max(pixel) - min(pixel) > 40 for pixel in (rgb.getpixel(point) for point in SWATCH_ROW))
    return coloured and rgb.getpixel(GENERATE)[2] > 200


def devazir(window, driver, app, colour_image):
    """Colours of an image and "Generate" on the unsaved stack."""
    driver.click(*LAB_TABS["Devazir"])
    check(driver.wait_for(lambda: 'to lab "Devazir"' in app.text(), 10), "no change to Devazir")
    window.wait_for_steady(SPHERE_BOX)
    window.choose_file(CHOOSE_IMAGES, colour_image)
    # While the colours are extracted a spinner stands where they will show
    # and Generate is dimmed: a click on it then does nothing.
    coloured = driver.wait_for(lambda: (lambda shot: shot if colours_ready(shot) else None)(driver.screenshot()), 30)
    check(coloured is not None, "no swatches showed, or Generate stayed dimmed")
    driver.keep(coloured, "swatches")
    log_before = len(app.text())
    driver.click(*GENERATE)
    result = window.wait_for_change(coloured, RESULTS_BOX, "Generate showed no result", 0.1, 30, 4)
    driver.keep(result, "generated")
    # The result's cell shows its letter until its picture is made; the
    # picture is a sphere of the result's colours (the image's reds), not a
    # grey one.
    picture = (FIRST_RESULT[0] - 26, FIRST_RESULT[1] - 34, FIRST_RESULT[0] + 18, FIRST_RESULT[1] + 10)

    def coloured_picture():
        shot = driver.screenshot()
        colour = mean_colour(region(shot, picture))
        return shot if max(colour) - min(colour) > 20 else None
    pictured = driver.wait_for(coloured_picture, 120)
    check(pictured is not None, "the result's picture does not show its colours (mean colour %s)"
          % (mean_colour(region(driver.screenshot(), picture)),))
    driver.keep(pictured, "result_pictured")
    text = app.text()[log_before:]
    check("failed" not in text and "Serialisation error" not in text, "the generation failed:\n" + text[:600])
    check(not expected_state_warnings(text), "warnings of expected states: %s" % expected_state_warnings(text))
    driver.click(*FIRST_RESULT, repeat=2)
    opened = window.wait_for_change(result, SPHERE_BOX, "the result did not render in the view", 0.2, 120)
    driver.keep(opened, "result_shown")




def run(program, photograph, colour_image, artefacts):
    with program_session(program, artefacts, "edits-home-", failure_screenshot=True) as session:
        home = session.home
        install_synthetic_weights(home)
        driver = session.driver
        app, _ = session.start()
        created = start_new_project(driver, app, "Edits")
        window = Window(driver, app, created)
        window.choose_file(IMPORT_BUTTON, photograph)
        window.wait_for_change(created, SPHERE_BOX, "the photograph's material did not show", 0.5, 60)

        viewer_resolution(window, driver)
        create_edit(window, driver)
        devazir(window, driver, app, colour_image)
        explore_edit(window, driver, app)
        policy_switch(window, driver, app)
        built_in_filters(window, driver, app, home)
        devazir_with_built_in_filters(window, driver, app)
        explored = app.text().count('to lab "Explore"')
        driver.click(*LAB_TABS["Explore"])
        check(driver.wait_for(lambda: app.text().count('to lab "Explore"') > explored, 10), "no change to Explore")
        viewer_settings(window, driver, colour_image)

        quit_from_file_menu(driver, app)
        check_no_qml_warnings(app.text())
        return 0


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    program, photograph, colour_image, artefacts = sys.argv[1:]
    return run_test(lambda: run(program, photograph, colour_image, artefacts), artefacts, "the program's log")


if __name__ == "__main__":
    sys.exit(main())
