#!/usr/bin/python3
"""Prints what an independent PSD reader sees in a file, as JSON: the header,
the layer tree with names, bounds, kinds and pixels, and the merged image."""
import json
import sys

from psd_tools import PSDImage


def pixels(array):
    if array is None:
        return None
    return [[[round(float(v), 5) for v in (px if hasattr(px, "__len__") else [px])] for px in row] for row in array]


def layer_entry(layer):
    entry = {
        "name": layer.name,
        "kind": layer.kind,
        "bbox": list(layer.bbox),
        "opacity": int(layer.opacity),
        "blend": str(layer.blend_mode).split(".")[-1],
    }
    if layer.is_group():
        entry["children"] = [layer_entry(child) for child in layer]
    else:
        entry["color"] = pixels(layer.numpy("color"))
        entry["alpha"] = pixels(layer.numpy("shape"))
        if layer.mask is not None:
            entry["mask_bbox"] = list(layer.mask.bbox)
            entry["mask"] = pixels(layer.numpy("mask"))
    return entry


def main(path):
    psd = PSDImage.open(path)
    header = psd._record.header
    out = {
        "width": psd.width,
        "height": psd.height,
        "channels": int(header.channels),
        "depth": int(header.depth),
        "mode": int(header.color_mode),
        "layers": [layer_entry(layer) for layer in psd],
        "merged": pixels(psd.numpy()),
    }
    resolution = psd.image_resources.get_data(1005)
    if resolution is not None:
        # 16.16 fixed point
        out["dpi"] = [resolution.horizontal / 65536.0, resolution.vertical / 65536.0]
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main(sys.argv[1])
