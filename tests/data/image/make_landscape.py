# Writes a small photograph-like RGBA PNG: sky gradient, sun, textured hills,
# a soft vignette and a partly transparent corner (so alpha paths are exercised).
import math, random, struct, zlib
W, H = 160, 120
random.seed(7)
rows = []
for y in range(H):
    row = bytearray([0])
    for x in range(W):
        t = y / (H - 1)
        r, g, b = 90 + 100 * t, 140 + 60 * t, 235 - 40 * t
        d = math.hypot(x - 118, y - 30)
        if d < 14:
            r, g, b = 255, 240, 200
        elif d < 24:
            k = (24 - d) / 10
            r, g, b = r + (255 - r) * k, g + (230 - g) * k, b + (180 - b) * k
        hill = 78 + 12 * math.sin(x / 17.0) + 6 * math.sin(x / 5.3 + 1)
        if y > hill:
            n = random.gauss(0, 14)
            shade = (y - hill) / (H - hill)
            r, g, b = 60 + 40 * shade + n, 110 - 30 * shade + n, 40 + n * 0.5
        v = 1 - 0.35 * (math.hypot(x - W / 2, y - H / 2) / math.hypot(W / 2, H / 2)) ** 2
        r, g, b = r * v + random.gauss(0, 2), g * v + random.gauss(0, 2), b * v + random.gauss(0, 2)
        a = 255 if x + y > 30 else int(255 * (x + y) / 30)
        row += bytes(max(0, min(255, int(c))) for c in (r, g, b)) + bytes([a])
    rows.append(bytes(row))
raw = b"".join(rows)
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0)) \
    + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
open("landscape_rgba.png", "wb").write(png)
