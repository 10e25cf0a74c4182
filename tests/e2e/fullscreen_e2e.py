#!/usr/bin/env python3
"""End-to-end test of the window full screen: starts the real pyrelux with a window manager on an
X server whose screen can change its size (Xephyr, nested in an Xvfb of its own), pauses the
fire and takes the frame that the window shows, presses F11 and checks that the window covers
the screen and that every screen pixel is the frame's fire field scaled by the largest whole
number that fits and centred on black. A click on the field paints the cells under the pointer;
the screen then changes its size (xrandr) and the window follows it, the field placed anew.
Escape, and F11 after a second F11, bring back the 320 x 317 window where it was, showing the
same frame. The window is then closed as a user does, and the program must exit with 0. All of
it once more on a screen that Qt scales by 2, where the blocks are still whole screen pixels."""

import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))

import window_e2e  # noqa: E402
import xsession  # noqa: E402
import xwdimage  # noqa: E402
from xsession import Failure, WindowSession, run, wait_for  # noqa: E402

FIRST_SCREEN = (1920, 1080)
SECOND_SCREEN = (1280, 1024)  # one of the sizes Xephyr offers
FIELD_LEFT, FIELD_TOP, FIELD_WIDTH, FIELD_HEIGHT = 20, 21, 291, 179
BLACK = (0, 0, 0)
DAB = (150, 100)  # the cell a click paints in full screen


class NestedServer:
    """Xephyr with a resizable screen, shown on an Xvfb of its own; the pair stops together."""

    def __init__(self, size):
        self.size = size
        self.host = self.nested = None

    def start(self):
        self.host, host_display = xsession.start_display(
            ["Xvfb", "-screen", "0", "%dx%dx24" % self.size])
        try:
            self.nested, display = xsession.start_display(
                ["Xephyr", "-screen", "%dx%dx24" % self.size, "-resizeable", "-no-host-grab"],
                env=dict(os.environ, DISPLAY=host_display))
        except BaseException:
            self.kill()
            raise
        return self, display

    def poll(self):
        return None if any(p.poll() is None for p in (self.host, self.nested) if p) else 0

    def kill(self):
        for process in (self.nested, self.host):
            if process is not None and process.poll() is None:
                process.kill()

    def wait(self):
        for process in (self.nested, self.host):
            if process is not None:
                process.wait()


def geometry(window, env):
    """The window's client area on the screen: (x, y, width, height)."""
    info = run(["xwininfo", "-id", window], env)
    values = {}
    for line in info.splitlines():
        name, _colon, value = line.strip().partition(":")
        values[name] = value.strip()
    return tuple(int(values[name]) for name in
                 ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))


def grab_rgb(target, env):
    """The pixels of a window, or of the screen for "root", as (width, height, rgb bytes)."""
    command = ["xwd", "-root", "-silent"] if target == "root" else ["xwd", "-id", target, "-silent"]
    dump = subprocess.run(command, env=env, capture_output=True, timeout=20, check=True).stdout
    return xwdimage.read_xwd_rgb(dump)


