#!/usr/bin/env python3
"""The road of a user from a photograph to an exported texture set, on the real
program in a private X display, driven with X input events only: the welcome
screen, a new project, "Import photographs…" with the photograph's path typed
into the file dialog, the three-layer stack and the material on the sphere,
then EXPORT to a folder as PNG at 2048, and quit, saving the stack when
asked; started again, the project and the saved stack in RESOURCES, which
opens with its layers. Every library the running
program maps, QML modules included, must come from the build or from the
packages scripts/setup.sh installs. Bad input on the way: a
file that is no image and a cancelled dialog change nothing, an export folder
that cannot be written is refused with a message. Every step leaves a
screenshot in the artefacts folder, kept when the test fails.

After the export, a parameter of the filter layer changed in LAYERS
("Metallic" to its end) reaches a second export's files, written as TGA.

The exported channels are compared with the engine's render of the same
stack made by the reference tool (e2e_reference_render): mean and largest
difference and the share of pixels off, within the tolerances of channels.py.

Usage: road_test.py <program> <photograph> <artefacts folder> <reference tool>
"""
import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time
import zlib

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11driver import Display, Driver, difference_share  # noqa: E402

import channels  # noqa: E402

from program import (EXPORT_BUTTON_Y, FOLDER_FIELD_Y, FORMAT_BOX_Y, HEADER_H, PANEL_W,  # noqa: E402
                     RESOLUTION_BOX_Y, RIGHT_BAR_X, RIGHT_PANEL_X, VIEW_CENTRE, VIEW_RIGHT, WINDOW_H,
                     WINDOW_W, Failure, Program, check, error_message_shown, mean_colour,
                     new_project, NEW_PROJECT_BUTTON, QUESTION_SAVE, check_no_qml_warnings, foreign_libraries, quit_from_file_menu,
                     import_in_dialog, region, run_test, wait_for_change, wait_for_still, wait_for_view,
                     wait_for_welcome_closed,
                     wait_for_window_painted)


EXPECTED = ["material_%s.png" % usage for usage in
            ("baseColor", "normal", "height", "roughness", "metallic", "ambientOcclusion")]
# The channels that show the photograph (metallic is a constant of the filter).
PICTURE_CHANNELS = ["material_%s.png" % usage for usage in ("baseColor", "normal", "height", "ambientOcclusion")]


def compare_with_reference(tool, program, photograph, export_dir, reference_dir, display, artefacts):
    """Renders the stack of the photograph with the reference tool and
    compares every expected exported channel with it."""
    with open(os.path.join(artefacts, "reference.log"), "w") as log:
        code = subprocess.run([tool, os.path.dirname(os.path.abspath(program)), photograph, reference_dir,
                               "material", "11"], env=display.env(), stdout=log, stderr=subprocess.STDOUT,
                              timeout=600).returncode
    check(code == 0, "the reference render failed (%s), see reference.log" % code)
    report, problems = [], []
    for name in EXPECTED:
        reference = os.path.join(reference_dir, name)
        check(os.path.exists(reference), "the reference render has no %s" % name)
        if name in PICTURE_CHANNELS:
            check(channels.spread(reference) >= channels.MIN_SPREAD_LEVELS, "the reference %s is flat" % name)
        stats, reason = channels.difference(os.path.join(export_dir, name), reference)
        if stats is None:
            problems.append(reason)
            continue
        report.append(channels.describe(name, stats))
        if not channels.within_tolerance(stats):
            problems.append(report[-1])
            # The pair that differs, to look at.
            shutil.copy(os.path.join(export_dir, name), os.path.join(artefacts, "exported_" + name))
            shutil.copy(reference, os.path.join(artefacts, "reference_" + name))
    print("against the engine's render:\n  " + "\n  ".join(report))
    check(not problems, "exported channels off the engine's render (tolerances: mean %.1f, max %.1f levels, "
          "%.2f%% of pixels off by more than %.1f):\n" % (channels.MEAN_LEVELS, channels.MAX_LEVELS,
                                                          channels.OFF_SHARE * 100, channels.OFF_LEVEL)
          + "\n".join(problems))


