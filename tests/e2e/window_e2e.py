#!/usr/bin/env python3
"""End-to-end test of the window: starts the real pyrelux on an X server of its own with a window
manager, finds its window by title, checks the picture area against the reset frame, pauses the
fire and checks that the frame then holds still, loads a bitmap through the open dialog (typed
path, Enter) and checks the picture area shows its red in fire colours, loads an icon and checks
that the error box comes and the picture stays, drags the mouse over the picture and checks the
strokes of heat and water on screen, and closes the window the way a user does
(alt+F4, which the window manager turns into WM_DELETE_WINDOW). The program must exit with 0.
A second start on a Japanese desktop finds the open dialog titled in Japanese; a third, on a
screen scaled by 2, paints strokes at odd screen pixels and checks them cell by cell."""

import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))

import bitmaps  # noqa: E402
import xwdimage  # noqa: E402
from xsession import (GO_STOP_CENTRE, OPEN_CENTRE, Failure, WindowSession,  # noqa: E402
                      choose_in_dialog, click, dismiss_box, find_window_named, run, run_checks,
                      wait_for)

WIDTH, HEIGHT = 320, 200
CLIENT_SIZE = (320, 317)
# No step ever rewrites rows 0..19 (the palette strip) or columns 0..19 and 311..319.
STRIP_ROWS = 20
LEFT_COLUMNS = 20
RIGHT_COLUMNS_FROM = 311
JAPANESE_DIALOG_TITLE = "開く"


def import_red(x, y):
    return (x + 2 * y) & 0xFF


def reset_frame(dump_tool):
    """The reset frame as rows of (red, green, blue), from the PPM that dump_tool writes."""
    data = subprocess.run([dump_tool], capture_output=True, timeout=10, check=True).stdout
    magic, size, _maximum, pixels = data.split(b"\n", 3)
    if magic != b"P6" or size != f"{WIDTH} {HEIGHT}".encode():
        raise Failure("the reset frame dump is not a 320 x 200 PPM")
    return [[tuple(pixels[3 * (y * WIDTH + x): 3 * (y * WIDTH + x) + 3]) for x in range(WIDTH)]
            for y in range(HEIGHT)]


def grab_picture_area(window, env, scale=1):
    """The picture area in screen pixels: scale x scale of them for each surface cell."""
    dump = subprocess.run(["xwd", "-id", window, "-silent"], env=env, capture_output=True,
                          timeout=10, check=True).stdout
    width, height, rows = xwdimage.read_xwd(dump)
    if (width, height) != (CLIENT_SIZE[0] * scale, CLIENT_SIZE[1] * scale):
        raise Failure(f"client area is {width} x {height}, not {CLIENT_SIZE} at scale {scale}")
    return [row[:WIDTH * scale] for row in rows[:HEIGHT * scale]]


def differences(got, want, points):
    return [(x, y, got[y][x], want[y][x]) for x, y in points if got[y][x] != want[y][x]]


