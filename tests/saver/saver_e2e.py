#!/usr/bin/env python3
"""End-to-end tests of pyrelux-saver on X servers of its own: the screen at two sizes (through
shared memory, and through plain image puts where the server has no MIT-SHM) and on a screen of
16 bits a pixel, a window given by
id and its resize, a window of its own and the three ways to close it, against the frames that
pyrelux-render writes for the same run, scaled and placed as the saver places them; the signals
that end it; bad command lines; a lost display; and the real xscreensaver, run as an
unprivileged user, starting the saver on -activate and ending it on -deactivate."""

import argparse
import ctypes
import os
import pwd
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
sys.path.insert(0, os.path.join(HERE, "..", "web"))
import bitmaps  # noqa: E402
import nativefire  # noqa: E402
import xsession  # noqa: E402
import xwdimage  # noqa: E402

SKIP = 77
FIELD = (20, 21, 291, 179)  # x, y, width, height of the fire field in the surface
WHOLE = (0, 0, 320, 200)
SAVER = RENDER = None


Failure, wait_for = xsession.Failure, xsession.wait_for


class XServer:
    """An Xvfb of its own: one screen of the given size, with or without MIT-SHM."""

    def __init__(self, width, height, shared_memory=True, depth=24):
        command = ["Xvfb", "-screen", "0", f"{width}x{height}x{depth}"]
        if not shared_memory:
            command += ["-extension", "MIT-SHM"]
        self.process, self.display = xsession.start_display(command)
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("XSCREENSAVER_WINDOW", None)

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def grab(server, window="root"):
    """(width, height, rows): the window's pixels as rows of bytes, red, green, blue each."""
    target = ["-root"] if window == "root" else ["-id", str(window)]
    data = subprocess.run(["xwd", "-silent"] + target, env=server.env, capture_output=True,
                          timeout=20, check=True).stdout
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height, byte_order = fields[0], fields[4], fields[5], fields[7]
    bits, line_bytes, masks, colours = fields[11], fields[12], fields[14:17], fields[19]
    start = header_size + 12 * colours
    if bits == 16 and byte_order == 0 and masks == (0xF800, 0x7E0, 0x1F):
        # Xvfb's 16-bit screen: each component widened back to 8 bits with low bits of 0.
        rows = []
        for y in range(height):
            line = data[start + y * line_bytes: start + y * line_bytes + 2 * width]
            pixels = struct.unpack(f"<{width}H", line)
            rows.append(bytes(c for p in pixels
                              for c in ((p >> 8) & 0xF8, (p >> 3) & 0xFC, (p << 3) & 0xF8)))
        return width, height, rows
    if bits != 32 or byte_order != 0 or masks != (0xFF0000, 0xFF00, 0xFF):
        # Not the layout of Xvfb's 24-bit screen: the general reader, slower.
        _, _, pixels = xwdimage.read_xwd(data)
        return width, height, [bytes(c for pixel in row for c in pixel) for row in pixels]
    rows = []
    for y in range(height):
        line = data[start + y * line_bytes: start + y * line_bytes + 4 * width]
        row = bytearray(3 * width)
        row[0::3], row[1::3], row[2::3] = line[2::4], line[1::4], line[0::4]
        rows.append(bytes(row))
    return width, height, rows