# LAYERS: the filter layer's row (the top one) and the right end of the
# "Metallic" slider, the second of its parameters.
FILTER_LAYER_ROW = (RIGHT_PANEL_X + 150, HEADER_H + 97)
# TGA's row in EXPORT's Format list (PNG, JPEG, TIFF, TGA).
TGA_ROW = 3
METALLIC_SLIDER_END = (RIGHT_PANEL_X + 212, HEADER_H + 415)


def choose_in_box(driver, combo, row):
    """The row of the list of EXPORT's box at `combo` chosen with clicks. The
    list opens below the box, over the fields beneath it."""
    below = (RIGHT_PANEL_X + 10, combo + 24, RIGHT_PANEL_X + PANEL_W - 10, combo + 24 + 40 * (row + 1))
    closed = driver.screenshot()
    driver.click(RIGHT_PANEL_X + PANEL_W // 2, combo)
    opened = wait_for_change(driver, closed, below, share=0.05)
    check(opened is not None, "the list of the box at %d did not open" % combo)
    opened = wait_for_still(driver, opened, below)
    driver.click(RIGHT_PANEL_X + PANEL_W // 2, combo + 20 + 20 + 40 * row)
    check(wait_for_change(driver, opened, below, share=0.05) is not None,
          "the list of the box at %d did not close" % combo)


def mean_level(path):
    """The mean grey level of an image file."""
    with Image.open(path) as image:
        return image.convert("L").resize((1, 1), Image.BOX).getpixel((0, 0))


def layer_parameter_reaches_export(driver, app, folder_field, export_button, export_dir, second_dir):
    """"Metallic" of the filter layer moved to its end in LAYERS, then EXPORT
    again, as TGA: the new metallic channel holds the new value, the first
    export's the default (0), and each channel of the first export is there
    as a TGA file of the same size."""
    first = mean_level(os.path.join(export_dir, "material_metallic.png"))
    check(first < 8, "the first export's metallic channel is %d, not the default 0" % first)
    layers_button = (RIGHT_BAR_X, HEADER_H + 6 + 18)
    parameters_box = (RIGHT_PANEL_X + 8, HEADER_H + 300, RIGHT_PANEL_X + PANEL_W - 8, HEADER_H + 600)
    before = driver.screenshot()
    driver.click(*layers_button)
    check(wait_for_change(driver, before, parameters_box, share=0.02) is not None, "LAYERS did not open again")
    wait_for_still(driver, driver.screenshot(), parameters_box)
    driver.click(*FILTER_LAYER_ROW)
    selected = wait_for_still(driver, driver.screenshot(), parameters_box)
    driver.keep(selected, "layers_parameters")
    driver.click(*METALLIC_SLIDER_END)
    moved = wait_for_change(driver, selected, parameters_box, share=0.001)
    check(moved is not None, "the Metallic slider did not move")
    driver.keep(wait_for_still(driver, moved), "metallic_moved")

    panel = driver.screenshot()
    driver.click(RIGHT_BAR_X, HEADER_H + 6 + 36 + 4 + 18 + 1)
    check(wait_for_change(driver, panel, (RIGHT_PANEL_X, HEADER_H, RIGHT_PANEL_X + PANEL_W, EXPORT_BUTTON_Y + 20),
                          share=0.05) is not None, "the EXPORT panel did not open again")
    driver.click(*folder_field, repeat=3)
    driver.key("ctrl+a")
    driver.type(second_dir)
    choose_in_box(driver, FORMAT_BOX_Y, TGA_ROW)
    exports = app.text().count("file(s) exported")
    driver.screenshot("second_export_typed")
    driver.click(*export_button)
    check(driver.wait_for(lambda: app.text().count("file(s) exported") > exports or None, 60, 0.05),
          "the second export did not finish; written: %s" % sorted(os.listdir(second_dir)))
    written = sorted(os.listdir(second_dir))
    check(written == sorted(name[:-len(".png")] + ".tga" for name in os.listdir(export_dir)),
          "the second export wrote %s" % written)
    for name in written:
        with Image.open(os.path.join(second_dir, name)) as image:
            check(image.format == "TGA" and image.size == (2048, 2048), "%s is a %s of %s" % (name, image.format,
                                                                                          image.size))
    metallic = os.path.join(second_dir, "material_metallic.tga")
    level = mean_level(metallic)
    print("metallic channel: %d before the edit, %d after" % (first, level))
    check(level > 200, "the exported metallic channel is %d after Metallic was moved to its end" % level)


def run(program, photograph, artefacts, reference_tool):
    timings = {}
    display = Display()
    home = tempfile.mkdtemp(prefix="road-home-")
    export_dir = tempfile.mkdtemp(prefix="road-export-")
    reference_dir = tempfile.mkdtemp(prefix="road-reference-")
    second_dir = tempfile.mkdtemp(prefix="road-export-edited-")
    # A folder the user may read but not write.
    blocked = tempfile.mkdtemp(prefix="road-blocked-")
    os.chmod(blocked, stat.S_IRUSR | stat.S_IXUSR | stat.S_IRGRP | stat.S_IXGRP | stat.S_IROTH | stat.S_IXOTH)
    app = None
    driver = None
    try:
        driver = Driver(display, artefacts)
        app = Program(program, display, home, os.path.join(artefacts, "program.log"))

        # The main window and, on a first start, the welcome screen.
        window = driver.find_window("Sorbex Crucivel", 30)
        check(window is not None, "the main window did not show")
        timings["start to window"] = time.time() - app.started
        geometry = driver.geometry(window)
        check((geometry.get("WIDTH"), geometry.get("HEIGHT")) == (WINDOW_W, WINDOW_H),
              "the main window is %sx%s" % (geometry.get("WIDTH"), geometry.get("HEIGHT")))
        driver.focus(window)

        wait_for_view(driver, app)
        timings["start to shown 3D view"] = driver.shot_at - app.started
        welcome = driver.screenshot("welcome")
        popup = mean_colour(region(welcome, (600, 380, 1000, 420)))
        check(max(popup) < 80, "no welcome screen over the window: %s" % (popup,))

        # A new project: its name typed into the welcome screen.
        new_project(driver, "Road")
        created = wait_for_welcome_closed(driver, welcome)
        check(created is not None, "the welcome screen did not close")
        # The view may still be settling into the new project's material.
        created = wait_for_still(driver, created)
        driver.keep(created, "new_project")
        before_busy = region(created, (VIEW_RIGHT - 60, HEADER_H + 4, VIEW_RIGHT - 4, HEADER_H + 60))

        # "Import photographs…" in the LAYERS panel; a cancelled dialog first.
        import_button = (RIGHT_PANEL_X + PANEL_W // 2, HEADER_H + 55)
        driver.click(*import_button)
        dialog = driver.find_window("Please select an image file", 15)
        check(dialog is not None, "the image file dialog did not open")
        driver.focus(dialog)
        check(wait_for_window_painted(driver, dialog, created) is not None, "the image file dialog shows nothing")
        driver.screenshot("dialog")
        driver.key("Escape")
        driver.keyboard_window = window
        check(driver.wait_for(lambda: driver.find_window("Please select an image file", 0.1) is None, 10),
              "the cancelled dialog stayed open")
        after_cancel = driver.screenshot("cancelled")
        check(difference_share(created, after_cancel, 16) < 0.01, "a cancelled dialog changed the window")

        # A file that is no image: nothing is inserted, the user is told.
        not_image = os.path.join(home, "notes.png")
        with open(not_image, "w") as handle:
            handle.write("not an image\n")
        driver.click(*import_button)
        dialog = driver.find_window("Please select an image file", 15)
        check(dialog is not None, "the image file dialog did not open again")
        driver.focus(dialog)
        check(wait_for_window_painted(driver, dialog, created) is not None, "the image file dialog shows nothing")
        driver.type(not_image)
        driver.key("Return")
        driver.keyboard_window = window
        check(driver.wait_for(lambda: "readableFiles(): neither an image nor a material, left out: " in app.text(), 10),
              "the file that is no image was not refused")
        check(driver.wait_for(lambda: driver.find_window("Please select an image file", 0.1) is None, 10),
              "the dialog stayed open after the file that is no image")
        refused = wait_for_still(driver, driver.screenshot())
        driver.keep(refused, "not_an_image")

        # A photograph the image readers refuse (the photograph itself, its
        # header declaring 65535 x 65535 pixels): no layer is inserted and the
        # window says in red at its bottom that it could not be read and why.
        huge = os.path.join(home, "huge.png")
        write_declaring_huge_size(photograph, huge)
        # Dropped on the view from outside, as a file manager drops it: the
        # file dialog is the road of the file before.
        answer = driver.drop_files(window, VIEW_CENTRE[0], VIEW_CENTRE[1], [huge])
        check(answer != "no answer", "the window did not answer the drop of the refused photograph")
        refusal = 'importRefusal(): The photograph "huge.png" could not be read: the image declares'
        check(driver.wait_for(lambda: refusal in app.text(), 20), "the refused photograph was not refused with its reason")
        # Another message than the one about the file that is no image.
        message_row = (0, WINDOW_H - 16 - 32, WINDOW_W, WINDOW_H - 16)

        def new_error_shown():
            shot = error_message_shown(driver.screenshot())
            return shot if shot is not None and difference_share(region(shot, message_row),
                                                                 region(refused, message_row), 24) > 0.01 else None

        told = driver.wait_for(new_error_shown, 10)
        check(told is not None, "the refusal of the photograph shows no message in the window")
        driver.keep(told, "photograph_refused")
        rows_box = (RIGHT_PANEL_X + 10, HEADER_H + 80, RIGHT_PANEL_X + 40, HEADER_H + 200)
        after = wait_for_still(driver, driver.screenshot(), rows_box)
        check(difference_share(region(after, rows_box), region(refused, rows_box), 6) < 0.01,
              "the refused photograph inserted layers")

        # The photograph: the three-layer stack, then the material on the sphere.
        imported_at = time.time()
        import_in_dialog(driver, import_button, photograph, refused)

        layer_rows = (RIGHT_PANEL_X + 10, HEADER_H + 80, RIGHT_PANEL_X + 40, HEADER_H + 200)
        busy_box = (VIEW_RIGHT - 60, HEADER_H + 4, VIEW_RIGHT - 4, HEADER_H + 60)
        sphere_box = (VIEW_CENTRE[0] - 120, VIEW_CENTRE[1] - 120, VIEW_CENTRE[0] + 120, VIEW_CENTRE[1] + 120)

        def stack_shown():
            # Rows in the LAYERS panel where the empty stack had none.
            shot = driver.screenshot()
            return shot if difference_share(region(shot, layer_rows), region(refused, layer_rows), 6) > 0.3 else None

        def material_shown():
            # The busy indicator gone and the middle of the view changed from
            # the new project's (the default material) nearly everywhere.
            shot = driver.screenshot()
            idle = difference_share(region(shot, busy_box), region(before_busy, (0, 0, busy_box[2] - busy_box[0],
                                                                                busy_box[3] - busy_box[1])), 24) < 0.02
            changed = difference_share(region(shot, sphere_box), region(created, sphere_box), 24) > 0.6
            return shot if idle and changed else None

        # Kept once the material shows: writing a picture takes time the
        # material's timing must not count.
        stack = driver.wait_for(stack_shown, 20)
        check(stack is not None, "no layers appeared")
        check(driver.wait_for(material_shown, 30, 0.05) is not None, "the material did not show on the sphere")
        timings["photograph to material"] = driver.shot_at - imported_at
        driver.keep(stack, "stack")
        driver.keep(driver.screenshot(), "material")

        # Everything the running program has loaded, QML modules and the GL
        # driver included, comes from the build or from the packages of setup.
        repository = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
        problems = foreign_libraries(app.process.pid, os.path.dirname(os.path.dirname(os.path.abspath(program))),
                                     os.path.join(repository, "scripts", "setup.sh"))
        check(not problems, "libraries from outside the setup:\n" + "\n".join(problems))

        # EXPORT: a folder that cannot be written first (mode 555).
        layers_panel = driver.screenshot()
        driver.click(RIGHT_BAR_X, HEADER_H + 6 + 36 + 4 + 18 + 1)
        panel_box = (RIGHT_PANEL_X, HEADER_H, RIGHT_PANEL_X + PANEL_W, EXPORT_BUTTON_Y + 20)
        check(wait_for_change(driver, layers_panel, panel_box, share=0.05) is not None, "the EXPORT panel did not open")
        driver.keep(wait_for_still(driver, driver.screenshot(), panel_box), "export_panel")
        folder_field = (RIGHT_PANEL_X + 130, FOLDER_FIELD_Y)
        driver.click(*folder_field, repeat=3)
        driver.key("ctrl+a")
        driver.type(blocked)
        export_button = (RIGHT_PANEL_X + PANEL_W // 2, EXPORT_BUTTON_Y)
        status = (RIGHT_PANEL_X + 10, export_button[1] + 24, RIGHT_PANEL_X + PANEL_W - 10, export_button[1] + 64)
        typed = driver.screenshot("export_blocked_typed")
        driver.click(*export_button)
        refusal = 'exportImages(): The export folder "%s" cannot be written.' % blocked
        check(driver.wait_for(lambda: refusal in app.text(), 10), "the read-only folder was not refused")
        refused = wait_for_change(driver, typed, status, share=0.01, tolerance=24)
        check(refused is not None, "the refusal of the read-only folder shows no message in the panel")
        driver.keep(refused, "export_refused")
        check(os.listdir(blocked) == [], "the refused export left %s" % os.listdir(blocked))

        # The real folder, PNG at 2048, chosen in the combo boxes' lists.
        driver.click(*folder_field, repeat=3)
        driver.key("ctrl+a")
        driver.type(export_dir)
        for combo, row in ((FORMAT_BOX_Y, 0), (RESOLUTION_BOX_Y, 2)):
            choose_in_box(driver, combo, row)
        driver.screenshot("export_typed")
        exported_at = time.time()
        driver.click(*export_button)
        expected = EXPECTED
        done = driver.wait_for(lambda: "file(s) exported" in app.text() or None, 60, 0.05)
        timings["export"] = time.time() - exported_at
        driver.screenshot("exported")
        written = sorted(os.listdir(export_dir))
        check(done, "the export did not finish; written: %s" % written)
        # The six channels of the photograph's material at least; the
        # workflow may add the ones it answers with defaults.
        check(set(expected) <= set(written) and all(name.startswith("material_") and name.endswith(".png")
                                                    for name in written), "the export wrote %s" % written)
        # Every file has the size asked, the channels the workflow answers
        # with a default value too, and those stay one value throughout.
        for name in written:
            with Image.open(os.path.join(export_dir, name)) as image:
                image.load()
                check(image.size == (2048, 2048), "%s is %s" % (name, image.size))
                if name not in expected:
                    extrema = image.getextrema()
                    bands = extrema if isinstance(extrema[0], tuple) else (extrema,)
                    check(all(low == high for low, high in bands), "%s is not one value: %s" % (name, extrema))
        print("exported:", ", ".join(written))

        # The files against the engine's own render of the same stack.
        compare_with_reference(reference_tool, program, photograph, export_dir, reference_dir, display, artefacts)
        layer_parameter_reaches_export(driver, app, folder_field, export_button, export_dir, second_dir)

        # Quit from the file menu: the stack was never saved, and the
        # question's "Save" keeps it in the user's library.
        quit_from_file_menu(driver, app, answer=QUESTION_SAVE)
        check("saveTree(): the tree " in app.text()
              and " in its collection" in app.text(), "the stack was not saved into the library on quitting")
        check_no_qml_warnings(app.text())

        # A second start reopens the project instead of the welcome screen.
        app = Program(program, display, home, os.path.join(artefacts, "program2.log"))
        window = driver.find_window("Sorbex Crucivel", 30)
        check(window is not None, "the main window did not show on the second start")
        driver.focus(window)
        wait_for_view(driver, app)
        reopened = driver.screenshot("second_start")
        # The welcome screen's "Create project" button is not there (the
        # screen's dark body alone would match a view that shows nothing).
        button = (NEW_PROJECT_BUTTON[0] - 30, NEW_PROJECT_BUTTON[1] - 10, NEW_PROJECT_BUTTON[0] + 30,
                  NEW_PROJECT_BUTTON[1] + 10)
        check(difference_share(region(welcome, button), region(reopened, button), 24) > 0.5,
              "the second start showed the welcome screen again")
        # The same project: its three layers.
        check(driver.wait_for(stack_shown, 20) is not None, "the reopened project shows no layers")
        driver.screenshot("reopened")

        # The saved stack in RESOURCES, where the new project's library was
        # empty; a double click opens it with its layers.
        library_cell = (58, 279, 135, 354)

        def listed():
            shot = driver.screenshot()
            return shot if difference_share(region(shot, library_cell), region(created, library_cell), 6) > 0.5 \
                else None
        found = driver.wait_for(listed, 30)
        check(found is not None, "RESOURCES does not show the saved stack")
        # Its thumbnail, rendered by the window's generator, replaces the
        # lettered placeholder; the cell is clicked once it stands still.
        def thumbnail_rendered():
            colours = region(driver.screenshot(), library_cell).convert("RGB").getcolors(4096)
            return colours is None or len(colours) > 600
        check(driver.wait_for(thumbnail_rendered, 60), "the saved stack's thumbnail was not rendered")
        found = wait_for_still(driver, driver.screenshot(), library_cell)
        driver.keep(found, "saved_stack_listed")
        driver.click(96, 330, repeat=2)
        # The cell is selected (its frame takes the selection's colour) and
        # the stack shows its layers.
        frame = (52, 272, 143, 390)
        selected = wait_for_change(driver, found, frame, share=0.1, tolerance=24)
        check(selected is not None, "the saved stack's cell did not take the double click")
        check(driver.wait_for(stack_shown, 20) is not None, "the saved stack opened without its layers")
        driver.screenshot("saved_stack_opened")
        app.kill()
        return 0
    except Failure:
        if driver:
            driver.screenshot("failure")
        raise
    finally:
        # With the machine's load: other work beside the test slows every step.
        print("timings:", ", ".join("%s %.2f s" % item for item in timings.items()),
              "(load average %.1f, %d processors)" % (os.getloadavg()[0], os.cpu_count()))
        if app:
            app.kill()
        display.close()
        for folder in (home, export_dir, reference_dir, second_dir, blocked):
            shutil.rmtree(folder, ignore_errors=True)


def driver_status(app):
    return app.text()


def write_declaring_huge_size(photograph, path):
    """The photograph as PNG, its header then made to declare 65535 x 65535
    pixels (with the header's checksum made right)."""
    Image.open(photograph).save(path, "PNG")
    with open(path, "r+b") as handle:
        data = bytearray(handle.read())
        data[16:24] = struct.pack(">II", 65535, 65535)
        data[29:33] = struct.pack(">I", zlib.crc32(bytes(data[12:29])) & 0xFFFFFFFF)
        handle.seek(0)
        handle.write(data)


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    program, photograph, artefacts, reference_tool = sys.argv[1:]
    return run_test(lambda: run(program, photograph, artefacts, reference_tool), artefacts, "the program's log")

if __name__ == "__main__":
    sys.exit(main())