def check_window(pyrelux, dump_tool, keep):
    expected = reset_frame(dump_tool)
    palette = {expected[0][x] for x in range(256)}
    with WindowSession(pyrelux) as session:
        env, window, runtime = session.env, session.window, session.runtime

        # The fire runs from the start, so after the first tick only the strip rows and the side
        # columns are sure to hold the reset frame; everywhere else it must show fire colours.
        fixed = [(x, y) for y in range(HEIGHT) for x in range(WIDTH)
                 if y < STRIP_ROWS or x < LEFT_COLUMNS or x >= RIGHT_COLUMNS_FROM]
        frame = wait_for(lambda: (lambda f: f if not differences(f, expected, fixed) else None)(
            grab_picture_area(window, env)), "the reset frame in the picture area", timeout=5)
        strange = [(x, y) for y in range(HEIGHT) for x in range(WIDTH)
                   if frame[y][x] not in palette]
        if strange:
            raise Failure(f"{len(strange)} pixels are not fire colours, first at {strange[0]}")

        # Paused, the frame holds still through repaints.
        click(window, GO_STOP_CENTRE, env)
        time.sleep(0.3)
        paused = grab_picture_area(window, env)
        time.sleep(0.5)
        if grab_picture_area(window, env) != paused:
            raise Failure("the frame changed while the fire was paused")

        # A bitmap through the dialog: its red becomes the surface, shown in fire colours.
        picture = os.path.join(runtime, "picture.bmp")
        with open(picture, "wb") as out:
            out.write(bitmaps.bitmap(WIDTH, HEIGHT,
                                     lambda x, y: (import_red(x, y), 0x40, x & 0xFF)))
        choose_in_dialog(window, picture, env)
        imported = [[expected[0][import_red(x, y)] for x in range(WIDTH)] for y in range(HEIGHT)]
        wait_for(lambda: grab_picture_area(window, env) == imported, "the imported picture", 5)
        if keep:
            xwdimage.write_png(imported, keep)

        # An icon is read and then refused with an error box; the picture stays.
        icon = os.path.join(runtime, "flame.ico")
        with open(icon, "wb") as out:
            out.write(bitmaps.icon())
        choose_in_dialog(window, icon, env)
        dismiss_box(env)
        # The screen is grabbed, so only once the box no longer covers the window.
        if grab_picture_area(window, env) != imported:
            raise Failure("a refused picture changed the picture area")

        check_painting(window, env, [[import_red(x, y) for x in range(WIDTH)]
                                     for y in range(HEIGHT)], expected[0][:256])

        session.close()
        # No settings either: not even the ones Qt's file dialog keeps of its own accord.
        written = [os.path.join(folder, name) for folder, _dirs, names in os.walk(session.config)
                   for name in names]
        if written:
            raise Failure(f"the program wrote settings: {written}")


# Strokes of the mouse as a user makes them: the button, then the points it passes, straight or
# diagonal between them. The press is at the first point, the release at the last.
STROKES = [
    (1, [(40, 100), (200, 100), (200, 160)]),  # heat; one jump of the pointer per segment
    (1, [(100, 5), (100, 50)]),  # heat from the palette strip down: the strip stays
    (3, [(60, 100), (120, 100)]),  # water over the heat
    (1, [(250, 60)]),  # a click leaves a dab
]
FIELD_COLUMNS = range(20, 311)
FIELD_ROWS = range(21, HEIGHT)


def painted(indices, strokes, hot=255, cold=0):
    """The surface after the strokes: every cell of the fire field within one cell of the path
    takes hot (255) for the left button (1) and cold (0) for the right one (3)."""
    result = [row[:] for row in indices]
    for button, points in strokes:
        heat = hot if button == 1 else cold
        path = [points[0]]
        for (x0, y0), (x1, y1) in zip(points, points[1:]):
            steps = max(abs(x1 - x0), abs(y1 - y0))
            dx, dy = (x1 > x0) - (x1 < x0), (y1 > y0) - (y1 < y0)
            path += [(x0 + k * dx, y0 + k * dy) for k in range(steps + 1)]
        for cx, cy in path:
            for x in range(cx - 1, cx + 2):
                for y in range(cy - 1, cy + 2):
                    if x in FIELD_COLUMNS and y in FIELD_ROWS:
                        result[y][x] = heat
    return result


def drag(window, env, button, points, colours, scale=1):
    """Presses the button at the first point, moves through the others and releases it at the
    last, as a user does; points are surface cells, reached at the odd screen pixel of each on a
    scaled screen. After each move it waits until the cell there shows the stroke, so that Qt
    sees every point of the path: motion events that queue up are merged into the last."""
    def screen(point):
        return [str(scale * coordinate + (scale - 1)) for coordinate in point]

    colour = colours[255] if button == 1 else colours[0]
    run(["xdotool", "mousemove", "--window", window, *screen(points[0]), "mousedown",
         str(button)], env)
    for x, y in points[1:]:
        run(["xdotool", "mousemove", "--window", window, *screen((x, y))], env)
        if x in FIELD_COLUMNS and y in FIELD_ROWS:
            wait_for(lambda: grab_picture_area(window, env, scale)[scale * y][scale * x] == colour,
                     f"the stroke to reach {x},{y}", 5)
    run(["xdotool", "mouseup", str(button)], env)


