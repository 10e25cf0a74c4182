"""Reads the screenshots that xwd writes (X Window Dump, ZPixmap of a true-colour visual) into
rows of (red, green, blue) tuples, and writes such rows as PNG for a person to look at."""

import struct
import zlib

_HEADER_FIELDS = 25  # CARD32 fields of the file header, all big-endian
_Z_PIXMAP = 2


def _shift_and_width(mask):
    shift = 0
    while mask and not mask & 1:
        mask >>= 1
        shift += 1
    width = 0
    while mask & 1:
        mask >>= 1
        width += 1
    return shift, width


def _component(pixel, shift, width):
    value = (pixel >> shift) & ((1 << width) - 1)
    return value if width == 8 else value * 255 // ((1 << width) - 1)


def _header(data):
    if len(data) < 4 * _HEADER_FIELDS:
        raise ValueError("xwd: file shorter than its header")
    fields = struct.unpack(">%dI" % _HEADER_FIELDS, data[: 4 * _HEADER_FIELDS])
    (header_size, _version, pixmap_format, _depth, width, height, _xoffset, byte_order,
     _unit, _bit_order, _pad, bits_per_pixel, bytes_per_line, _visual_class, red_mask,
     green_mask, blue_mask, _bits_per_rgb, _colormap_entries, ncolors) = fields[:20]
    if pixmap_format != _Z_PIXMAP or bits_per_pixel not in (24, 32):
        raise ValueError("xwd: only true-colour ZPixmap dumps of 24 or 32 bits are read")
    start = header_size + 12 * ncolors
    if len(data) < start + bytes_per_line * height:
        raise ValueError("xwd: file shorter than its pixels")
    return (width, height, start, bytes_per_line, bits_per_pixel, byte_order,
            (red_mask, green_mask, blue_mask))


def read_xwd_rgb(data):
    """Returns (width, height, pixels) of the dump in data, pixels as bytes: red, green, blue for
    each pixel, the top row first. Quick for a whole screen where each component is one byte of
    a 32-bit pixel; other dumps go through read_xwd."""
    width, height, start, bytes_per_line, bits_per_pixel, byte_order, masks = _header(data)
    channels = [_shift_and_width(mask) for mask in masks]
    if bits_per_pixel != 32 or any(width_ != 8 or shift % 8 for shift, width_ in channels):
        _width, _height, rows = read_xwd(data)
        return width, height, bytes(c for row in rows for pixel in row for c in pixel)
    offsets = [shift // 8 if byte_order == 0 else 3 - shift // 8 for shift, _width in channels]
    pixels = bytearray(3 * width * height)
    for y in range(height):
        line = data[start + y * bytes_per_line: start + y * bytes_per_line + 4 * width]
        for channel, offset in enumerate(offsets):
            pixels[3 * width * y + channel: 3 * width * (y + 1): 3] = line[offset::4]
    return width, height, bytes(pixels)


def read_xwd(data):
    """Returns (width, height, rows) of the dump in data."""
    width, height, start, bytes_per_line, bits_per_pixel, byte_order, masks = _header(data)
    step = bits_per_pixel // 8
    order = "big" if byte_order == 1 else "little"
    channels = [_shift_and_width(mask) for mask in masks]
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line: start + (y + 1) * bytes_per_line]
        row = []
        for x in range(width):
            pixel = int.from_bytes(line[x * step: (x + 1) * step], order)
            row.append(tuple(_component(pixel, s, w) for s, w in channels))
        rows.append(row)
    return width, height, rows


def write_png(rows, path):
    raw = b"".join(b"\0" + bytes(c for pixel in row for c in pixel) for row in rows)

    def chunk(kind, payload):
        return (struct.pack(">I", len(payload)) + kind + payload +
                struct.pack(">I", zlib.crc32(kind + payload)))

    header = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                  chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
