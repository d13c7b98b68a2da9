#!/usr/bin/python3
"""Irradiance matrices of the synthetic panorama of the environment tests,
computed straight from the spherical-harmonics formulas with NumPy.

The panorama is W x H with pixel (x, y), y from the top:
    R = ((5x + 3y) % 16 + 1) / 16 * (1 + y % 3)
    G = ((3x + 7y) % 16) / 16
    B = ((x + y) % 8) / 16
(every value is exact in Radiance RGBE). Writes irradiance_reference.json:
three 4 x 4 matrices, red, green, blue, by rows.
"""
import json
import os

import numpy as np

W, H = 32, 16

y, x = np.mgrid[0:H, 0:W].astype(np.float64)
rgb = np.stack([
    ((5 * x + 3 * y) % 16 + 1) / 16 * (1 + y % 3),
    ((3 * x + 7 * y) % 16) / 16,
    ((x + y) % 8) / 16,
], axis=-1)

theta = y * np.pi / H
phi = x * 2 * np.pi / W
dx = np.sin(theta) * np.cos(phi)
dy = np.sin(theta) * np.sin(phi)
dz = np.cos(theta)
weight = np.sin(theta) * 2 * np.pi / (W * H)

basis = [np.ones_like(dx), dy, dz, dx, dx * dy, dy * dz, dx * dz, 3 * dz * dz - 1, dx * dx - dy * dy]
scale = [0.282095, 0.488603, 0.488603, 0.488603, 1.092548, 1.092548, 1.092548, 0.315392, 0.546274]
c1, c2, c3, c4, c5 = 0.429043, 0.511664, 0.743125, 0.886227, 0.2477083

matrices = []
for channel in range(3):
    L00, L1m1, L10, L11, L2m2, L2m1, L21, L20, L22 = [
        s * np.sum(rgb[..., channel] * weight * b) for s, b in zip(scale, basis)]
    m = np.array([
        [c1 * L22, c1 * L2m2, c1 * L21, c2 * L11],
        [c1 * L2m2, -c1 * L22, c1 * L2m1, c2 * L1m1],
        [c1 * L21, c1 * L2m1, c3 * L20, c2 * L10],
        [c2 * L11, c2 * L1m1, c2 * L10, c4 * L00 - c5 * L20],
    ])
    matrices.append(m.tolist())

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "irradiance_reference.json")
with open(out, "w") as f:
    json.dump({"width": W, "height": H, "matrices": matrices}, f, indent=1)
    f.write("\n")
