"""The native fire for the browser tests: frames that pyrelux-render writes, read back as rows of
palette indices with their palette, and the message of a picture it refuses."""

import os
import shutil
import struct
import subprocess
import tempfile
import zlib

WIDTH, HEIGHT = 320, 200


def read_palette_png(path):
    """Returns (indices, palette) of an 8-bit indexed PNG as pyrelux-render writes it, its rows
    unfiltered: top-down rows of WIDTH bytes and the PLTE entries as bytes of red, green, blue."""
    with open(path, "rb") as file:
        data = file.read()
    offset = 8
    palette = b""
    compressed = []
    width = height = 0
    while offset < len(data):
        length, kind = struct.unpack(">I4s", data[offset:offset + 8])
        body = data[offset + 8:offset + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if (depth, colour) != (8, 3):
                raise ValueError(f"{path}: not an 8-bit indexed PNG")
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            compressed.append(body)
        offset += 12 + length
    raw = zlib.decompress(b"".join(compressed))
    rows = bytearray()
    for y in range(height):
        start = y * (width + 1)
        if raw[start] != 0:
            raise ValueError(f"{path}: row {y} is filtered; pyrelux-render writes rows unfiltered")
        rows += raw[start + 1:start + 1 + width]
    if (width, height) != (WIDTH, HEIGHT):
        raise ValueError(f"{path}: {width} x {height}")
    return bytes(rows), bytes(palette)


def to_rgb(indices, palette):
    """The pixels that the page's canvas must show for the indices: red, green, blue each."""
    rgb = bytearray(3 * len(indices))
    for component in range(3):
        rgb[component::3] = indices.translate(palette[component::3].ljust(256, b"\0"))
    return bytes(rgb)


class NativeFire:
    """Renders with pyrelux-render and keeps each render's frames: RGB pixels on request."""

    def __init__(self, render):
        self.render = render
        self.cache = {}

    def frames(self, seed, steps, schedule="none", picture=None):
        key = (seed, steps, schedule, picture)
        if key not in self.cache:
            folder = tempfile.mkdtemp(prefix="pyrelux-native-")
            try:
                command = [self.render, "--seed", str(seed), "--steps", str(steps),
                           "--command", schedule, "--frames", folder]
                if picture is not None:
                    command += ["--picture", picture]
                subprocess.run(command, check=True, capture_output=True)
                self.cache[key] = [
                    read_palette_png(os.path.join(folder, f"frame-{frame:05d}.png"))
                    for frame in range(steps + 1)]
            finally:
                shutil.rmtree(folder, ignore_errors=True)
        return self.cache[key]

    def rgb(self, seed, steps, frame, schedule="none", picture=None):
        """The RGB pixels of one frame of a render of steps steps."""
        return to_rgb(*self.frames(seed, steps, schedule, picture)[frame])

    def refusal(self, picture):
        """The message of the window's error box for a picture the import refuses."""
        folder = tempfile.mkdtemp(prefix="pyrelux-native-")
        try:
            run = subprocess.run([self.render, "--seed", "1", "--steps", "0", "--picture",
                                  picture, "--frames", folder], capture_output=True)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        if run.returncode != 1:
            raise AssertionError(f"pyrelux-render took {picture} (status {run.returncode})")
        return run.stderr.decode("utf-8").rstrip("\n").split("\n")[-1]