def placement(width, height, cells):
    """Scale and top-left pixel of the scaled picture, as the saver places it."""
    across, down = cells[2], cells[3]
    scale = max(1, min(width // across, height // down))
    return scale, (width - across * scale) // 2, (height - down * scale) // 2


def expected_screen(frame, width, height, cells, depth=24):
    """The rows of a width x height window that shows `frame` (indices, palette) of the
    renderer: the cells scaled by the largest whole scale, centred, black around them. On a
    16-bit screen only the top 5, 6 and 5 bits of red, green and blue are kept."""
    indices, palette = frame
    if depth == 16:
        palette = bytes(c & (0xFC if i % 3 == 1 else 0xF8) for i, c in enumerate(palette))
    scale, left, top = placement(width, height, cells)
    x0, y0, across, down = cells
    black = bytes(3 * width)
    rows = [black] * height
    for cell_row in range(down):
        line = indices[(y0 + cell_row) * 320 + x0: (y0 + cell_row) * 320 + x0 + across]
        scaled = b"".join(palette[3 * i: 3 * i + 3] * scale for i in line)
        row = bytes(3 * left) + scaled + bytes(3 * (width - left - across * scale))
        for line_number in range(scale):
            rows[top + cell_row * scale + line_number] = row
    return rows


def mismatch(actual, expected):
    """Where actual (width, height, rows) differs from the expected rows; None when it does not."""
    width, height, rows = actual
    if (height, 3 * width) != (len(expected), len(expected[0])):
        return f"size {width} x {height}"
    for y, (got, want) in enumerate(zip(rows, expected)):
        if got != want:
            x = next(i for i in range(len(got)) if got[i] != want[i]) // 3
            return (f"pixel ({x}, {y}) is {tuple(got[3 * x:3 * x + 3])}, "
                    f"not {tuple(want[3 * x:3 * x + 3])}")
    return None


def wait_for_screen(server, window, expected, what, timeout=20.0):
    last = ["nothing grabbed"]

    def matches():
        last[0] = mismatch(grab(server, window), expected)
        return last[0] is None
    try:
        wait_for(matches, what, timeout)
    except Failure as failure:
        raise Failure(f"{failure}: {last[0]}") from None


def render_frame(seed, steps, command, picture=None):
    """The last frame of pyrelux-render's run of `steps` steps: (indices, palette)."""
    return NATIVE.frames(seed, steps, command, picture)[steps]


def start_saver(server, *arguments, env=None):
    return subprocess.Popen([SAVER] + list(arguments), env=env or server.env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def stop(process, how=signal.SIGTERM, timeout=0.5):
    """Sends `how` and returns (status, seconds until the process ended, stderr)."""
    started = time.monotonic()
    process.send_signal(how)
    try:
        process.wait(timeout + 5)
    finally:
        if process.poll() is None:
            process.kill()
    seconds = time.monotonic() - started
    return process.returncode, seconds, process.communicate()[1]


class Xlib:
    """The few Xlib calls the tests make themselves: a plain window to lend the saver, and the
    close request that a window manager sends."""

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                    ("pad", ctypes.c_long * 12)]

    def __init__(self, display):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XCreateSimpleWindow.restype = ctypes.c_ulong
        self.x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + \
            [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
        self.x.XInternAtom.restype = ctypes.c_ulong
        self.x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                      ctypes.c_long, ctypes.c_void_p]
        for name in ("XMapWindow", "XDestroyWindow"):
            getattr(self.x, name).argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XClearArea.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + \
            [ctypes.c_uint] * 2 + [ctypes.c_int]
        self.x.XResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint,
                                         ctypes.c_uint]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x.XOpenDisplay(display.encode())
        if not self.display:
            raise Failure(f"cannot open {display}")

    def window(self, width, height):
        """A mapped white window at the top left."""
        window = self.x.XCreateSimpleWindow(self.display, self.x.XDefaultRootWindow(self.display),
                                            0, 0, width, height, 0, 0, 0xFFFFFF)
        self.x.XMapWindow(self.display, window)
        self.x.XSync(self.display, 0)
        return window

    def resize(self, window, width, height):
        self.x.XResizeWindow(self.display, window, width, height)
        self.x.XSync(self.display, 0)

    def clear(self, window):
        self.x.XClearArea(self.display, window, 0, 0, 0, 0, 1)
        self.x.XSync(self.display, 0)

    def close_request(self, window):
        event = self.ClientMessage()
        event.type = 33  # ClientMessage
        event.window = window
        event.message_type = self.x.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        event.format = 32
        event.data[0] = self.x.XInternAtom(self.display, b"WM_DELETE_WINDOW", 0)
        self.x.XSendEvent(self.display, window, 0, 0, ctypes.byref(event))
        self.x.XSync(self.display, 0)

    def close(self):
        self.x.XCloseDisplay(self.display)


class ScreenTest(unittest.TestCase):
    """The saver's picture, pixel for pixel, where it draws."""

    def check_root(self, width, height, shared_memory, arguments, cells, depth=24):
        seed, steps = 31, 40
        with XServer(width, height, shared_memory, depth) as server:
            saver = start_saver(server, "--root", "--seed", str(seed), "--steps", str(steps),
                                "--delay", "5000", *arguments)
            try:
                expected = expected_screen(render_frame(seed, steps, "more"), width, height, cells,
                                           depth)
                wait_for_screen(server, "root", expected, f"frame {steps} on {width} x {height}")
                self.assertIsNone(saver.poll(), "the saver ended after its last step")
            finally:
                status, _, errors = stop(saver)
            self.assertEqual((status, errors), (0, ""))

    def test_screen_of_1920_by_1080_shows_the_field_six_times_larger(self):
        self.check_root(1920, 1080, True, [], FIELD)

    def test_whole_surface_through_plain_puts(self):
        # Without MIT-SHM on the server, as on a display across the network.
        self.check_root(1024, 768, False, ["-whole"], WHOLE)

    def test_screen_of_16_bits_a_pixel(self):
        self.check_root(800, 600, True, ["--whole"], WHOLE, depth=16)

    def test_given_window_follows_its_size(self):
        seed, steps = 8, 12
        with XServer(1280, 1024) as server:
            xlib = Xlib(server.display)
            host = xlib.window(700, 500)
            picture = os.path.join(SCRATCH, "stripes.bmp")
            write_bitmap(picture)
            saver = start_saver(server, "-window-id", hex(host), "-seed", str(seed),
                                "-steps", str(steps), "-delay", "5000", "-command", "none",
                                "-picture", picture)
            try:
                frame = render_frame(seed, steps, "none", picture)
                wait_for_screen(server, host, expected_screen(frame, 700, 500, FIELD),
                                "the frame in a 700 x 500 window")
                xlib.resize(host, 400, 300)
                expected = expected_screen(frame, 400, 300, FIELD)
                wait_for_screen(server, host, expected, "the frame in the window made 400 x 300")
                # Cleared to white, with an expose for the saver: the same frame comes back.
                xlib.clear(host)
                wait_for_screen(server, host, expected, "the frame painted again")
            finally:
                status, _, errors = stop(saver)
                xlib.close()
            self.assertEqual((status, errors), (0, ""))

    def test_own_window_shows_the_fire_and_closes(self):
        seed, steps = 4, 20
        closes = {
            "q": lambda server, xlib, window: subprocess.run(
                ["xdotool", "windowfocus", "--sync", window, "key", "q"], env=server.env,
                check=True),
            "Escape": lambda server, xlib, window: subprocess.run(
                ["xdotool", "windowfocus", "--sync", window, "key", "Escape"], env=server.env,
                check=True),
            "window manager": lambda server, xlib, window: xlib.close_request(int(window)),
        }
        with XServer(1280, 1024) as server:
            xlib = Xlib(server.display)
            try:
                for how, close in closes.items():
                    with self.subTest(close=how):
                        saver = start_saver(server, "--seed", str(seed), "--steps", str(steps),
                                            "--delay", "5000")
                        window = wait_for(lambda: subprocess.run(
                            ["xdotool", "search", "--name", "^Pyrelux$"], env=server.env,
                            capture_output=True, text=True).stdout.split(), "its window")[0]
                        expected = expected_screen(render_frame(seed, steps, "more"), 960, 600,
                                                   FIELD)
                        wait_for_screen(server, window, expected, "the frame in 960 x 600")
                        close(server, xlib, window)
                        _, errors = saver.communicate(timeout=5)
                        self.assertEqual((saver.returncode, errors), (0, ""))
            finally:
                xlib.close()


def write_bitmap(path):
    """A 320 x 200 bitmap whose red rises in stripes from left to right."""
    with open(path, "wb") as out:
        out.write(bitmaps.bitmap(320, 200, lambda x, _y: ((x * 4) & 0xFF, 0x40, 0)))


class EndingTest(unittest.TestCase):
    def test_signals_end_it_at_once_with_status_0(self):
        with XServer(640, 480) as server:
            for how in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
                with self.subTest(signal=how.name):
                    saver = start_saver(server, "--root", "--delay", "100000")
                    time.sleep(0.5)
                    status, seconds, errors = stop(saver, how)
                    self.assertEqual((status, errors), (0, ""))
                    self.assertLess(seconds, 0.5)

    def test_lost_display_ends_it_with_one_line(self):
        server = XServer(640, 480)
        saver = start_saver(server, "--root")
        time.sleep(0.5)
        server.process.kill()
        server.process.wait()
        _, errors = saver.communicate(timeout=5)
        self.assertEqual((saver.returncode, errors),
                         (1, "pyrelux-saver: lost the connection to the display\n"))

    def test_refusals(self):
        usage = "Try 'pyrelux-saver --help' for more information.\n"
        missing = os.path.join(SCRATCH, "missing.bmp")
        cases = [
            (["--bogus"], None, 2, "pyrelux-saver: unknown option '--bogus'\n" + usage),
            (["-delay", "soon"], None, 2,
             "pyrelux-saver: the delay must be a whole number, not 'soon'\n" + usage),
            (["--root", "--window-id", "0x400001"], None, 2,
             "pyrelux-saver: give either --root or --window-id, not both\n" + usage),
            (["--command", "fire"], None, 2,
             "pyrelux-saver: unknown command 'fire' (use none, more, water or clear)\n" + usage),
            ([], {"DISPLAY": ""}, 1, "pyrelux-saver: no display to draw on: DISPLAY is not set\n"),
            ([], {"DISPLAY": ":9999"}, 1, "pyrelux-saver: cannot open the display ':9999'\n"),
            (["--window-id", "0x1fffffff"], {}, 1,
             "pyrelux-saver: there is no window 0x1fffffff on the display\n"),
            (["--root"], {"XSCREENSAVER_WINDOW": "none"}, 1,
             "pyrelux-saver: XSCREENSAVER_WINDOW 'none' is not a window id (decimal, or "
             "hexadecimal after 0x)\n"),
            (["--picture", missing], {}, 1,
             f"pyrelux-saver: the picture '{missing}' cannot be imported:\n"
             f"ﾌｧｲﾙ {missing} は開けません.\n"),
        ]
        with XServer(320, 240) as server:
            for arguments, env, status, message in cases:
                with self.subTest(arguments=arguments, env=env):
                    run = subprocess.run([SAVER] + arguments,
                                         env=dict(server.env, **(env or {})),
                                         capture_output=True, text=True, timeout=10)
                    self.assertEqual((run.returncode, run.stderr), (status, message))

    def test_help(self):
        run = subprocess.run([SAVER, "--help"], capture_output=True, text=True, timeout=10)
        self.assertEqual(run.returncode, 0)
        self.assertTrue(run.stdout.startswith("Usage: pyrelux-saver [OPTION]...\n"))

    def test_picture_refusal_is_the_renderers(self):
        icon = os.path.join(SCRATCH, "icon.ico")
        with open(icon, "wb") as out:
            out.write(bitmaps.icon())
        run = subprocess.run([SAVER, "--picture", icon], capture_output=True, text=True,
                             timeout=10, env=dict(os.environ, DISPLAY=""))
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr.splitlines()[-1], NATIVE.refusal(icon))


