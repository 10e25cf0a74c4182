"""Picture files for the tests, scripts and benchmarks that drive the programs: uncompressed
bottom-up 24-bit bitmaps and a minimal icon."""

import struct


def bitmap_of_rows(width, rows):
    """A bitmap of the rows given top row first, each width pixels of blue, green, red bytes."""
    stride = (width * 3 + 3) & ~3
    pixels = b"".join(row + bytes(stride - len(row)) for row in reversed(rows))
    header = struct.pack("<IiiHHIIiiII", 40, width, len(rows), 1, 24, 0, len(pixels), 0, 0, 0, 0)
    offset = 14 + len(header)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + header + pixels


def bitmap(width, height, pixel):
    """A bitmap whose pixel (x, y), y from the top, has the colour pixel(x, y) = (red, green,
    blue)."""
    return bitmap_of_rows(width, [
        b"".join(bytes(reversed(pixel(x, y))) for x in range(width)) for y in range(height)])


def icon():
    """An icon that the reader accepts: a header, one 32 x 32 entry, and its image data."""
    entry = struct.pack("<BBBBHHII", 32, 32, 0, 0, 1, 32, 40, 6 + 16)
    return struct.pack("<HHH", 0, 1, 1) + entry + bytes(40)
