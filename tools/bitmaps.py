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


def header_24_bit(width, height):
    """The 54 bytes that begin a bottom-up 24-bit bitmap of the size, whose pixels follow them
    (the file size wraps at 4 GiB, as a bitmap's field does)."""
    size = (width * 3 + 3) // 4 * 4 * height
    return (struct.pack("<2sIHHI", b"BM", (54 + size) & 0xFFFFFFFF, 0, 0, 54)
            + struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, 0, 0, 0, 0, 0))


def bitmap(width, height, pixel):
    """A bitmap whose pixel (x, y), y from the top, has the colour pixel(x, y) = (red, green,
    blue)."""
    return bitmap_of_rows(width, [
        b"".join(bytes(reversed(pixel(x, y))) for x in range(width)) for y in range(height)])


def icon():
    """An icon that the reader accepts: a header, one 32 x 32 entry, and its image data."""
    entry = struct.pack("<BBBBHHII", 32, 32, 0, 0, 1, 32, 40, 6 + 16)
    return struct.pack("<HHH", 0, 1, 1) + entry + bytes(40)
