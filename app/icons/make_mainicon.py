#!/usr/bin/env python3
"""Draws Pyrelux's window icon, a small flame, as a 32 x 32 picture of 16 colours and writes it
both as MAINICON.png (4-bit indexed, index 0 transparent) and as MAINICON.svg (one square per
pixel, the editable source). Run it from this folder after changing the drawing."""

import math
import struct
import zlib

SIZE = 32

# Index 0 is transparent; the rest run from the dark edge of the flame to its white core.
PALETTE = [
    (0, 0, 0), (64, 8, 0), (112, 16, 0), (160, 24, 0), (200, 40, 0), (232, 72, 0),
    (248, 112, 0), (252, 148, 8), (252, 180, 24), (252, 208, 48), (252, 228, 96),
    (252, 240, 160), (252, 248, 216), (255, 255, 255), (40, 40, 40), (96, 96, 96),
]


def flame_half_width(t):
    """Half width of the flame at height t (0 at the tip, 1 at the base), in units of the
    flame's greatest half width: a pointed tip that widens downwards into a round base."""
    if t <= 0.0 or t >= 1.0:
        return 0.0
    widest = 0.7
    if t <= widest:
        return (t / widest) ** 1.3
    return math.sqrt(1.0 - ((t - widest) / (1.0 - widest)) ** 2)


def heat(x, y):
    """How deep inside the flame the pixel centre lies: 0 outside, up to about 1 at the core."""
    cx = 15.5 + 1.5 * math.sin((y + 0.5) / 4.0) * (1.0 - y / 32.0)  # a gentle flicker of the axis
    top, bottom = 1.0, 31.0
    t = (y + 0.5 - top) / (bottom - top)
    width = 12.0 * flame_half_width(t)
    if width <= 0.0:
        return 0.0
    u = abs(x + 0.5 - cx) / width
    if u >= 1.0:
        return 0.0
    # Hotter towards the axis and towards the base.
    return (1.0 - u ** 1.6) * (0.3 + 0.7 * t ** 0.8)


def pixels():
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            h = heat(x, y)
            row.append(0 if h <= 0.0 else 1 + min(12, int(h * 13.5)))
        rows.append(row)
    return rows


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def write_png(rows, path):
    raw = b""
    for row in rows:
        packed = bytes((row[i] << 4) | row[i + 1] for i in range(0, SIZE, 2))
        raw += b"\0" + packed
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 4, 3, 0, 0, 0)
    palette = b"".join(bytes(colour) for colour in PALETTE)
    transparency = bytes([0] + [255] * (len(PALETTE) - 1))
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(png_chunk(b"IHDR", header))
        out.write(png_chunk(b"PLTE", palette))
        out.write(png_chunk(b"tRNS", transparency))
        out.write(png_chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(png_chunk(b"IEND", b""))


def write_svg(rows, path):
    lines = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{SIZE}" height="{SIZE}" '
        f'viewBox="0 0 {SIZE} {SIZE}" shape-rendering="crispEdges">',
        "  <title>Pyrelux</title>",
    ]
    for y, row in enumerate(rows):
        x = 0
        while x < SIZE:
            index = row[x]
            run = 1
            while x + run < SIZE and row[x + run] == index:
                run += 1
            if index != 0:
                r, g, b = PALETTE[index]
                lines.append(f'  <rect x="{x}" y="{y}" width="{run}" height="1" '
                             f'fill="#{r:02x}{g:02x}{b:02x}"/>')
            x += run
    lines.append("</svg>")
    with open(path, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    picture = pixels()
    write_png(picture, "MAINICON.png")
    write_svg(picture, "MAINICON.svg")
    for row in picture:
        print("".join(" .:-=+*#%@&$XWMB"[i] for i in row))
