"""Where the presets of CMakePresets.json build, and the programs in them."""

import os

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def folder(preset):
    """The build folder of a preset (the presets' binaryDir)."""
    return os.path.join(ROOT, "build", preset)


def pyrelux(preset="dev"):
    return os.path.join(folder(preset), "app", "pyrelux")


def render(preset="dev"):
    return os.path.join(folder(preset), "render", "pyrelux-render")


def saver(preset="dev"):
    return os.path.join(folder(preset), "saver", "pyrelux-saver")


def bench(preset="release"):
    return os.path.join(folder(preset), "bench", "pyrelux-bench")


def site(preset="web"):
    return os.path.join(folder(preset), "site")


if __name__ == "__main__":
    # For the shell scripts: builds.py pyrelux|render|saver|bench|site prints that path.
    import sys

    print({"pyrelux": pyrelux, "render": render, "saver": saver, "bench": bench,
           "site": site}[sys.argv[1]]())
