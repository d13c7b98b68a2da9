#!/usr/bin/env python3
"""Writes the pictures FILTERS shows of the built-in filters
(content/filters/pictures/<filter name>.png), each made from real photographs
of surfaces to show what the filter does: a photograph put on a sphere as the
material made of it, a recoloured one, a relief, a filled hole, a light
evened out. Run it again after changing a picture here and commit both.

    tools/filters/make_filter_pictures.py content/filters/pictures
"""
import os
import sys

import numpy
from PIL import Image

PHOTOGRAPHS = "/usr/lib/python3/dist-packages/skimage/data"
# Photographs in colour, of the mesh library's samples.
CRACKED_GROUND = "/usr/share/assimp/models/IRRMesh/crackedground_1-6.jpg"
WALL = "/usr/share/assimp/models/3DS/CWALL02.jpg"
BROWN_GROUND = "/usr/share/assimp/models/IRRMesh/brownground_1-1.jpg"
SIDE = 128
BACKGROUND = numpy.array([0x1e, 0x20, 0x24], dtype=float) / 255.0


def photograph(name, side=SIDE):
    """The photograph's middle square at that side, as floats in [0, 1]."""
    with Image.open(name if os.path.isabs(name) else os.path.join(PHOTOGRAPHS, name)) as image:
        image = image.convert("RGB")
        edge = min(image.size)
        left, top = (image.width - edge) // 2, (image.height - edge) // 2
        image = image.crop((left, top, left + edge, top + edge)).resize((side, side), Image.LANCZOS)
        return numpy.asarray(image, dtype=float) / 255.0


def luminance(picture):
    return picture @ numpy.array([0.2126, 0.7152, 0.0722])


def sphere(texture, lights=((-0.5, 0.6, 0.65),), height=None, gloss=0.35):
    """The texture wrapped on a sphere lit by the lights (directions towards
    them), its relief from `height` bending the normals, on the background."""
    n = SIDE
    y, x = numpy.mgrid[0:n, 0:n]
    u = (x + 0.5) / n * 2.0 - 1.0
    v = 1.0 - (y + 0.5) / n * 2.0
    r2 = u * u + v * v
    inside = r2 < 0.92 * 0.92
    scale = 1.0 / 0.92
    su, sv = u * scale, v * scale
    sz = numpy.sqrt(numpy.clip(1.0 - su * su - sv * sv, 0.0, 1.0))
    longitude = numpy.arctan2(su, sz)
    latitude = numpy.arcsin(numpy.clip(sv, -1.0, 1.0))
    tx = ((longitude / numpy.pi * 0.5 + 0.5) * texture.shape[1] * 1.6).astype(int) % texture.shape[1]
    ty = ((0.5 - latitude / numpy.pi) * texture.shape[0]).astype(int) % texture.shape[0]
    colour = texture[ty, tx]
    normal = numpy.stack([su, sv, sz], axis=-1)
    if height is not None:
        h = height[ty, tx]
        gy, gx = numpy.gradient(h)
        normal = normal + numpy.stack([-gx, gy, numpy.zeros_like(gx)], axis=-1) * 6.0
        normal /= numpy.linalg.norm(normal, axis=-1, keepdims=True)
    shade = numpy.full(inside.shape, 0.25)
    shine = numpy.zeros(inside.shape)
    for light in lights:
        direction = numpy.array(light) / numpy.linalg.norm(light)
        lambert = numpy.clip(normal @ direction, 0.0, 1.0)
        shade = shade + lambert * 0.95
        half = direction + numpy.array([0.0, 0.0, 1.0])
        half /= numpy.linalg.norm(half)
        shine = shine + gloss * numpy.clip(normal @ half, 0.0, 1.0) ** 40
    lit = numpy.clip(colour * shade[..., None] + shine[..., None], 0.0, 1.0)
    # A soft edge: the disc's rim blends into the background.
    edge = numpy.clip((0.92 - numpy.sqrt(r2)) * n / 2.0, 0.0, 1.0)[..., None]
    return lit * edge + BACKGROUND * (1.0 - edge)


