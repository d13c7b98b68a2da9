#!/usr/bin/env python3
"""One picture stored in two layouts renders as one material: on the real
program in a private X display, each file of a pair is imported with "Import
photographs…" into the empty stack of a new project, and the sphere it shows
is compared with the sphere of its twin, a layout the program has always
read. Undo empties the stack between imports. No QML warning may reach the
log.

The files are made at test time, by the tools users have them from, of a
256 x 256 crop of a colour photograph:
- netpbm's `pamtotga -cmap16` (with and without `-norle`) writes a colour map
  of 15-bit entries, against `pamtotga -rgb -norle` of the same picture (30
  colours, each one 5 bits a channel hold exactly). The 15-bit map's indices
  were read as grey;
- ImageMagick's `convert -define tiff:alpha=associated` and oiiotool's 16-bit
  TIFF store RGBA colour multiplied by alpha (ExtraSamples 1), against
  `convert -define tiff:alpha=unassociated` (ExtraSamples 2) of the same
  RGBA picture. The multiplied colour was taken as straight, a darker
  sphere;
- PIL's palette TIFF, which holds no SamplesPerPixel tag, against PIL's RGB
  PNG of its colours. It was refused.

Usage: twin_photographs_test.py <program> <colour photograph> <artefacts folder>
"""
import os
import subprocess
import sys

import numpy
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program import (Failure, check, program_session, quit_without_qml_warnings, region,  # noqa: E402
                     run_test, undo_to_empty)
from photo_materials_test import BUSY_BOX, SPHERE_BOX, import_until_shown, new_empty_project  # noqa: E402

# The largest difference of a channel's mean over the sphere, and the
# largest mean of its pixels' differences, in 8-bit levels. The twins decode
# to the same colours within a level (a 5-bit value widened, colour divided
# by an alpha of 8 bits); the wrong readings were 20 levels and more apart.
MEAN_LEVELS = 2.0
MEAN_DIFFERENCE_LEVELS = 2.0
# A sphere of a photograph's material spans more levels than this in the
# middle half of its brightness (the 25th to the 75th percentile).
LEAST_SPREAD_LEVELS = 6.0
# The pairs: a case, the file of the layout read wrong and its twin.
TWINS = (
    ("tga_15_bit_map", "map15.tga", "truecolour.tga"),
    ("tga_15_bit_map_run_length", "map15_rle.tga", "truecolour.tga"),
    ("tiff_associated_alpha_imagemagick", "im_associated8.tif", "im_unassociated8.tif"),
    ("tiff_associated_alpha_oiiotool", "oiio_associated16.tif", "im_unassociated8.tif"),
    ("tiff_palette_pil", "pil_palette.tif", "pil_palette.png"),
)


def tool(command, what, into=None):
    """What the tool prints; with `into`, the file its output goes to."""
    if into:
        with open(into, "wb") as output:
            done = subprocess.run(command, stdout=output, stderr=subprocess.PIPE, timeout=120)
    else:
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    check(done.returncode == 0, "%s could not be made:\n%s" % (what, done.stderr.decode(errors="replace")))
    return None if into else done.stdout.decode(errors="replace")


def extra_samples(path):
    """ExtraSamples as tiffinfo prints it ("1<assoc-alpha>", say)."""
    for line in tool(["tiffinfo", path], path).splitlines():
        if "Extra Samples:" in line:
            return line.split(":", 1)[1].strip()
    return None


