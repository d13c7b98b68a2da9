#!/usr/bin/env python3
"""An export gives its memory back once its files are written: the real
program in a private X display, driven with X input events only.

The photograph imported in a new project, then EXPORT set to TIFF at 4096
and its Export clicked. The program's resident memory once the view is
steady before the export, right after the export told its files, and then
until it is back within ALLOWED_GROWTH_MB of the level before (the bound
only ends the wait). Then a starter material dragged from the material
library onto the stack, a layer that takes every channel of the layers below
as its images, and the stack exported again, held to the same bound. The
files are checked to be of 4096; no QML warning may reach the log, and a
four-sample file must say its fourth is its alpha.

Usage: export_memory_test.py <program> <photograph> <artefacts folder>
"""
import os
import sys
import time


sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import OpenImageIO as oiio  # noqa: E402
from x11driver import difference_share  # noqa: E402
from program import (EXPORT_BUTTON_Y, FORMAT_BOX_Y, RESOLUTION_BOX_Y, RIGHT_BAR_X,  # noqa: E402
                     HEADER_H, WINDOW_H, check, check_no_qml_warnings, program_session, region, run_test,
                     start_new_project, wait_for_change, wait_for_still)
from panels import (IMPORT_BUTTON, LAYER_ROW_X, LAYER_ROW_Y, LIBRARY_BOX, LIBRARY_FIRST, PANEL_W,  # noqa: E402
                    RIGHT_PANEL_X, SPHERE_BOX, STARTER_COLLECTION, Window, drag, library_first_shown,
                    type_export_folder)

# The right bar's EXPORT button.
EXPORT_PANEL_BUTTON = (RIGHT_BAR_X, HEADER_H + 6 + 36 + 4 + 18 + 1)
# The right bar's LAYERS button, above it.
LAYERS_PANEL_BUTTON = (RIGHT_BAR_X, HEADER_H + 6 + 18)
# The entries of EXPORT's Format and Resolution lists, in their order.
FORMATS = ("png", "jpg", "tif")
SIZES = (512, 1024, 2048, 4096)
# An export at 4096 holds some hundreds of MB while it writes; once written,
# what stays is what the caches keep of the view's own work and what the
# engine keeps of its last render within its memory budget (512 MiB at the
# default level). Measured: 800 MB more once idle; 1800 MB more when the
# layers kept the export's surfaces, 1100 MB more when the codecs kept its
# conversion block as well. With a starter material's layer on the stack:
# 750 MB more once idle; 2000 MB more when the graphs' cached instances kept
# the export's images (every channel below that layer, at 4096), 1600 MB
# more when the engine's context, idle after the export, still held the
# textures the window had deleted (the outputs it drew last and the images it
# sampled).
ALLOWED_GROWTH_MB = 1000
# How long the memory may take to come back (a bound that ends a hang).
SETTLE_BOUND_S = 60


def resident_mb(pid):
    with open("/proc/%d/status" % pid) as handle:
        for line in handle:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    raise AssertionError("no VmRSS for %d" % pid)


def tiff_size(path):
    """The width and height a TIFF declares (a normal map is of float
    samples, which PIL does not read), once its fourth sample, if it has one,
    is found named as its straight alpha (not left for readers to guess)."""
    config = oiio.ImageSpec()
    config.attribute("oiio:UnassociatedAlpha", 1)
    source = oiio.ImageInput.open(path, config)
    check(source is not None, "%s does not open as an image: %s" % (path, oiio.geterror()))
    try:
        spec = source.spec()
        if spec.nchannels == 4:
            check(spec.getattribute("oiio:UnassociatedAlpha") == 1,
                  "%s (%s samples) does not say its fourth sample is its alpha" % (path, spec.format))
        return spec.width, spec.height
    finally:
        source.close()