def check_painting(window, env, indices, colours):
    """Drags over the paused picture with xdotool and checks the strokes on screen, cell by
    cell."""
    for button, points in STROKES:
        drag(window, env, button, points, colours)
    want = [[colours[index] for index in row] for row in painted(indices, STROKES)]
    try:
        wait_for(lambda: grab_picture_area(window, env) == want, "the strokes on screen", 5)
    except Failure:
        got = grab_picture_area(window, env)
        wrong = [(x, y) for y in range(HEIGHT) for x in range(WIDTH) if got[y][x] != want[y][x]]
        raise Failure(f"{len(wrong)} pixels differ from the strokes, first at {wrong[0]}")


def check_scaled_painting(pyrelux, colours):
    """On a screen scaled by 2 each cell is 2 x 2 screen pixels, and a stroke paints the cells
    under the pointer whichever of their pixels it passes over: the odd pixels here."""
    scale = 2
    with WindowSession(pyrelux, scale=scale) as session:
        env, window = session.env, session.window
        click(window, (scale * GO_STOP_CENTRE[0], scale * GO_STOP_CENTRE[1]), env)
        time.sleep(0.3)
        screen = grab_picture_area(window, env, scale)
        cells = [[screen[scale * y][scale * x] for x in range(WIDTH)] for y in range(HEIGHT)]
        strokes = [(1, [(100, 100), (150, 100)]), (1, [(225, 50), (225, 80)]), (3, [(200, 150)])]
        for button, points in strokes:
            drag(window, env, button, points, colours, scale)
        want_cells = painted(cells, strokes, colours[255], colours[0])
        want = [[want_cells[y // scale][x // scale] for x in range(WIDTH * scale)]
                for y in range(HEIGHT * scale)]
        try:
            wait_for(lambda: grab_picture_area(window, env, scale) == want,
                     "the strokes on the scaled screen", 5)
        except Failure:
            got = grab_picture_area(window, env, scale)
            wrong = [(x, y) for y in range(HEIGHT * scale) for x in range(WIDTH * scale)
                     if got[y][x] != want[y][x]]
            raise Failure(f"{len(wrong)} screen pixels differ from the strokes at scale 2, "
                          f"first at {wrong[0]}")
        session.close()


def check_japanese_dialog(pyrelux):
    """On a Japanese desktop Qt's open dialog is titled in Japanese; Escape cancels it."""
    with WindowSession(pyrelux, lang="ja_JP.UTF-8") as session:
        env, window = session.env, session.window
        click(window, OPEN_CENTRE, env)
        dialog = wait_for(lambda: find_window_named(JAPANESE_DIALOG_TITLE, env),
                          "the open dialog titled " + JAPANESE_DIALOG_TITLE)[0]
        run(["xdotool", "windowactivate", "--sync", dialog, "key", "Escape"], env)
        wait_for(lambda: not find_window_named(JAPANESE_DIALOG_TITLE, env), "the dialog to close")
        session.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--pyrelux", required=True)
    parser.add_argument("--reset-frame-dump", required=True,
                        help="program that writes the reset frame as PPM to stdout")
    parser.add_argument("--keep", help="write the imported picture area to this PNG")
    arguments = parser.parse_args()

    def checks():
        check_window(arguments.pyrelux, arguments.reset_frame_dump, arguments.keep)
        check_japanese_dialog(arguments.pyrelux)
        check_scaled_painting(arguments.pyrelux, reset_frame(arguments.reset_frame_dump)[0][:256])

    return run_checks(("Xvfb", "openbox", "xdotool", "xwd", "xprop"), checks)


if __name__ == "__main__":
    sys.exit(main())
