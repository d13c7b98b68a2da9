#!/usr/bin/env python3
"""Writes the material channels of the viewport tests (256 x 256 PNG)."""
import math
import struct
import zlib

N = 256


def write_png(name, pixels, channels):
    rows = b"".join(b"\x00" + bytes(pixels[y * N * channels:(y + 1) * N * channels]) for y in range(N))
    color_type = {1: 0, 3: 2, 4: 6}[channels]

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xffffffff)

    with open(name, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", N, N, 8, color_type, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        f.write(chunk(b"IEND", b""))


def image(fn, channels):
    out = []
    for y in range(N):
        for x in range(N):
            out.extend(fn(x / (N - 1), y / (N - 1)))
    return out


def clamp(v):
    return max(0, min(255, int(round(v))))


# Base colour: warm and cool checker with a soft gradient.
write_png("basecolor.png", image(lambda u, v: (
    (200, 90, 40) if (int(u * 8) + int(v * 8)) % 2 else (clamp(60 + 120 * u), 150, clamp(200 - 100 * v))), 3), 3)
# Roughness: from smooth (left) to rough (right).
write_png("roughness.png", image(lambda u, v: (clamp(20 + 220 * u),), 1), 1)
# Metallic: vertical bands.
write_png("metallic.png", image(lambda u, v: (255 if int(u * 4) % 2 else 0,), 1), 1)


# Normal: a grid of round bumps (tangent space, green up).
def bump(u, v):
    cx, cy = (u * 6) % 1 - 0.5, (v * 6) % 1 - 0.5
    r2 = cx * cx + cy * cy
    if r2 > 0.16:
        return (128, 128, 255)
    nx, ny = cx * 1.6, cy * 1.6
    nz = math.sqrt(max(0.0, 1 - nx * nx - ny * ny))
    return (clamp(127.5 + 127.5 * nx), clamp(127.5 - 127.5 * ny), clamp(127.5 + 127.5 * nz))


write_png("normal.png", image(bump, 3), 3)
# The same normals for the other handedness: green mirrored.
write_png("normal_green_flipped.png", image(lambda u, v: (lambda n: (n[0], 255 - n[1], n[2]))(bump(u, v)), 3), 3)
# Flat normal written as mid grey.
write_png("normal_flat.png", image(lambda u, v: (128, 128, 128), 3), 3)
# Height: rings.
write_png("height.png", image(lambda u, v: (clamp(127.5 + 127.5 * math.cos(40 * math.hypot(u - 0.5, v - 0.5))),), 1), 1)
# Opacity: opaque with transparent round holes.
write_png("opacity.png", image(lambda u, v: (0 if ((u * 5) % 1 - 0.5) ** 2 + ((v * 5) % 1 - 0.5) ** 2 < 0.09 else 255,), 1), 1)
# Specular / glossiness workflow.
write_png("diffuse.png", image(lambda u, v: (clamp(180 * u), clamp(120 + 100 * v), 90), 3), 3)
write_png("specular.png", image(lambda u, v: (230, 200, 120) if int(v * 4) % 2 else (10, 10, 10), 3), 3)
write_png("glossiness.png", image(lambda u, v: (clamp(240 - 200 * v),), 1), 1)