class SettingsFileTest(unittest.TestCase):
    def test_every_setting_gives_options_the_saver_takes(self):
        """Each choice of xscreensaver-settings, at each end of the slider, is a command line
        that the saver reads: without a display it then fails for the display, not the options."""
        import xml.etree.ElementTree as ElementTree
        settings = ElementTree.parse(os.path.join(HERE, "..", "..", "packaging",
                                                  "pyrelux-saver.xml")).getroot()
        self.assertEqual(settings.get("_label"), "Pyrelux")
        self.assertEqual(settings.find("command").get("arg"), "--root")
        command_lines = []
        for number in settings.iter("number"):
            for end in ("low", "high", "default"):
                command_lines.append(number.get("arg").replace("%", number.get(end)).split())
        for option in settings.iter("option"):
            command_lines.append((option.get("arg-set") or "").split())
        for boolean in settings.iter("boolean"):
            command_lines.append(boolean.get("arg-set").split())
        self.assertEqual(len(command_lines), 3 + 4 + 1)
        for arguments in command_lines:
            with self.subTest(arguments=arguments):
                run = subprocess.run([SAVER, "--root"] + arguments, capture_output=True,
                                     text=True, timeout=10, env=dict(os.environ, DISPLAY=""))
                self.assertEqual((run.returncode, run.stderr), (
                    1, "pyrelux-saver: no display to draw on: DISPLAY is not set\n"))


