#!/usr/bin/env python3
"""A photograph of noise through both views, as a new user walked it: the
real program in a private X display, driven with X input events only,
checked on the screen's pixels.

- A one-channel photograph of seeded noise imported into a new project
  shows a grey sphere.
- The 2D view opened, showing the photograph grey, and each channel of its
  list shown in turn (the 2D view sets its own sampling on the textures the
  3D view shares), then the 3D view again: the same grey sphere.
- "Image to Material" selected in LAYERS and its "Metallic" moved from 0 to
  0.958 with the mouse: the sphere changes within a bound (the 3D view's
  frames end and the window answers), and File > Quit ends the program.
No QML warning may reach the log. Every step leaves a screenshot in the
artefacts folder, kept when the test fails.

Usage: view_switch_test.py <program> <artefacts folder>
"""
import os
import sys

import numpy
from PIL import Image, ImageFilter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11driver import difference_share  # noqa: E402
from program import (HEADER_H, RIGHT_PANEL_X, VIEW_BUTTONS, VIEW_CENTRE, VIEW_LEFT, Failure, check,  # noqa: E402
                     check_no_qml_warnings, mean_colour, program_session, quit_from_file_menu, region, run_test,
                     start_new_project, wait_for_still)
from edits_test import (IMPORT_BUTTON, LAYER_ROW_X, LAYER_ROW_Y, PARAMETERS_BOX, SPHERE_BOX, Window,  # noqa: E402
                        drag)

# The 2D view's channel list, at the top left of the view, and the rows of
# the list it opens below itself, white while it is open.
CHANNEL_BOX = (VIEW_LEFT + 8, HEADER_H + 8, VIEW_LEFT + 208, HEADER_H + 48)
CHANNEL_NAME_BOX = (CHANNEL_BOX[0] + 4, CHANNEL_BOX[1] + 4, CHANNEL_BOX[2] - 30, CHANNEL_BOX[3] - 4)
CHANNEL_ROWS_TOP = CHANNEL_BOX[3] + 1
CHANNEL_ROW_H = 41
# "Metallic" of "Image to Material" in LAYERS, the second of its
# parameters: the centre of its slider's handle at 0 and at 1.
METALLIC_Y = HEADER_H + 415
METALLIC_FROM = RIGHT_PANEL_X + 141
METALLIC_TO = RIGHT_PANEL_X + 211
METALLIC = 0.958
# The middle of the 2D view, which the texture covers at its first scale.
TEXTURE_BOX = (VIEW_CENTRE[0] - 100, VIEW_CENTRE[1] - 100, VIEW_CENTRE[0] + 100, VIEW_CENTRE[1] + 100)
# Largest difference between the mean colour channels of the sphere's middle,
# in 8-bit levels: the environment's light tints a grey material a little, a
# map read red leaves one channel alone.
GREY_LEVELS = 20


