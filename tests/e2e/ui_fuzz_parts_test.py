#!/usr/bin/env python3
"""The user-action fuzzer's own parts, without the program. Its draw of
actions: for every seed, the first 300 draws (some 15 minutes of a run)
include actions that reach each control a run must reach, twice each; a
draw steered to a control has the parameters that reach it; once every
control has had its draws, the draw goes on unsteered. What it reads off
the screen: the 2D view's channel box is found where it shows (in Create
and in Explore, whose left panel is narrower), and a 3D view on a light
background, which has none, is told at once; COLOR EXTRACTION's Colours
field is told in an edit until the window has taken its Return, and its
swatches are counted. The checks of an export's
files tell the faults of a table of small exports, among them files that
are not what EXPORT was set to, of another aspect than the one photograph
of their stack, or all of one colour under views that show a texture, or
of other channels than EXPORT's boxes ticked, and no others; those boxes
are read off screens of the panel as they are ticked, and the details'
scrolling from one screen to the next. The views after an undo or a redo are told to show the state
they must on a render of it again, through a render's last pixels, and
left on another material or another roughness when they stand there; a
texture is told on a sphere of a photograph and not on one of one colour.
LAYERS read off screenshots
tells a stack's rows and name as they were from other rows (a layer shown
again, other layers) and another name. The 3D view's mesh is judged after a
new start only with viewer settings under which a mesh shows on the view's
middle row apart from what lies behind it. The machine's load, by which
it stretches its bounds, leaves out the busy processes it is told to (the
program's own).

Usage: ui_fuzz_parts_test.py
"""
import os
import subprocess
import sys
import tempfile
import time

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ui_fuzz  # noqa: E402
import x11driver  # noqa: E402
from program import (HEADER_H, RIGHT_PANEL_X, VIEW_CENTRE, VIEW_LEFT, VIEW_RIGHT, WINDOW_H, WINDOW_W,  # noqa: E402
                     Failure, check)

SEEDS = (1, 2, 3, 31337, 52711, 90210, 20261229)
DRAWS_BOUND = 300


def check_seed(seed):
    draws = ui_fuzz.Draws(seed)
    counts = {control: 0 for control in ui_fuzz.LISTED}
    covered_at = None
    for index in range(DRAWS_BOUND + 200):
        name, params, aim = draws.next()
        controls = ui_fuzz.aimed_at(name, params)
        check(aim is None or aim in controls,
              "seed %d draw %d was steered to %s and draws %s %s, which does not reach it" % (
                  seed, index, aim, name, params))
        check(aim is None or covered_at is None,
              "seed %d draw %d was steered to %s after every control had its draws" % (seed, index, aim))
        for control in controls:
            counts[control] += 1
        if covered_at is None and min(counts.values()) >= ui_fuzz.Draws.TRIES:
            covered_at = index
    missing = sorted(control for control, count in counts.items() if count < ui_fuzz.Draws.TRIES)
    check(covered_at is not None and covered_at < DRAWS_BOUND,
          "seed %d: after %d draws these controls had fewer than %d: %s" % (
              seed, DRAWS_BOUND, ui_fuzz.Draws.TRIES, missing or "(covered at draw %s)" % covered_at))
    return covered_at


# The top of the window's screenshots (its rows from 40 to 100) and the
# place of the channel box's middle each shows, or None.
CHANNEL_BOXES = [("create_2d.png", (432, HEADER_H + 22)), ("explore_2d.png", (495, HEADER_H + 22)),
                 ("light_background_3d.png", None)]


def check_channel_boxes():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "references", "channel_box")
    for name, expected in CHANNEL_BOXES:
        shot = Image.new("RGB", (WINDOW_W, WINDOW_H), (32, 32, 32))
        with Image.open(os.path.join(folder, name)) as strip:
            shot.paste(strip.convert("RGB"), (0, 40))
        found = ui_fuzz.channel_box(shot)
        check(found == expected, "%s: the channel box found at %s, not %s" % (name, found, expected))


# COLOR EXTRACTION's panel (the right panel's rows from the top bar down):
# whether the Colours field still shows an edit, and the swatches it shows.
# The edit is the finding screen of seed 8130102, whose Return the window
# had not taken yet.
COLOUR_EDITS = [("before_the_edit.png", False, 4), ("colours_in_edit.png", True, 4), ("colours_taken.png", False, 2)]