def make_files(photograph, folder):
    """The files of TWINS in `folder`, each checked for the layout it is
    there for (a tool of another version may write another)."""
    def at(name):
        return os.path.join(folder, name)
    with Image.open(photograph) as source:
        source = source.convert("RGB")
        side = min(source.size)
        left, top = (source.width - side) // 2, (source.height - side) // 2
        square = source.crop((left, top, left + side, top + side)).resize((256, 256), Image.LANCZOS)

    # 30 colours of 5 bits a channel, widened as decoders widen them.
    quantised = square.quantize(30)
    five = numpy.array(quantised.getpalette()[:90]).reshape(-1, 3) >> 3
    colours = ((five << 3) | (five >> 2)).astype(numpy.uint8)
    Image.fromarray(colours[numpy.array(quantised)]).save(at("colours.ppm"))
    tool(["pamtotga", "-cmap16", "-norle", at("colours.ppm")], "the 15-bit map TGA", at("map15.tga"))
    tool(["pamtotga", "-cmap16", at("colours.ppm")], "the run-length 15-bit map TGA", at("map15_rle.tga"))
    tool(["pamtotga", "-rgb", "-norle", at("colours.ppm")], "the true-colour TGA", at("truecolour.tga"))
    for name, kind in (("map15.tga", 1), ("map15_rle.tga", 9)):
        with open(at(name), "rb") as handle:
            header = handle.read(18)
        check(header[1] == 1 and header[2] == kind and header[7] == 15,
              "%s: pamtotga wrote image type %d, colour-map entries of %d bits" % (name, header[2], header[7]))

    # Alpha from 0.35 on the left to 1 on the right.
    alpha = numpy.round(255 * (0.35 + 0.65 * numpy.linspace(0, 1, 256)))[None, :].repeat(256, axis=0)
    rgba = numpy.dstack([numpy.asarray(square), alpha]).astype(numpy.uint8)
    Image.fromarray(rgba, "RGBA").save(at("rgba.png"))
    tool(["convert", at("rgba.png"), "-define", "tiff:alpha=associated", at("im_associated8.tif")],
         "ImageMagick's associated TIFF")
    tool(["convert", at("rgba.png"), "-define", "tiff:alpha=unassociated", at("im_unassociated8.tif")],
         "ImageMagick's unassociated TIFF")
    tool(["oiiotool", at("rgba.png"), "-d", "uint16", "-o", at("oiio_associated16.tif")], "oiiotool's TIFF")
    for name, kind in (("im_associated8.tif", "assoc-alpha"), ("oiio_associated16.tif", "assoc-alpha"),
                       ("im_unassociated8.tif", "unassoc-alpha")):
        extra = extra_samples(at(name))
        check(extra == "1<%s>" % kind, "%s: ExtraSamples %s, not %s" % (name, extra, kind))

    palette = square.convert("P", palette=Image.ADAPTIVE, colors=40)
    palette.save(at("pil_palette.tif"), compression="tiff_lzw")
    palette.convert("RGB").save(at("pil_palette.png"))
    with Image.open(at("pil_palette.tif")) as written:
        check(written.mode == "P" and 277 not in written.tag_v2,
              "PIL's palette TIFF is of mode %s, with a SamplesPerPixel tag: %s" % (written.mode,
                                                                                    277 in written.tag_v2))


def levels(shot):
    return numpy.asarray(region(shot, SPHERE_BOX).convert("RGB"), dtype=numpy.float64)


def differences(sphere, twin):
    """Why the sphere is not its twin's, or None; and the numbers."""
    means, twin_means = sphere.reshape(-1, 3).mean(axis=0), twin.reshape(-1, 3).mean(axis=0)
    mean_difference = float(numpy.abs(sphere - twin).mean())
    told = "sphere means %s against its twin's %s, pixels %.2f levels apart in the mean" % (
        numpy.round(means, 1).tolist(), numpy.round(twin_means, 1).tolist(), mean_difference)
    failures = []
    if float(numpy.abs(means - twin_means).max()) > MEAN_LEVELS:
        failures.append("a channel's mean differs by more than %.0f levels" % MEAN_LEVELS)
    if mean_difference > MEAN_DIFFERENCE_LEVELS:
        failures.append("the pixels differ by more than %.0f levels in the mean" % MEAN_DIFFERENCE_LEVELS)
    return ("; ".join(failures) if failures else None), told


def spread(sphere):
    grey = sphere.mean(axis=2)
    return float(numpy.percentile(grey, 75) - numpy.percentile(grey, 25))


def run(program, photograph, artefacts):
    with program_session(program, artefacts, "twin-photographs-home-") as session:
        files = os.path.join(session.home, "photographs")
        os.makedirs(files)
        make_files(photograph, files)
        driver = session.driver
        app, _ = session.start()
        empty = new_empty_project(driver, app, "Twins")

        spheres = {}

        def sphere_of(name):
            """The sphere of the file's material in an empty stack, which
            Undo empties again."""
            if name in spheres:
                return spheres[name]
            # A dark material (palette indices read as grey, say) stays
            # within 24 levels of the empty stack's dark sphere.
            shown = import_until_shown(driver, app, os.path.join(files, name), empty, name, before=empty,
                                       sphere_tolerance=8)
            undo_to_empty(driver, empty, SPHERE_BOX, BUSY_BOX, name)
            spheres[name] = levels(shown)
            check(spread(spheres[name]) > LEAST_SPREAD_LEVELS, "%s: the sphere is nearly flat (%.1f levels)"
                  % (name, spread(spheres[name])))
            return spheres[name]

        # Every pair is told, a refusal of one file as well, while the
        # program runs.
        failed = []
        for case, layout, twin in TWINS:
            try:
                problem, told = differences(sphere_of(layout), sphere_of(twin))
            except Failure as failure:
                if app.process.poll() is not None:
                    raise
                problem, told = str(failure), "no sphere to compare"
            print("%s: %s" % (case, told))
            if problem:
                failed.append("%s (%s, against %s): %s; %s" % (case, layout, twin, problem, told))
        check(not failed, "spheres unlike their twins': " + " | ".join(failed))

        quit_without_qml_warnings(driver, app)
        return 0


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    program, photograph, artefacts = sys.argv[1:]
    return run_test(lambda: run(program, photograph, artefacts), artefacts, "the program's log")


if __name__ == "__main__":
    sys.exit(main())
