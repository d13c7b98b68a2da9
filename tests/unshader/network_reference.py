"""Reference forward pass of the de-lighting network in NumPy.

Writes a weights file of random values scaled by each filter's fan-in, a
random {1, 3, 64, 64} input, and the three head outputs this script computes
for them, all as little-endian float32.

Conventions: NCHW tensors; a k x k convolution pads with zeros, the tensor at
row (kh - 1) // 2 and column (kw - 1) // 2 of the padded plane; each level is
convolution, clipped ReLU (0 to 6), normalisation (x - mean) * scale + shift,
twice; encoders end with 2 x 2 max pooling and keep the unpooled tensor;
decoders up-sample by nearest neighbour (source index = destination // 2),
convolve 2 x 2, and put the kept encoder tensor's channels first.
"""
import sys

import numpy as np

SIZE = 64
rng = np.random.default_rng(20261218)


class Weights:
    def __init__(self):
        self.arrays = []

    def take(self, values):
        self.arrays.append(values.astype(np.float32))
        return self.arrays[-1].astype(np.float64)

    def filter(self, k, c, kh, kw):
        bound = np.sqrt(3.0 / (c * kh * kw))
        return self.take(rng.uniform(-bound, bound, (k, c, kh, kw))), self.take(rng.uniform(-0.1, 0.1, k))

    def norm(self, c):
        shift = self.take(rng.uniform(-0.1, 0.1, c))
        scale = self.take(rng.uniform(0.5, 1.5, c))
        mean = self.take(rng.uniform(0.0, 0.2, c))
        return shift, scale, mean


def convolve(x, parameters):
    w, b = parameters
    k, c, kh, kw = w.shape
    top, left = (kh - 1) // 2, (kw - 1) // 2
    h, wd = x.shape[1], x.shape[2]
    padded = np.zeros((c, h + kh - 1, wd + kw - 1))
    padded[:, top:top + h, left:left + wd] = x
    columns = np.empty((c, kh, kw, h, wd))
    for i in range(kh):
        for j in range(kw):
            columns[:, i, j] = padded[:, i:i + h, j:j + wd]
    out = w.reshape(k, -1) @ columns.reshape(c * kh * kw, h * wd)
    return out.reshape(k, h, wd) + b[:, None, None]


def activate_and_normalise(x, norm):
    shift, scale, mean = norm
    x = np.clip(x, 0.0, 6.0)
    return (x - mean[:, None, None]) * scale[:, None, None] + shift[:, None, None]


def main(weights_path, input_path, output_path):
    widths = [64 * 2 ** i for i in range(6)]
    p = Weights()
    levels = []
    for i in range(6):
        first = p.filter(widths[i], 3 if i == 0 else widths[i - 1], 5 if i == 0 else 3, 5 if i == 0 else 3)
        first_norm = p.norm(widths[i])
        second = p.filter(widths[i], widths[i], 3, 3)
        levels.append((None, first, first_norm, second, p.norm(widths[i])))
    for i in range(6, 11):
        j = 11 - i
        up = p.filter(widths[j - 1], widths[j], 2, 2)
        first = p.filter(widths[j - 1], widths[j], 3, 3)
        first_norm = p.norm(widths[j - 1])
        second = p.filter(widths[j - 1], widths[j - 1], 3, 3)
        levels.append((up, first, first_norm, second, p.norm(widths[j - 1])))
    heads = [p.filter(3, 64, 1, 1) for _ in range(3)]

    with open(weights_path, "wb") as f:
        for array in p.arrays:
            f.write(array.astype("<f4").tobytes())

    x32 = rng.uniform(0.0, 1.0, (3, SIZE, SIZE)).astype(np.float32)
    x32.astype("<f4").tofile(input_path)
    x = x32.astype(np.float64)

    kept = []
    for i, (up, first, first_norm, second, second_norm) in enumerate(levels):
        if up is not None:
            x = convolve(x.repeat(2, axis=1).repeat(2, axis=2), up)
            x = np.concatenate([kept[10 - i], x])
        x = activate_and_normalise(convolve(x, first), first_norm)
        x = activate_and_normalise(convolve(x, second), second_norm)
        if i < 5:
            kept.append(x)
            c, h, w = x.shape
            x = x.reshape(c, h // 2, 2, w // 2, 2).max(axis=(2, 4))
    out = np.concatenate([convolve(x, head) for head in heads])
    out.astype("<f4").tofile(output_path)


if __name__ == "__main__":
    main(*sys.argv[1:4])