def halves(left, right):
    """Left half from one picture, right half from the other, a line between."""
    out = numpy.concatenate([left[:, :SIDE // 2], right[:, SIDE // 2:]], axis=1)
    out[:, SIDE // 2 - 1:SIDE // 2 + 1] = [0.85, 0.85, 0.85]
    return out


def gradient_map(picture, colours):
    """The picture's luminance through a gradient of the colours."""
    stops = numpy.linspace(0.0, 1.0, len(colours))
    lum = numpy.clip(luminance(picture), 0.0, 1.0)
    channels = [numpy.interp(lum, stops, [c[k] for c in colours]) for k in range(3)]
    return numpy.stack(channels, axis=-1)


def base_material():
    plain = numpy.ones((SIDE, SIDE, 3)) * numpy.array([0.55, 0.55, 0.56])
    return sphere(plain, lights=((-0.5, 0.6, 0.65), (0.7, -0.2, 0.4)), gloss=0.6)


def image_to_material():
    ground = photograph(CRACKED_GROUND)
    return halves(ground, sphere(ground, height=luminance(ground)))


def multiangle_to_material():
    gravel = photograph("gravel.png")
    lit = [numpy.clip(gravel * numpy.array(tint), 0.0, 1.0) for tint in ((1.2, 1.0, 0.85), (0.85, 0.95, 1.2))]
    left = numpy.concatenate([lit[0][:SIDE // 2], lit[1][SIDE // 2:]], axis=0)
    return halves(left, sphere(gravel, lights=((-0.7, 0.3, 0.5), (0.7, 0.3, 0.5)), height=luminance(gravel)))


def color_variation():
    brick = photograph("brick.png")
    warm = gradient_map(brick, [(0.10, 0.03, 0.02), (0.65, 0.25, 0.10), (0.98, 0.80, 0.55)])
    cool = gradient_map(brick, [(0.02, 0.05, 0.12), (0.15, 0.40, 0.60), (0.80, 0.92, 0.98)])
    return halves(sphere(warm, height=luminance(brick)), sphere(cool, height=luminance(brick)))


def normal_to_height():
    grass = photograph("grass.png")
    height = luminance(grass)
    gy, gx = numpy.gradient(height)
    normal = numpy.stack([-gx * 8.0, gy * 8.0, numpy.ones_like(gx)], axis=-1)
    normal /= numpy.linalg.norm(normal, axis=-1, keepdims=True)
    relief = (height - height.min()) / max(height.max() - height.min(), 1e-6)
    return halves(normal * 0.5 + 0.5, numpy.repeat(relief[..., None], 3, axis=-1))


def filled(picture, hole_colour):
    """Left: the picture with a round hole; right: the hole filled from the
    picture's own texture elsewhere."""
    y, x = numpy.mgrid[0:SIDE, 0:SIDE]
    hole = (x - SIDE / 2) ** 2 + (y - SIDE / 2) ** 2 < (SIDE * 0.28) ** 2
    holed = picture.copy()
    holed[hole] = hole_colour
    patch = numpy.roll(numpy.roll(picture, SIDE // 3, axis=0), SIDE // 4, axis=1)
    mended = picture.copy()
    mended[hole] = patch[hole]
    return halves(holed, mended)


def material_lumarest():
    grass = photograph("grass.png")
    return filled(grass, (0.9, 0.2, 0.6))


def image_lumarest():
    return filled(photograph(WALL), (0.15, 0.15, 0.15))


def unshader():
    gravel = photograph(BROWN_GROUND)
    y, x = numpy.mgrid[0:SIDE, 0:SIDE]
    spot = 0.45 + 1.3 * numpy.exp(-(((x - SIDE * 0.3) / (SIDE * 0.35)) ** 2 + ((y - SIDE * 0.35) / (SIDE * 0.35)) ** 2))
    return halves(numpy.clip(gravel * spot[..., None], 0.0, 1.0), gravel)


PICTURES = {
    "Base Material": base_material,
    "Image to Material": image_to_material,
    "Multiangle To Material": multiangle_to_material,
    "Color Variation": color_variation,
    "Normal to Height": normal_to_height,
    "Material Lumarest": material_lumarest,
    "Image Lumarest": image_lumarest,
    "Unshader": unshader,
}


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    os.makedirs(sys.argv[1], exist_ok=True)
    for name, make in PICTURES.items():
        picture = numpy.clip(make(), 0.0, 1.0)
        Image.fromarray((picture * 255.0 + 0.5).astype(numpy.uint8), "RGB").save(
            os.path.join(sys.argv[1], name + ".png"), optimize=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