class XScreenSaverTest(unittest.TestCase):
    """The real xscreensaver starts the saver as its hack and ends it. xscreensaver refuses to
    launch hacks as root, so it runs as nobody there."""

    def test_activate_draws_the_fire_and_deactivate_ends_it(self):
        if not shutil.which("xscreensaver") or not shutil.which("xscreensaver-command"):
            self.skipTest("xscreensaver is not installed")
        home = tempfile.mkdtemp(prefix="pyrelux-xss-")
        os.chmod(home, 0o755)
        saver = os.path.join(home, "pyrelux-saver")
        shutil.copy(SAVER, saver)
        os.chmod(saver, 0o755)
        with open(os.path.join(home, ".xscreensaver"), "w") as settings:
            settings.write("timeout: 0:30:00\ncycle: 0:00:00\nlock: False\nfade: False\n"
                           "unfade: False\nsplash: False\nmode: one\nselected: 0\n"
                           f"programs: \"Pyrelux\" {saver} --root --delay 20000\n")
        prefix = []
        if os.getuid() == 0:
            nobody = pwd.getpwnam("nobody")
            os.chown(home, nobody.pw_uid, nobody.pw_gid)
            os.chown(os.path.join(home, ".xscreensaver"), nobody.pw_uid, nobody.pw_gid)
            prefix = ["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}",
                      "--clear-groups", "--"]
        with XServer(800, 600) as server:
            env = dict(server.env, HOME=home, USER="nobody" if prefix else os.environ.get("USER", ""))
            log = open(os.path.join(home, "xscreensaver.log"), "w+")
            daemon = subprocess.Popen(prefix + ["xscreensaver", "-no-splash"], env=env,
                                      stdout=log, stderr=log)
            try:
                command = prefix + ["xscreensaver-command"]
                wait_for(lambda: subprocess.run(command + ["-version"], env=env,
                                                capture_output=True).returncode == 0,
                         "xscreensaver to start")
                subprocess.run(command + ["-activate"], env=env, capture_output=True,
                               check=True, timeout=10)
                hacks = wait_for(lambda: processes_of(saver), "xscreensaver to start the saver")
                palette = set(fire_colours())
                scale, left, top = placement(800, 600, FIELD)

                def burning():
                    _, _, rows = grab(server)
                    colours = {rows[y][3 * x: 3 * x + 3] for y in range(top, 600 - top, 7)
                               for x in range(left, 800 - left, 7)}
                    return colours <= palette and len(colours) > 20
                wait_for(burning, "the fire on the screen")
                subprocess.run(command + ["-deactivate"], env=env, capture_output=True,
                               check=True, timeout=10)
                wait_for(lambda: not any(processes_of(saver)), "the saver to end")
                self.assertTrue(hacks)
            except Failure as failure:
                log.seek(0)
                raise Failure(f"{failure}; xscreensaver said:\n{log.read()}") from None
            finally:
                log.close()
                daemon.terminate()
                try:
                    daemon.wait(10)
                except subprocess.TimeoutExpired:
                    daemon.kill()
                shutil.rmtree(home, ignore_errors=True)


def processes_of(executable):
    """The ids of the processes that run `executable`."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/exe") == executable:
                    found.append(int(entry))
            except OSError:
                pass
    return found


def fire_colours():
    """The colours of the fire's table, as bytes of red, green, blue."""
    _, palette = render_frame(1, 0, "none")
    return [palette[3 * i: 3 * i + 3] for i in range(256)]


def main():
    global SAVER, RENDER, NATIVE, SCRATCH
    parser = argparse.ArgumentParser()
    parser.add_argument("--saver", required=True)
    parser.add_argument("--render", required=True)
    arguments, rest = parser.parse_known_args()
    SAVER, RENDER = os.path.abspath(arguments.saver), os.path.abspath(arguments.render)
    for tool in ("Xvfb", "xwd", "xdotool"):
        if not shutil.which(tool):
            print(f"skipped: {tool} is not installed")
            return SKIP
    NATIVE = nativefire.NativeFire(RENDER)
    SCRATCH = tempfile.mkdtemp(prefix="pyrelux-saver-test-")
    try:
        program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    finally:
        shutil.rmtree(SCRATCH, ignore_errors=True)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