def check_colour_edits():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "references", "colour_extraction")
    for name, in_edit, swatches in COLOUR_EDITS:
        shot = Image.new("RGB", (WINDOW_W, WINDOW_H), (32, 32, 32))
        with Image.open(os.path.join(folder, name)) as panel:
            shot.paste(panel.convert("RGB"), (RIGHT_PANEL_X, HEADER_H))
        told = ui_fuzz.colours_edit_open(shot)
        check(told == in_edit, "%s: the Colours field told %s" % (name, "in an edit" if told else "with no edit"))
        counted = ui_fuzz.Run.swatches(shot)
        check(counted == swatches, "%s: %d swatches counted, not %d" % (name, counted, swatches))


# LAYERS as the checks after a new start read it (the right panel's
# screenshots): pairs of readings, whether their rows are alike and whether
# their names are. A hidden layer's row is grey, its switch a ring.
LAYERS_READINGS = [
    ("before_start.png", "after_start.png", True, True),
    ("one_layer_shown_again.png", "after_start.png", False, True),
    ("another_name.png", "one_layer_shown_again.png", True, False),
    ("other_layers.png", "after_start.png", False, False),
]


def read_layers(name):
    shot = Image.new("RGB", (WINDOW_W, WINDOW_H), (32, 32, 32))
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "references", "layers_reading")
    with Image.open(os.path.join(folder, name)) as panel:
        shot.paste(panel.convert("RGB"), (RIGHT_PANEL_X, HEADER_H))
    reading = ui_fuzz.Run.read_stack(ui_fuzz.Run.__new__(ui_fuzz.Run), shot)
    check(reading is not None, "%s: LAYERS read no rows" % name)
    return reading


def check_layers_readings():
    for first, second, rows, names in LAYERS_READINGS:
        a, b = read_layers(first), read_layers(second)
        check(ui_fuzz.stacks_read_alike(a, b) == rows, "%s and %s: rows read %s" % (
            first, second, "other" if rows else "alike"))
        check(ui_fuzz.readings_alike(a["name"], b["name"], 0, 2) == names, "%s and %s: names read %s" % (
            first, second, "other" if names else "alike"))


