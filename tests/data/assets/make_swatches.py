#!/usr/bin/env python3
# Writes the small solid-colour PNG swatches the asset database tests make assets from.
import struct
import zlib

def png(path, width, height, rgb):
    raw = b''.join(b'\x00' + bytes(rgb) * width for _ in range(height))
    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xffffffff)
    header = struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)
    with open(path, 'wb') as out:
        out.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))

colours = {'brick': (178, 34, 34), 'moss': (85, 107, 47), 'slate': (112, 128, 144), 'sand': (194, 178, 128),
           'rust': (183, 65, 14), 'ice': (200, 230, 255), 'coal': (30, 30, 30)}
for index, (name, colour) in enumerate(colours.items()):
    png(name + '.png', 8 + index, 6 + index, colour)