def placed(frame, size):
    """The screen as the full-screen window should show frame (rows of (red, green, blue)): the
    fire field scaled by the largest whole number that fits and centred, the rest black."""
    width, height = size
    scale = max(1, min(width // FIELD_WIDTH, height // FIELD_HEIGHT))
    left = (width - FIELD_WIDTH * scale) // 2
    top = (height - FIELD_HEIGHT * scale) // 2
    black_row = bytes(BLACK) * width
    rows = [black_row] * top
    for y in range(FIELD_TOP, FIELD_TOP + FIELD_HEIGHT):
        cells = b"".join(bytes(frame[y][x]) * scale
                         for x in range(FIELD_LEFT, FIELD_LEFT + FIELD_WIDTH))
        row = bytes(BLACK) * left + cells + bytes(BLACK) * (width - left - len(cells) // 3)
        rows += [row] * scale
    rows += [black_row] * (height - len(rows))
    return b"".join(rows), (scale, left, top)


def first_difference(got, want, width):
    for index in range(0, min(len(got), len(want)), 3):
        if got[index: index + 3] != want[index: index + 3]:
            pixel = index // 3
            return (pixel % width, pixel // width, tuple(got[index: index + 3]),
                    tuple(want[index: index + 3]))
    return None


def check_full_screen(window, env, frame, size):
    """Waits until the window covers a screen of size and shows frame placed on it."""
    wait_for(lambda: geometry(window, env) == (0, 0) + size, "the window to cover the screen")
    want, _placement = placed(frame, size)

    def shown():
        width, height, pixels = grab_rgb(window, env)
        return (width, height) == size and pixels == want

    try:
        wait_for(shown, "the fire field placed on the whole screen", 10)
    except Failure:
        width, height, pixels = grab_rgb(window, env)
        raise Failure(f"the full-screen window ({width} x {height}) differs from the frame "
                      f"placed on {size}: {first_difference(pixels, want, size[0])}")
    # Nothing of the window manager or another window shows anywhere.
    width, height, screen = grab_rgb("root", env)
    if (width, height) != size or screen != want:
        raise Failure(f"the screen differs from the full-screen window: "
                      f"{first_difference(screen, want, size[0])}")


def press(window, key, env):
    run(["xdotool", "windowactivate", "--sync", window, "key", "--clearmodifiers", key], env)


def picture_cells(window, env, scale):
    """The frame in the picture area, one (red, green, blue) a surface cell."""
    screen = window_e2e.grab_picture_area(window, env, scale)
    return [[screen[scale * y][scale * x] for x in range(window_e2e.WIDTH)]
            for y in range(window_e2e.HEIGHT)]


def size_limits(window, env):
    """The smallest and the largest size that the window asks the window manager for."""
    hints = run(["xprop", "-id", window, "WM_NORMAL_HINTS"], env)
    limits = []
    for kind in ("minimum", "maximum"):
        line = next((line for line in hints.splitlines() if f"specified {kind} size" in line), "")
        width, _by, height = line.partition(":")[2].split()[:3] if line else ("0", "", "0")
        limits.append((int(width), int(height)))
    return tuple(limits)


def check_back(window, env, frame, place, scale):
    """Waits until the window is the 320 x 317 form at place again, of fixed size, showing
    frame."""
    size = tuple(scale * length for length in window_e2e.CLIENT_SIZE)
    wait_for(lambda: geometry(window, env) == place + size, "the 320 x 317 window where it was")
    wait_for(lambda: size_limits(window, env) == (size, size), "the window's size fixed again")
    wait_for(lambda: picture_cells(window, env, scale) == frame,
             "the frame in the picture area again", 5)


def check(pyrelux, colours, scale):
    """The whole round on a screen unscaled (scale 1) or scaled by Qt: full screen, the blocks
    are whole screen pixels all the same."""
    server = NestedServer(FIRST_SCREEN)
    with WindowSession(pyrelux, prefix="pyrelux-fullscreen-e2e-", start_server=server.start,
                       scale=scale if scale > 1 else None) as session:
        env, window = session.env, session.window
        go_stop = tuple(scale * coordinate for coordinate in xsession.GO_STOP_CENTRE)
        xsession.click(window, go_stop, env)
        time.sleep(0.3)
        frame = picture_cells(window, env, scale)
        place = geometry(window, env)[:2]

        press(window, "F11", env)
        check_full_screen(window, env, frame, FIRST_SCREEN)

        # A click paints a block at the cell under the pointer, the odd last pixel of its block.
        _want, (blocks, left, top) = placed(frame, FIRST_SCREEN)
        point = (left + (DAB[0] - FIELD_LEFT) * blocks + blocks - 1,
                 top + (DAB[1] - FIELD_TOP) * blocks + blocks - 1)
        run(["xdotool", "mousemove", "--sync", str(point[0]), str(point[1]), "click", "1"], env)
        frame = window_e2e.painted(frame, [(1, [DAB])], colours[255], colours[0])
        check_full_screen(window, env, frame, FIRST_SCREEN)

        run(["xrandr", "-s", "%dx%d" % SECOND_SCREEN], env)
        check_full_screen(window, env, frame, SECOND_SCREEN)

        press(window, "Escape", env)
        check_back(window, env, frame, place, scale)
        press(window, "F11", env)
        check_full_screen(window, env, frame, SECOND_SCREEN)
        press(window, "F11", env)
        check_back(window, env, frame, place, scale)
        session.close()


def checks(pyrelux, dump_tool):
    colours = window_e2e.reset_frame(dump_tool)[0][:256]
    for scale in (1, 2):
        try:
            check(pyrelux, colours, scale)
        except Failure as failure:
            raise Failure(f"at scale {scale}: {failure}") from failure


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--pyrelux", required=True)
    parser.add_argument("--reset-frame-dump", required=True,
                        help="program that writes the reset frame as PPM to stdout")
    arguments = parser.parse_args()
    return xsession.run_checks(
        ("Xvfb", "Xephyr", "openbox", "xdotool", "xwd", "xwininfo", "xprop", "xrandr"),
        lambda: checks(arguments.pyrelux, arguments.reset_frame_dump))

if __name__ == "__main__":
    sys.exit(main())