# Exports as the checks after an export meet them: each a list of files
# (name, the format PIL writes, width, height), what EXPORT was set to
# (None where it is not known) and whether it is a finding.
AS_SET = {"format": "jpg", "size": 1024, "name": "two words"}
EXPORTS = [
    ("two channels", [("a b_baseColor.png", "PNG", 512, 512), ("a b_normal.png", "PNG", 512, 512)], None, False),
    ("another aspect", [("m_normal_dx.tif", "TIFF", 512, 256), ("m_height.tif", "TIFF", 512, 256)], None, False),
    ("a size not offered", [("m_baseColor.png", "PNG", 500, 500)], None, True),
    ("JPEG in a PNG's name", [("m_baseColor.png", "JPEG", 512, 512)], None, True),
    ("two formats", [("m_baseColor.png", "PNG", 512, 512), ("m_normal.jpg", "JPEG", 512, 512)], None, True),
    ("two sizes", [("m_baseColor.png", "PNG", 512, 512), ("m_normal.png", "PNG", 1024, 1024)], None, True),
    ("no channel in the name", [("material.png", "PNG", 512, 512)], None, True),
    ("two export names", [("a_baseColor.png", "PNG", 512, 512), ("b_normal.png", "PNG", 512, 512)], None, True),
    ("what EXPORT was set to", [("two words_baseColor.jpg", "JPEG", 1024, 1024),
                                ("two words_normal_dx.jpg", "JPEG", 1024, 1024)], AS_SET, False),
    ("its subfolder", [("two words/two words_height.jpg", "JPEG", 1024, 1024)], AS_SET, False),
    ("a name of an underscore", [("a_b_normal_dx.png", "PNG", 512, 512), ("a_b_height.png", "PNG", 512, 512)],
     {"format": "png", "size": 512, "name": "a_b"}, False),
    ("another format than set", [("two words_baseColor.png", "PNG", 1024, 1024)], AS_SET, True),
    ("another size than set", [("two words_baseColor.jpg", "JPEG", 2048, 2048)], AS_SET, True),
    ("the name before the one typed", [("material_baseColor.jpg", "JPEG", 1024, 1024),
                                       ("material_normal.jpg", "JPEG", 1024, 1024)], AS_SET, True),
    ("a subfolder of another name", [("material/two words_height.jpg", "JPEG", 1024, 1024)], AS_SET, True),
    # The program writes a normal map as a TIFF of three float samples, which
    # PIL does not read: another decoder reads it, and a file cut short stays
    # a finding.
    ("a float normal map", [("m_normal.tif", "float TIFF", 512, 512), ("m_height.tif", "TIFF", 512, 512)],
     None, False),
    ("a float normal map cut short", [("m_normal.tif", "cut float TIFF", 512, 512)], None, True),
    # A stack of one photograph exports at its aspect, the longer side at
    # the size set.
    ("a portrait at its aspect", [("p_baseColor.png", "PNG", 512, 1024), ("p_height.png", "PNG", 512, 1024)],
     {"format": "png", "size": 1024, "name": "p", "aspect": [(256, 512)]}, False),
    ("a portrait made square", [("p_baseColor.png", "PNG", 1024, 1024)],
     {"format": "png", "size": 1024, "name": "p", "aspect": [(256, 512)]}, True),
    ("a landscape of 3:2 rounded", [("p_baseColor.png", "PNG", 512, 341)],
     {"format": "png", "size": 512, "name": "p", "aspect": [(600, 400)]}, False),
    ("a landscape turned upright", [("p_baseColor.png", "PNG", 341, 512)],
     {"format": "png", "size": 512, "name": "p", "aspect": [(600, 400)]}, True),
    ("a portrait fitted to a square as told", [("p_baseColor.png", "PNG", 1024, 1024)],
     {"format": "png", "size": 1024, "name": "p", "aspect": [(256, 512), (1, 1)]}, False),
    # Under views that show a texture, maps of one colour each are blank
    # maps (an unread layer's); a flat normal map beside a base colour is not.
    ("every map of one colour under a texture", [("p_baseColor.tif", "plain TIFF", 512, 512),
                                                 ("p_normal.tif", "float TIFF", 512, 512)],
     {"format": "tif", "size": 512, "name": "p", "textured": True}, True),
    ("a flat normal map under a texture", [("p_baseColor.png", "PNG", 512, 512),
                                           ("p_normal.png", "plain PNG", 512, 512)],
     {"format": "png", "size": 512, "name": "p", "textured": True}, False),
    ("maps of one colour under views of one", [("p_baseColor.png", "plain PNG", 512, 512),
                                               ("p_normal.png", "plain PNG", 512, 512)],
     {"format": "png", "size": 512, "name": "p", "textured": False}, False),
    # The files are the channels EXPORT lists ticked (its boxes read in
    # their order), none whose box the user cleared.
    ("the channels ticked", [("p_baseColor.png", "PNG", 512, 512), ("p_normal_dx.png", "PNG", 512, 512)],
     {"format": "png", "size": 512, "name": "p", "ticked": [True, False, True], "cleared": ["height"]}, False),
    ("a channel ticked and not written", [("p_baseColor.png", "PNG", 512, 512)],
     {"format": "png", "size": 512, "name": "p", "ticked": [True, True, False], "cleared": []}, True),
    ("a channel written and not ticked", [("p_baseColor.png", "PNG", 512, 512), ("p_normal.png", "PNG", 512, 512),
                                          ("p_height.png", "PNG", 512, 512)],
     {"format": "png", "size": 512, "name": "p", "ticked": [True, False, True], "cleared": []}, True),
    ("a channel written whose box was cleared", [("p_baseColor.png", "PNG", 512, 512),
                                                 ("p_normal.png", "PNG", 512, 512)],
     {"format": "png", "size": 512, "name": "p", "ticked": None, "cleared": ["normal"]}, True),
]


