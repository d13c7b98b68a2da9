"""Exported channel images against the engine's render of the same stack:
both decoded to values in 0..1 (8- or 16-bit, grey or colour) and compared
in 8-bit levels."""
import numpy
from PIL import Image

# Tolerances, in 8-bit levels (0..255): the mean and the largest absolute
# difference over every pixel and colour channel, and the share of pixels
# whose largest difference passes OFF_LEVEL. Both sides are renders of the
# same graphs by the same engine; what may differ is the rounding to the
# files' depth (one level) and the order the engine's jobs run in.
MEAN_LEVELS = 0.25
MAX_LEVELS = 2.0
OFF_LEVEL = 1.5
OFF_SHARE = 0.001
# A reference channel of a photograph spans at least this many levels: two
# flat fills would match for nothing.
MIN_SPREAD_LEVELS = 10.0


def spread(path):
    """Largest minus smallest value, in 8-bit levels."""
    pixels = values(path)
    return float(pixels.max() - pixels.min()) * 255.0


def values(path):
    """The image as a float array (height, width, channels) in 0..1: grey
    images have one channel, the others their colour channels only."""
    with Image.open(path) as image:
        image.load()
        mode = image.mode
        if mode in ("I;16", "I;16B", "I;16L", "I"):
            pixels = numpy.asarray(image, dtype=numpy.float64) / 65535.0
            return pixels[:, :, None]
        if mode == "F":
            return numpy.asarray(image, dtype=numpy.float64)[:, :, None]
        if mode in ("L", "LA"):
            pixels = numpy.asarray(image.convert("L"), dtype=numpy.float64) / 255.0
            return pixels[:, :, None]
        pixels = numpy.asarray(image.convert("RGB"), dtype=numpy.float64) / 255.0
        return pixels


def difference(exported_path, reference_path):
    """(mean, max, share off) of the exported file against the reference, or
    None with the reason when they cannot be compared."""
    exported = values(exported_path)
    reference = values(reference_path)
    if exported.shape[:2] != reference.shape[:2]:
        return None, "%s is %sx%s, the reference %sx%s" % (exported_path, exported.shape[1], exported.shape[0],
                                                          reference.shape[1], reference.shape[0])
    if exported.shape[2] != reference.shape[2]:
        # A grey channel written as colour (or the other way round) is the
        # same grey in each colour channel.
        if exported.shape[2] == 1:
            exported = numpy.repeat(exported, reference.shape[2], axis=2)
        else:
            reference = numpy.repeat(reference, exported.shape[2], axis=2)
    levels = numpy.abs(exported - reference) * 255.0
    worst = levels.max(axis=2)
    return (float(levels.mean()), float(levels.max()), float((worst > OFF_LEVEL).mean())), None


def within_tolerance(stats):
    mean, largest, off = stats
    return mean <= MEAN_LEVELS and largest <= MAX_LEVELS and off <= OFF_SHARE


def describe(name, stats):
    return "%s: mean %.3f, max %.1f levels, %.4f%% of pixels off by more than %.1f" % (
        name, stats[0], stats[1], stats[2] * 100.0, OFF_LEVEL)
