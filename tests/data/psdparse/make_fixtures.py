#!/usr/bin/python3
"""Writes the PSD fixtures of the psdparse tests with an independent PSD
library (python3-psd-tools, low-level records). Every sample follows
sample(); psdparse_test.cpp computes the same formula."""
import struct

from psd_tools import PSDImage
from psd_tools.constants import Compression
from psd_tools.psd.layer_and_mask import (ChannelData, ChannelDataList, ChannelImageData, ChannelInfo,
                                          LayerInfo, LayerRecord, LayerRecords, MaskData)

WIDTH, HEIGHT = 12, 9
# name, left, top, width, height; the second layer carries a mask.
LAYERS = [("Ground", 2, 1, 5, 4), ("Top", 7, 3, 3, 6)]
MASK = (6, 2, 4, 5, 0)  # left, top, width, height, default colour


def sample(k, c, x, y):
    """An 8-bit value for layer k (0 merged image), channel c (3 alpha, 4 mask)."""
    return (x * 37 + y * 11 + k * 53 + c * 71) % 256


def plane(k, c, w, h, depth):
    values = [sample(k, c, x, y) for y in range(h) for x in range(w)]
    if depth == 8:
        return bytes(values)
    if depth == 16:
        return b"".join(struct.pack(">H", v * 257) for v in values)
    return b"".join(struct.pack(">f", v / 255.0) for v in values)


def channel(data, compression, w, h, depth, version=1):
    ch = ChannelData(compression)
    ch.set_data(data, w, h, depth, version)
    return ch


def make(path, mode, depth, compression, version=1):
    psd = PSDImage.new(mode, (WIDTH, HEIGHT), depth=depth)._record
    # Version 2 is the large document format, with its wider lengths.
    psd.header.version = version
    colours = 3 if mode == "RGB" else 1
    records, data = [], []
    for k, (name, left, top, w, h) in enumerate(LAYERS, start=1):
        ids = list(range(colours)) + [-1]
        chans = [channel(plane(k, c if c >= 0 else 3, w, h, depth), compression, w, h, depth, version) for c in ids]
        mask = None
        if k == 2:
            ml, mt, mw, mh, default = MASK
            ids.append(-2)
            chans.append(channel(plane(k, 4, mw, mh, depth), compression, mw, mh, depth, version))
            mask = MaskData(top=mt, left=ml, bottom=mt + mh, right=ml + mw, background_color=default)
        infos = [ChannelInfo(i, ch._length) for i, ch in zip(ids, chans)]
        records.append(LayerRecord(top=top, left=left, bottom=top + h, right=left + w, channel_info=infos,
                                   name=name, mask_data=mask))
        data.append(ChannelDataList(chans))
    psd.layer_and_mask_information.layer_info = LayerInfo(
        layer_count=len(records), layer_records=LayerRecords(records), channel_image_data=ChannelImageData(data))
    psd.image_data.compression = compression
    psd.image_data.set_data([plane(0, c, WIDTH, HEIGHT, depth) for c in range(colours)], psd.header)
    with open(path, "wb") as f:
        psd.write(f)


make("rgb8_rle.psd", "RGB", 8, Compression.RLE)
make("grey8_raw.psd", "L", 8, Compression.RAW)
make("rgb16_zip.psd", "RGB", 16, Compression.ZIP_WITH_PREDICTION)
make("rgb32_zip.psd", "RGB", 32, Compression.ZIP_WITH_PREDICTION)
make("grey16_zip.psd", "L", 16, Compression.ZIP)
make("rgb8_rle.psb", "RGB", 8, Compression.RLE, version=2)
make("grey16_zip.psb", "L", 16, Compression.ZIP, version=2)