def noise_photograph(path, side=512, seed=146):
    """A one-channel photograph of seeded noise at several scales."""
    generator = numpy.random.default_rng(seed)
    total = numpy.zeros((side, side))
    for scale, weight in ((4, 0.5), (16, 0.3), (64, 0.2)):
        coarse = Image.fromarray((generator.random((side // scale, side // scale)) * 255).astype(numpy.uint8))
        total += weight * numpy.asarray(coarse.resize((side, side), Image.BICUBIC), dtype=float)
    image = Image.fromarray(numpy.clip(total, 0, 255).astype(numpy.uint8), "L").filter(ImageFilter.GaussianBlur(0.7))
    image.save(path)
    return path


def grey_sphere(window, driver):
    """The sphere of the one-channel photograph's material is grey."""
    shown = window.wait_for_steady(SPHERE_BOX)
    driver.keep(shown, "grey_sphere")
    colour = mean_colour(region(shown, SPHERE_BOX))
    print("the sphere's mean colour: %s" % (colour,))
    check(max(colour) - min(colour) <= GREY_LEVELS,
          "the sphere of a grey photograph is not grey: mean colour %s" % (colour,))
    return shown


def channel_rows(shot):
    """How many rows the open channel list shows (0 while it is closed):
    its white column down the list's left edge, row by row."""
    x = CHANNEL_BOX[0] + 4
    rows = 0
    while CHANNEL_ROWS_TOP + (rows + 1) * CHANNEL_ROW_H <= shot.height:
        middle = CHANNEL_ROWS_TOP + rows * CHANNEL_ROW_H + CHANNEL_ROW_H // 2
        if min(shot.getpixel((x, middle))[:3]) < 230:
            break
        rows += 1
    return rows


def step_through_channels(window, driver):
    """The 2D view and each channel of its list shown in turn: the list
    opened with a click and the next channel's row clicked."""
    before = driver.screenshot()
    driver.click(*VIEW_BUTTONS["2D"])
    shot = window.wait_for_change(before, CHANNEL_BOX, "the 2D view did not show its channel list", 0.05, 20)
    shown = wait_for_still(driver, shot)
    driver.keep(shown, "view_2d")
    # The first channel is the photograph itself: a grey one shows grey, as
    # its material's single-channel results do.
    colour = mean_colour(region(shown, TEXTURE_BOX))
    print("the photograph's mean colour in the 2D view: %s" % (colour,))
    check(max(colour) - min(colour) <= GREY_LEVELS,
          "the grey photograph is not grey in the 2D view: mean colour %s" % (colour,))
    centre = ((CHANNEL_BOX[0] + CHANNEL_BOX[2]) // 2, (CHANNEL_BOX[1] + CHANNEL_BOX[3]) // 2)
    count, step = None, 1
    while count is None or step < count:
        driver.click(*centre)
        opened = driver.wait_for(lambda: (lambda current: current if channel_rows(current) > 1 else None)(
            driver.screenshot()), 10, 0.1)
        check(opened is not None, "the channel list did not open")
        opened = wait_for_still(driver, opened)
        count = count or channel_rows(opened)
        check(channel_rows(opened) == count, "the channel list shows %d rows, then %d" % (count, channel_rows(opened)))
        if step == 1:
            driver.keep(opened, "channel_list")
        driver.click(centre[0], CHANNEL_ROWS_TOP + step * CHANNEL_ROW_H + CHANNEL_ROW_H // 2)

        def next_shown():
            current = driver.screenshot()
            closed = channel_rows(current) == 0
            renamed = difference_share(region(current, CHANNEL_NAME_BOX), region(shown, CHANNEL_NAME_BOX), 16) > 0.01
            return current if closed and renamed else None
        changed = driver.wait_for(next_shown, 30, 0.1)
        check(changed is not None, "channel %d of %d did not show" % (step + 1, count))
        shown = wait_for_still(driver, changed)
        driver.keep(shown, "channel_%d" % (step + 1))
        step += 1
    check(count >= 6, "the channel list holds %d channels" % count)


def metallic_moved(window, driver, app, artefacts, sphere):
    """Back in the 3D view, "Image to Material" selected and its Metallic
    dragged from 0 to 0.958: the sphere shows it within the bound."""
    before = driver.screenshot()
    driver.click(*VIEW_BUTTONS["3D"])
    back = window.wait_for_same(sphere, SPHERE_BOX, "the 3D view did not come back to the same grey sphere", 60)
    driver.keep(back, "view_3d")
    driver.click(LAYER_ROW_X, LAYER_ROW_Y[0])
    selected = window.wait_for_change(before, PARAMETERS_BOX, "selecting the filter layer showed no parameters",
                                      0.02, 10)
    selected = wait_for_still(driver, selected, PARAMETERS_BOX)
    driver.keep(selected, "filter_selected")
    drag(driver, (METALLIC_FROM, METALLIC_Y),
         (METALLIC_FROM + round((METALLIC_TO - METALLIC_FROM) * METALLIC), METALLIC_Y))
    try:
        moved = window.wait_for_change(selected, SPHERE_BOX, "the sphere did not show the new Metallic", 0.2, 60)
    except Failure:
        stacks = app.write_stacks(os.path.join(artefacts, "stacks.txt"))
        raise Failure("the sphere did not show the new Metallic%s" % ("; the threads:\n" + stacks if stacks else ""))
    driver.keep(moved, "metallic_moved")


def run(program, artefacts):
    with program_session(program, artefacts, "view-switch-home-", failure_screenshot=True) as session:
        photograph = noise_photograph(os.path.join(session.home, "noise.png"))
        driver = session.driver
        app, _ = session.start()
        created = start_new_project(driver, app, "Noise")
        window = Window(driver, app, created)
        window.choose_file(IMPORT_BUTTON, photograph)
        window.wait_for_change(created, SPHERE_BOX, "the photograph's material did not show", 0.5, 60)
        sphere = grey_sphere(window, driver)
        step_through_channels(window, driver)
        metallic_moved(window, driver, app, artefacts, sphere)
        quit_from_file_menu(driver, app)
        check_no_qml_warnings(app.text())
        return 0


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    program, artefacts = sys.argv[1:]
    return run_test(lambda: run(program, artefacts), artefacts, "the program's log")


if __name__ == "__main__":
    sys.exit(main())