def choose_in_list(driver, window, panel_box, box_y, entries, index, what):
    """The box's list opened with a click, its top entry reached and the
    entry `index` below it taken with Return."""
    closed = wait_for_still(driver, driver.screenshot(), panel_box)
    driver.click(RIGHT_PANEL_X + PANEL_W // 2, box_y)
    below = (RIGHT_PANEL_X + 10, box_y + 16, RIGHT_PANEL_X + PANEL_W - 10, min(WINDOW_H, box_y + 120))
    above = (RIGHT_PANEL_X + 10, max(0, box_y - 200), RIGHT_PANEL_X + PANEL_W - 10, box_y - 16)

    def opened_list():
        shot = driver.screenshot()
        return any(difference_share(region(shot, box), region(closed, box), 8) > 0.05 for box in (below, above))
    opened = driver.wait_for(opened_list, 20)
    check(opened, "the %s list did not open" % what)
    for key in ["Up"] * len(entries) + ["Down"] * index:
        driver.key(key)
    driver.key("Return")
    wait_for_change(driver, closed, panel_box, share=0.001, timeout=10)
    return wait_for_still(driver, driver.screenshot(), panel_box)


def export_and_measure(driver, app, window, folder, what):
    """EXPORT's folder set to a new `folder` and Export clicked: the files
    are of 4096, and the memory comes back within ALLOWED_GROWTH_MB of the
    level before."""
    type_export_folder(driver, folder)
    window.wait_for_steady(SPHERE_BOX)
    before = resident_mb(app.process.pid)
    print("%s: before the export: %.0f MB" % (what, before), flush=True)
    done = app.text().count("file(s) exported")
    driver.click(RIGHT_PANEL_X + PANEL_W // 2, EXPORT_BUTTON_Y)
    check(driver.wait_for(lambda: app.text().count("file(s) exported") > done, 300),
          "the export did not end: %s" % app.text().splitlines()[-3:])
    after = resident_mb(app.process.pid)
    print("%s: right after the export: %.0f MB" % (what, after), flush=True)
    names = sorted(os.listdir(folder))
    check(names and all(name.endswith(".tif") for name in names), "the export wrote %s" % names)
    for name in names:
        size = tiff_size(os.path.join(folder, name))
        check(max(size) == 4096, "%s is %dx%d, not of 4096" % ((name,) + size))
    driver.keep(window.wait_for_steady(SPHERE_BOX), "exported_" + what)
    levels = []

    def given_back():
        levels.append(resident_mb(app.process.pid))
        return levels[-1] <= before + ALLOWED_GROWTH_MB
    started = time.time()
    settled = driver.wait_for(given_back, SETTLE_BOUND_S, 0.5)
    print("%s: before the export %.0f MB, right after %.0f MB, %.0f MB %.0f s later (%d files)"
          % (what, before, after, levels[-1], time.time() - started, len(names)), flush=True)
    check(settled, "%s: %d files exported at 4096 left %.0f MB held (%.0f MB before, %.0f MB right after; "
          "least %.0f MB in %d s)" % (what, len(names), levels[-1], before, after, min(levels), SETTLE_BOUND_S))


def run(program, photograph, artefacts):
    with program_session(program, artefacts, "export-memory-home-", failure_screenshot=True) as session:
        driver = session.driver
        home = session.home
        app, _ = session.start()
        created = start_new_project(driver, app, "Export", kept=None)
        window = Window(driver, app, created)
        window.choose_file(IMPORT_BUTTON, photograph)
        window.wait_for_change(created, SPHERE_BOX, "the photograph's material did not show", 0.5, 60)
        window.wait_for_steady(SPHERE_BOX)

        panel_box = (RIGHT_PANEL_X, HEADER_H, RIGHT_PANEL_X + PANEL_W, WINDOW_H)
        layers = wait_for_still(driver, driver.screenshot())
        driver.click(*EXPORT_PANEL_BUTTON)
        window.wait_for_change(layers, panel_box, "the EXPORT panel did not open", 0.05, 20)
        choose_in_list(driver, window, panel_box, FORMAT_BOX_Y, FORMATS, FORMATS.index("tif"), "Format")
        chosen = choose_in_list(driver, window, panel_box, RESOLUTION_BOX_Y, SIZES, SIZES.index(4096), "Resolution")
        driver.keep(chosen, "export_set")
        export_and_measure(driver, app, window, os.path.join(home, "exported"), "photograph")

        # A layer over the photograph's: its graph takes every channel below.
        shown = wait_for_still(driver, driver.screenshot())
        driver.click(*LAYERS_PANEL_BUTTON)
        window.wait_for_change(shown, panel_box, "the LAYERS panel did not open", 0.05, 20)
        driver.click(*STARTER_COLLECTION)
        check(driver.wait_for(lambda: library_first_shown(driver.screenshot()), 30),
              "the starter materials did not show in the material library")
        wait_for_still(driver, driver.screenshot(), LIBRARY_BOX)
        before = window.wait_for_steady(SPHERE_BOX, 300)
        rows_box = (RIGHT_PANEL_X + 30, LAYER_ROW_Y[0] - 10, RIGHT_PANEL_X + PANEL_W - 20, LAYER_ROW_Y[4] + 10)
        drag(driver, LIBRARY_FIRST, (LAYER_ROW_X, LAYER_ROW_Y[0]))
        window.wait_for_change(before, rows_box, "the starter material dropped on the stack gave no new layer",
                               0.01, 30, 6)
        layered = window.wait_for_steady(SPHERE_BOX, 300)
        driver.keep(layered, "material_layer")
        driver.click(*EXPORT_PANEL_BUTTON)
        window.wait_for_change(layered, panel_box, "the EXPORT panel did not open again", 0.05, 20)
        wait_for_still(driver, driver.screenshot(), panel_box)
        export_and_measure(driver, app, window, os.path.join(home, "exported-layered"), "material_layer")
        check(app.process.poll() is None, "the program ended")
        check_no_qml_warnings(app.text())
        return 0


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    return run_test(lambda: run(*sys.argv[1:]), sys.argv[3], "the program's log")


if __name__ == "__main__":
    sys.exit(main())
