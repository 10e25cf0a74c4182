#!/usr/bin/env python3
"""Writes the program's icon, an indexed PNG without interlace as app/icons/make_mainicon.py writes
it, at a larger size: every pixel becomes a square of whole pixels, so that the drawing stays
sharp. The size must be a whole multiple of the icon's own.

    scale_icon.py MAINICON.png 192 pyrelux-192.png"""

import struct
import sys
import zlib


def chunks(data):
    offset = 8
    while offset < len(data):
        length, kind = struct.unpack(">I4s", data[offset:offset + 8])
        yield kind, data[offset + 8:offset + 8 + length]
        offset += 12 + length


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def main(source, size, target):
    with open(source, "rb") as file:
        data = file.read()
    parts = dict((kind, body) for kind, body in chunks(data) if kind != b"IDAT")
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", parts[b"IHDR"])
    if colour != 3 or interlace != 0 or width != height or size % width != 0:
        sys.exit(f"{source}: not a square indexed picture that scales to {size}")
    raw = zlib.decompress(b"".join(body for kind, body in chunks(data) if kind == b"IDAT"))
    stride = (width * depth + 7) // 8
    per_byte = 8 // depth
    factor = size // width
    rows = []
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        if line[0] != 0:
            sys.exit(f"{source}: rows with filters are not read here")
        indices = [(line[1 + x // per_byte] >> (8 - depth * (x % per_byte + 1))) & ((1 << depth) - 1)
                   for x in range(width)]
        row = bytes(index for index in indices for _ in range(factor))
        rows += [row] * factor
    header = struct.pack(">IIBBBBB", size, size, 8, 3, 0, 0, 0)
    image = b"".join(b"\0" + row for row in rows)
    with open(target, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"PLTE", parts[b"PLTE"]))
        if b"tRNS" in parts:
            out.write(chunk(b"tRNS", parts[b"tRNS"]))
        out.write(chunk(b"IDAT", zlib.compress(image, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(sys.argv[1], int(sys.argv[2]), sys.argv[3])