def write_image(path, kind, width, height):
    """An image as the exports hold it: PIL writes the usual kinds (a
    photograph's pixels, or of one colour where the kind is "plain"),
    OpenImageIO a float TIFF of one colour (cut to a third where the kind
    says so)."""
    if "float TIFF" not in kind:
        if kind.startswith("plain "):
            Image.new("RGB", (width, height), (90, 60, 30)).save(path, kind.split()[1])
        else:
            with Image.open(ui_fuzz.PHOTOGRAPHS[2]) as photograph:
                photograph.convert("RGB").resize((width, height)).save(path, kind)
        return
    import OpenImageIO as oiio
    pixels = oiio.ImageBuf(oiio.ImageSpec(width, height, 3, "float"))
    oiio.ImageBufAlgo.fill(pixels, (0.5, 0.5, 1.0))
    check(pixels.write(path, "float"), "OpenImageIO wrote no TIFF: %s" % pixels.geterror())
    if kind.startswith("cut"):
        with open(path, "r+b") as handle:
            handle.truncate(os.path.getsize(path) // 3)


def check_exports():
    for what, files, expected, finding in EXPORTS:
        with tempfile.TemporaryDirectory() as folder:
            for name, kind, width, height in files:
                path = os.path.join(folder, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                write_image(path, kind, width, height)
            try:
                ui_fuzz.Run.check_exported(None, folder, expected)
                found = None
            except ui_fuzz.Finding as error:
                found = str(error)
            check(bool(found) == finding, "an export of %s: %s" % (what, found or "no finding"))


# EXPORT's details as the window showed them, scrolled to their top, a
# notch of the wheel down, near their end and at it, over the place they
# take on the screen: the channels' boxes of the last grid read whole (a
# grid cut by the panel's edge, at the top, reads its rows shown whole, and
# is not closed below: a screen further down may show more of it), and how
# far the details moved from one screen to the next.
DETAILS_PLACE = (RIGHT_PANEL_X, 460)
LISTED = [True] * 7 + [False] * 8 + [True]
EXPORT_DETAILS = [("top.png", LISTED[:4]), ("one_notch.png", LISTED[:8]), ("near_end.png", LISTED),
                  ("end.png", LISTED)]
CLOSED = ("near_end.png", "end.png")
DETAILS_SCROLLED = [("top.png", "one_notch.png", 72), ("near_end.png", "end.png", 4), ("end.png", "end.png", 0),
                    ("end.png", "top.png", None)]


def details_shot(name):
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "references", "export_details")
    shot = Image.new("RGB", (WINDOW_W, WINDOW_H), (32, 32, 32))
    with Image.open(os.path.join(folder, name)) as strip:
        shot.paste(strip.convert("RGB"), DETAILS_PLACE)
    return shot


def check_export_details():
    for name, ticked in EXPORT_DETAILS:
        shot = details_shot(name)
        read, last = ui_fuzz.last_grid(ui_fuzz.check_boxes(shot))
        check(read == ticked, "%s: the channels' boxes read %s, not %s" % (name, read, ticked))
        closed = ui_fuzz.closed_below(shot, last)
        check(closed == (name in CLOSED), "%s: the last grid read %s below" % (name, "closed" if closed else "open"))
    for before, after, shift in DETAILS_SCROLLED:
        found = ui_fuzz.scrolled_by(details_shot(before), details_shot(after))
        check(found == shift, "from %s to %s the details moved %s, not %s" % (before, after, found, shift))
    settings = {"CrucivelObject": {"Fields": {"exportChannelEnablementStates": {"content": {
        "className": "QVector", "value": [
            {"first": {"className": "QString", "value": name}, "second": {"className": "bool", "value": ticked}}
            for name, ticked in (("baseColor", False), ("height", True), ("scan1", False))]}}}}}
    cleared = ui_fuzz.cleared_channels(settings)
    check(cleared == ["baseColor", "scan1"], "the settings' cleared channels read %s" % cleared)


def sphere_view(texture=None, highlight=0, shift=0):
    """A screenshot of the views as the window draws them: a sphere on a grey
    gradient, shaded from its top left, of one colour or of a photograph
    (PHOTOGRAPHS' index), with a highlight of that radius; `shift` moves the
    sphere, as a view left on another mesh or place."""
    from PIL import ImageChops, ImageDraw
    shot = Image.new("RGB", (WINDOW_W, WINDOW_H), (32, 32, 32))
    view = Image.linear_gradient("L").resize((VIEW_RIGHT - VIEW_LEFT, 700)).point(lambda v: 60 + v // 4)
    shot.paste(view.convert("RGB"), (VIEW_LEFT, HEADER_H))
    size = 420
    shade = Image.radial_gradient("L").resize((size, size), Image.BICUBIC).point(lambda v: 255 - v * 3 // 4)
    if texture is None:
        surface = Image.new("RGB", (size, size), (150, 110, 80))
    else:
        with Image.open(ui_fuzz.PHOTOGRAPHS[texture]) as photograph:
            surface = photograph.convert("RGB").resize((size, size))
    surface = ImageChops.multiply(surface, Image.merge("RGB", (shade, shade, shade)))
    if highlight:
        ImageDraw.Draw(surface).ellipse((120 - highlight, 120 - highlight, 120 + highlight, 120 + highlight),
                                        fill=(250, 250, 250))
    mask = Image.new("L", (size, size), 0)
    ImageDraw.Draw(mask).ellipse((0, 0, size - 1, size - 1), fill=255)
    shot.paste(surface, (VIEW_CENTRE[0] - size // 2 + shift, VIEW_CENTRE[1] - size // 2), mask)
    return shot


def views(shot):
    return shot.crop(ui_fuzz.VIEWS_BOX)


def speckled(shot, pixels):
    """The screenshot with that many pixels of the sphere off by 40 levels, as
    a render's last tiles leave them."""
    shot = shot.copy()
    for k in range(pixels):
        x, y = VIEW_CENTRE[0] - 150 + (k * 37) % 300, VIEW_CENTRE[1] - 150 + (k * 53) % 300
        shot.putpixel((x, y), tuple(min(255, c + 40) for c in shot.getpixel((x, y))))
    return shot


# The pictures the views showed after an undo or a redo, each (seconds,
# picture), the picture the stack's state shows (None: the views are only
# to stand) and the verdict: shown, standing elsewhere (a finding), or still
# changing (none). Two renders of one stack by the program, the middle of
# its views, differ in a few pixels by up to 24 levels.
def views_cases():
    tile, brick = views(sphere_view(3)), views(sphere_view(0))
    matte, glossy = views(sphere_view()), views(sphere_view(highlight=45))
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "references", "views_render")
    renders = []
    for name in ("render_1.png", "render_2.png"):
        with Image.open(os.path.join(folder, name)) as render:
            renders.append(render.convert("RGB"))
    return [
        ("a render of the state again", [(0, renders[1])], renders[0], "shown"),
        ("a render of another state", [(t / 2.0, renders[1]) for t in range(6)],
         renders[0].transpose(Image.FLIP_LEFT_RIGHT), "elsewhere"),
        ("the state at once", [(0, tile)], tile, "shown"),
        ("a render running, then the state", [(0, brick), (0.4, glossy), (1.2, tile)], tile, "shown"),
        ("the state with a render's last pixels off", [(0, views(speckled(sphere_view(3), 300)))], tile, "shown"),
        ("left on the material undone", [(t / 2.0, tile) for t in range(6)], brick, "elsewhere"),
        ("left glossy after a roughness undone", [(t / 2.0, glossy) for t in range(6)], matte, "elsewhere"),
        ("the sphere moved by a few pixels", [(t / 2.0, views(sphere_view(3, shift=6))) for t in range(6)], tile,
         "elsewhere"),
        ("still rendering at the bound", [(t / 2.0, (brick, glossy)[t % 2]) for t in range(8)], tile, None),
        ("standing for less than the stillness", [(0, brick), (1.0, brick)], tile, None),
        ("standing, nothing expected", [(t / 2.0, brick) for t in range(5)], None, "elsewhere"),
        ("changing, nothing expected", [(0, brick), (1.0, tile), (2.5, brick)], None, None),
    ]


def check_views():
    for what, frames, expected, verdict in views_cases():
        found = ui_fuzz.views_verdict(expected, frames)
        check(found == verdict, "views %s: %s, not %s" % (what, found, verdict))


# The views at an export and whether they show a material's texture (its
# maps all of one colour then are blank maps).
TEXTURES = [
    ("a sphere of one colour", lambda: sphere_view(), False),
    ("a sphere of one colour with a highlight", lambda: sphere_view(highlight=45), False),
    ("a sphere of a photograph", lambda: sphere_view(3), True),
    ("a sphere of a grey photograph", lambda: sphere_view(1), True),
]


def check_textures():
    for what, make, textured in TEXTURES:
        check(ui_fuzz.texture_shown(make()) == textured, "%s: a texture %s" % (
            what, "not seen" if textured else "seen"))


# Viewer settings as the program saves them, and whether a 3D view's middle
# row of one colour after a new start is a missing mesh with them.
MESH_SETTINGS = [
    ("no settings saved (the sphere on the grey gradient)", {}, True),
    ("the plane", {"meshPath": "qrc:/meshes/plane.obj"}, False),
    ("the environment at +1.95 EV behind the cube",
     {"meshPath": "qrc:/meshes/cube.obj", "environmentVisible": True, "environmentLogExposure": 1.9535}, False),
    ("the environment at -2 EV", {"environmentVisible": True, "environmentLogExposure": -2.0}, False),
    ("the environment unchanged", {"environmentVisible": True, "environmentLogExposure": 0.0}, True),
    ("the gradient at +1.95 EV", {"environmentVisible": False, "environmentLogExposure": 1.9535}, True),
]


def check_mesh_settings():
    for what, fields, judged in MESH_SETTINGS:
        settings = {"CrucivelObject": {"Fields": {name: {"value": value} for name, value in fields.items()}}}
        unseen = ui_fuzz.mesh_unseen_because(settings if fields else {})
        check((unseen is None) == judged, "%s: %s" % (what, unseen or "a flat middle row is a missing mesh"))


BUSY_PROCESSES = 4


def scheduled_seconds(pids):
    """The seconds the processes ran, from the scheduler's count (not the
    processor ticks the load's measure reads)."""
    total = 0.0
    for pid in pids:
        with open("/proc/%d/schedstat" % pid) as handle:
            total += int(handle.read().split()[0]) / 1e9
    return total


def check_load_leaves_the_program_out():
    """Busy processes left out of the load are not counted in it, however
    busy; the same processes counted in are, each a runnable thread. What
    the load takes off for them is the processors the machine gave them,
    whatever that was beside other work: the scheduler's count over the same
    span is the control."""
    busy = [subprocess.Popen(["/bin/sh", "-c", "while :; do :; done"]) for _ in range(BUSY_PROCESSES)]
    pids = [process.pid for process in busy]
    try:
        # A busy loop is runnable whether it runs or waits for a processor.
        # On a machine shared with builds tens of other threads come and go
        # between two readings: they are left out as well, all processes but
        # the loops, and the difference most pairs read is the loops' (a
        # process started between the listing and a reading still counts).
        differences = {}
        for _ in range(20):
            others = [int(name) for name in os.listdir("/proc") if name.isdigit() and int(name) not in pids]
            counted = x11driver.runnable_threads(others)
            left = x11driver.runnable_threads(others + pids)
            differences[counted - left] = differences.get(counted - left, 0) + 1
        usual = max(differences, key=differences.get)
        check(usual == BUSY_PROCESSES,
              "%d busy processes left out took %d runnable threads off the count in most readings (%s)" % (
                  BUSY_PROCESSES, usual, differences))
        for pid in pids:
            x11driver.leave_out_of_load(pid)
        # The measure's span begins at its first reading.
        began, given_before = time.monotonic(), scheduled_seconds(pids)
        x11driver.left_out_share()
        # Until the loops were given a few seconds of processor between them,
        # however long a crowded machine takes to give them (the bound only
        # ends a machine that gives them nothing).
        while scheduled_seconds(pids) - given_before < 2.0 or time.monotonic() - began < 2.0:
            check(time.monotonic() - began < 600, "%d busy processes were given %.1f s of processor in 600 s" % (
                BUSY_PROCESSES, scheduled_seconds(pids) - given_before))
            x11driver.left_out_share()
            time.sleep(0.2)
        share = x11driver.left_out_share()
        given = (scheduled_seconds(pids) - given_before) / (time.monotonic() - began)
        print("%d busy processes left out: %.2f processors by the measure, %.2f by the scheduler's count"
              % (BUSY_PROCESSES, share, given))
        # The measure reads processor ticks (a hundredth of a second each).
        check(abs(share - given) <= 0.05 + 0.1 * given,
              "%d busy processes left out kept %.2f processors busy by the measure and %.2f by the scheduler's "
              "count over the same span" % (BUSY_PROCESSES, share, given))
    finally:
        for pid in pids:
            x11driver.count_in_load(pid)
        for process in busy:
            process.kill()
            process.wait()


def main():
    try:
        for seed in SEEDS:
            print("seed %d: every listed control drawn %d times by draw %d" % (
                seed, ui_fuzz.Draws.TRIES, check_seed(seed)))
        check_channel_boxes()
        print("the channel box: %d screens" % len(CHANNEL_BOXES))
        check_colour_edits()
        print("COLOR EXTRACTION's Colours field: %d screens" % len(COLOUR_EDITS))
        check_exports()
        print("exports: %d" % len(EXPORTS))
        check_export_details()
        print("EXPORT's details: %d screens" % len(EXPORT_DETAILS))
        check_views()
        print("the views after an undo or a redo: %d cases" % len(views_cases()))
        check_textures()
        print("the views' texture at an export: %d screens" % len(TEXTURES))
        check_layers_readings()
        print("LAYERS read: %d pairs" % len(LAYERS_READINGS))
        check_mesh_settings()
        print("the mesh check's settings: %d" % len(MESH_SETTINGS))
        check_load_leaves_the_program_out()
        print("the load leaves %d busy processes out" % BUSY_PROCESSES)
    except Failure as failure:
        print("FAIL:", failure)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
