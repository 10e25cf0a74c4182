#!/usr/bin/env python3
"""The page in a real browser: headless Chromium, driven through the DevTools protocol, against
the native fire of pyrelux-render. The canvas must show the native frame of window.pyrelux.steps
through the palette, the start/stop button's caption must follow the run state, a radio button's
command must reach the fire, a bitmap chosen through btnOpen's file chooser, set on
OpenPictureDialog or dropped, small or larger than the module's first memory, must show the native
import frame, and a refused file must open the "failure" box with the native message while the
fire burns on, until OK closes it; while it is open nothing reaches the form, and what an import
reports meanwhile waits for OK. Files of 1.9 GB and 2.3 GB must leave the page's memory as it was.
The form must sit at its layout's places at the largest whole device-pixel scale that fits, keep
its CSS size on a phone, never pan, and give the radio buttons to assistive technology as one
named group in the order shown.

    page_test.py --site BUILD/site --render pyrelux-render --data tests/data

Exits with 77 (skipped) where there is no Chromium or no websocket client."""

import argparse
import base64
import json
import os
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))

SKIPPED = 77
try:
    import bitmaps
    import devtools
    import nativefire
except ImportError as missing:
    print(f"skipped: {missing} (scripts/install-deps installs python3-websocket)")
    sys.exit(SKIPPED)

TITLE = "Pyrelux Ver1.00"
CAPTION_STOP, CAPTION_START = "停止", "開始"
# Longest render a test compares with: the fire may run a while before a test reads it.
NATIVE_STEPS = 600
# Left, top, width, height of the layout; the radio buttons are their boxes.
LAYOUT = {
    "fire": (0, 0, 320, 200),
    "btnGoStop": (24, 210, 97, 25),
    "btnOpen": (24, 240, 97, 25),
    "rdThrowBox": (160, 240, 113, 17),
    "rdWaterBox": (160, 264, 113, 17),
    "rdInitBox": (160, 288, 113, 17),
    "rdNoneBox": (160, 216, 113, 17),
}
CAPTIONS = {"btnOpen": "画像読み込み", "rdThrow": "もっと燃やす", "rdWater": "水をかける",
            "rdInit": "初期化", "rdNone": "何もしない"}

# The page's state in one synchronous read, so that the steps and the pixels belong together.
READ_STATE = """(() => {
  const canvas = document.getElementById("fire");
  const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
  const rgb = new Uint8Array(canvas.width * canvas.height * 3);
  for (let i = 0, j = 0; i < data.length; i += 4, j += 3) {
    rgb[j] = data[i]; rgb[j + 1] = data[i + 1]; rgb[j + 2] = data[i + 2];
  }
  let text = "";
  for (let i = 0; i < rgb.length; i += 8192) {
    text += String.fromCharCode.apply(null, rgb.subarray(i, i + 8192));
  }
  const failure = document.getElementById("failure");
  return {
    steps: window.pyrelux.steps,
    rgb: btoa(text),
    caption: document.getElementById("btnGoStop").textContent,
    failureOpen: failure.open,
    failureTitle: document.getElementById("failureTitle").textContent,
    failureMessage: document.getElementById("failureMessage").textContent,
  };
})()"""


def small_bitmap(width, height):
    """A 24-bit bitmap whose red rises along x and y."""
    return bitmaps.bitmap(width, height, lambda x, y: ((3 * x + 5 * y) & 0xFF, 90, 40))


class PageCase(unittest.TestCase):
    """The browser, the site's server and the native fire, with what the page tests share."""
    site = render = data = None

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="pyrelux-page-")
        cls.server = devtools.SiteServer(cls.site).__enter__()
        cls.browser = devtools.Browser().__enter__()
        cls.native = nativefire.NativeFire(cls.render)

    @classmethod
    def tearDownClass(cls):
        cls.browser.__exit__(None, None, None)
        cls.server.__exit__(None, None, None)
        cls.scratch.cleanup()

    def tearDown(self):
        thrown = [event["params"]["exceptionDetails"] for event in self.browser.events
                  if event["method"] == "Runtime.exceptionThrown"]
        self.assertEqual(thrown, [], "the page threw")

    def open(self, query=""):
        self.browser.open(f"{self.server.origin}/{query}")

    def state(self):
        state = self.browser.evaluate(READ_STATE)
        state["rgb"] = base64.b64decode(state["rgb"])
        return state

    def file(self, name, content):
        path = os.path.join(self.scratch.name, name)
        with open(path, "wb") as file:
            file.write(content)
        return path

    def sparse_file(self, name, head, size):
        """A file of size bytes that holds head and then zeros, taking no room on the disk."""
        path = self.file(name, head)
        os.truncate(path, size)
        return path

    def drop(self, name, content):
        """Lets go of a file on the picture, as a drag from the desktop would."""
        encoded = base64.b64encode(content).decode()
        return self.browser.evaluate(f"""(() => {{
          const bytes = Uint8Array.from(atob("{encoded}"), (c) => c.charCodeAt(0));
          const transfer = new DataTransfer();
          transfer.items.add(new File([bytes], {json.dumps(name)}));
          const options = {{ dataTransfer: transfer, bubbles: true, cancelable: true }};
          fire.dispatchEvent(new DragEvent("dragover", options));
          fire.dispatchEvent(new DragEvent("drop", options));
        }})()""")

    def ok(self):
        self.browser.click_element("failureOk")

    def pause(self):
        self.browser.click_element("btnGoStop")
        self.browser.wait_for(f"btnGoStop.textContent === {json.dumps(CAPTION_START)}")
        return self.state()

    def wait_for_change(self, before, timeout=10):
        """The page's state once its canvas no longer shows what it showed in before."""
        deadline = time.monotonic() + timeout
        while True:
            state = self.state()
            if state["rgb"] != before["rgb"]:
                return state
            self.assertLess(time.monotonic(), deadline, "the canvas did not change")
            time.sleep(0.05)

    def assert_native_frame(self, state, seed, schedule="none", picture=None, frame=None):
        steps = state["steps"] if frame is None else frame
        self.assertLessEqual(steps, NATIVE_STEPS, "the page ran longer than the native render")
        expected = self.native.rgb(seed, NATIVE_STEPS, steps, schedule, picture)
        if state["rgb"] != expected:
            first = next(i for i in range(len(expected)) if state["rgb"][i] != expected[i])
            pixel = first // 3
            self.fail(f"seed {seed}, {schedule}: the canvas at step {steps} differs first at "
                      f"x {pixel % 320}, y {pixel // 320}")

    def cell_places(self, left=0, top=0, width=320):
        """The middle of a surface cell on the screen, for a canvas that shows the surface from
        cell (left, top) on, width cells wide."""
        rect = self.browser.evaluate(
            "(() => { const r = fire.getBoundingClientRect(); return [r.left, r.top, r.width]; })()")
        unit = rect[2] / width
        return lambda x, y: (rect[0] + (x - left + 0.5) * unit, rect[1] + (y - top + 0.5) * unit)

    @staticmethod
    def painter(rgb, palette, left=0, top=0, width=320):
        """The canvas's pixels as strokes would leave them, and the painting of a 3 x 3 block
        (within the fire field only) into them."""
        expected = bytearray(rgb)

        def paint(x, y, index):
            for cx in range(max(x - 1, 20), min(x + 1, 310) + 1):
                for cy in range(max(y - 1, 21), min(y + 1, 199) + 1):
                    at = 3 * ((cy - top) * width + cx - left)
                    expected[at:at + 3] = palette[3 * index:3 * index + 3]

        return expected, paint

    def assert_painted(self, rgb, expected, width=320):
        if rgb != bytes(expected):
            first = next(i for i in range(len(expected)) if rgb[i] != expected[i])
            self.fail(f"the painted picture differs first at x {first // 3 % width}, "
                      f"y {first // 3 // width}")


class PageTest(PageCase):
    def test_the_page_starts_with_the_reset_frame_and_burns_the_native_fire(self):
        self.browser.send("Network.enable")
        try:
            self.open("?seed=11")
        finally:
            self.browser.send("Network.disable")
        requested = [event["params"]["request"]["url"] for event in self.browser.events
                     if event["method"] == "Network.requestWillBeSent"]
        self.assertTrue(requested)
        for url in requested:
            # The module's wasm is within its script, as a data: address.
            if not url.startswith("data:"):
                self.assertTrue(url.startswith(self.server.origin + "/"), f"{url} is fetched")
        self.assertEqual(self.browser.evaluate("document.title"), TITLE)
        first = self.state()
        self.assertEqual(first["caption"], CAPTION_STOP)
        self.assertTrue(self.browser.evaluate("rdNone.checked"))
        self.assert_native_frame(first, 11)
        self.browser.wait_for(f"window.pyrelux.steps >= {first['steps'] + 5}")
        later = self.state()
        self.assert_native_frame(later, 11)
        # Steps are the page's to count: a script cannot set them.
        self.browser.evaluate("try { window.pyrelux.steps = 0; } catch (e) {}")
        self.assertGreaterEqual(self.browser.evaluate("window.pyrelux.steps"), later["steps"])
        self.assertIn("pyrelux: seed 11", self.browser.console_messages())

    def test_the_caption_follows_the_run_state(self):
        self.open("?seed=12")
        self.browser.wait_for("window.pyrelux.steps >= 2")
        paused = self.pause()
        time.sleep(0.5)
        still = self.state()
        self.assertEqual(still["caption"], CAPTION_START)
        self.assertEqual(still["steps"], paused["steps"])
        self.assertEqual(still["rgb"], paused["rgb"])
        self.assert_native_frame(still, 12)
        self.browser.click_element("btnGoStop")
        self.assertEqual(self.state()["caption"], CAPTION_STOP)
        self.browser.wait_for(f"window.pyrelux.steps >= {paused['steps'] + 3}")
        self.assert_native_frame(self.state(), 12)

    def switch_command(self, radio, after_steps):
        """Once the fire has burnt after_steps steps, pauses, checks radio and resumes; returns
        the step from which the new command holds."""
        self.browser.wait_for(f"window.pyrelux.steps >= {after_steps}")
        switch = self.pause()["steps"]
        self.browser.click_element(radio)
        self.assertTrue(self.browser.evaluate(f"{radio}.checked"))
        self.browser.click_element("btnGoStop")
        return switch

    def test_a_radio_buttons_command_reaches_the_fire(self):
        for radio, name in (("rdThrow", "more"), ("rdWater", "water"), ("rdInit", "clear"),
                            ("rdNone", "none")):
            with self.subTest(radio=radio):
                self.open("?seed=13")
                fuel = self.switch_command("rdThrow", 0)  # fuel first, so water and clear show
                switch = self.switch_command(radio, fuel + 8)
                self.browser.wait_for(f"window.pyrelux.steps >= {switch + 6}")
                schedule = f"none:{fuel},more:{switch - fuel},{name}"
                self.assert_native_frame(self.state(), 13, schedule)

    def test_a_bitmap_chosen_through_the_load_button_shows_the_native_import_frame(self):
        picture = os.path.join(self.data, "pyrelux.bmp")
        self.open("?seed=14")
        self.browser.wait_for("window.pyrelux.steps >= 3")
        paused = self.pause()
        self.browser.choose_files("btnOpen", [picture])
        imported = self.wait_for_change(paused)
        self.assertEqual(imported["steps"], paused["steps"], "an import burns no step")
        self.assert_native_frame(imported, 14, picture=picture, frame=0)
        self.assertFalse(imported["failureOpen"])
        # Resumed, the picture burns from the bottom; rows 0..19 keep it.
        self.browser.click_element("btnGoStop")
        self.browser.wait_for(f"window.pyrelux.steps >= {paused['steps'] + 3}")
        burning = self.state()
        self.assertEqual(burning["rgb"][:20 * 320 * 3], imported["rgb"][:20 * 320 * 3])
        self.assertNotEqual(burning["rgb"], imported["rgb"])

    def test_a_large_bitmap_imports(self):
        # 3000 x 2500 at 24 bits: 22 MB, more than the module's memory at its start.
        width, height = 3000, 2500
        rows = [bytes(b for x in range(width) for b in (0, 0, (x + 40 * k) & 0xFF))
                for k in range(4)]
        path = self.file("large.bmp", bitmaps.bitmap_of_rows(
            width, [rows[y // 64 % 4] for y in range(height)]))
        self.open("?seed=18")
        paused = self.pause()
        self.browser.set_files("OpenPictureDialog", [path])
        imported = self.wait_for_change(paused, timeout=30)
        self.assertFalse(imported["failureOpen"], imported["failureMessage"])
        self.assert_native_frame(imported, 18, picture=path, frame=0)

    def test_a_dropped_bitmap_is_imported(self):
        path = self.file("dropped.bmp", small_bitmap(70, 30))
        self.open("?seed=15")
        self.pause()
        self.drop("dropped.bmp", small_bitmap(70, 30))
        expected = self.native.rgb(15, NATIVE_STEPS, 0, picture=path)
        deadline = time.monotonic() + 10
        while self.state()["rgb"] != expected:
            self.assertLess(time.monotonic(), deadline, "the dropped bitmap did not show")
            time.sleep(0.05)

    def test_a_refused_file_opens_the_failure_box_while_the_fire_burns(self):
        refused = [("bad.ico", bytes((0, 0, 2, 0, 1, 0))), ("photo.jpg", b"\xff\xd8\xff"),
                   ("short.bmp", b"BM\x01"), ("icon.ico", bytes((0, 0, 1, 0, 0, 0)))]
        self.open("?seed=16")
        schedule = f"none:{self.switch_command('rdThrow', 0)},more"
        for name, content in refused:
            with self.subTest(file=name):
                path = self.file(name, content)
                message = self.native.refusal(path)
                self.browser.set_files("OpenPictureDialog", [path])
                self.browser.wait_for("failure.open")
                shown = self.state()
                self.assertEqual(shown["failureTitle"], "pyrelux")
                self.assertEqual(shown["failureMessage"], message)
                # The surface was left as it was: the fire goes on from where it stood.
                self.assert_native_frame(shown, 16, schedule)
                self.browser.wait_for(f"window.pyrelux.steps >= {shown['steps'] + 3}")
                behind = self.state()
                self.assertTrue(behind["failureOpen"])
                self.assertNotEqual(behind["rgb"], shown["rgb"])
                self.assert_native_frame(behind, 16, schedule)
                self.browser.click_element("failureOk")
                self.browser.wait_for("!failure.open")

    def test_the_mouse_draws_fire_and_water_on_the_picture(self):
        self.open("?seed=19")
        before = self.pause()
        at = self.cell_places()
        palette = self.native.frames(19, NATIVE_STEPS)[0][1]
        expected, paint = self.painter(before["rgb"], palette)

        self.browser.drag([at(100, 100)])  # a click leaves a dab
        paint(100, 100, 255)
        self.browser.drag([at(40, 150), at(70, 150), at(70, 190)])  # a stroke leaves no gap
        for x in range(40, 71):
            paint(x, 150, 255)
        for y in range(150, 191):
            paint(70, y, 255)
        self.browser.drag([at(15, 100), at(25, 100)])  # from the margin into the field
        for x in range(15, 26):
            paint(x, 100, 255)
        self.browser.drag([at(100, 10)])  # the palette strip is not painted
        self.browser.drag([at(100, 100), at(101, 100)], button="right")  # water
        paint(100, 100, 0)
        paint(101, 100, 0)
        painted = self.state()
        self.assertEqual(painted["steps"], before["steps"])
        self.assert_painted(painted["rgb"], expected)
        # Resumed, the painted heat rises.
        self.browser.click_element("btnGoStop")
        self.assertNotEqual(self.wait_for_change(painted)["rgb"], painted["rgb"])

    def test_the_form_has_the_layout_at_a_whole_device_pixel_scale(self):
        cases = [(1000, 800, 1.5, 3), (800, 700, 1, 2), (300, 200, 1, 1), (1400, 1000, 2, 6)]
        try:
            for width, height, ratio, device_pixels in cases:
                with self.subTest(viewport=(width, height, ratio)):
                    self.browser.send("Emulation.setDeviceMetricsOverride", width=width,
                                      height=height, deviceScaleFactor=ratio, mobile=False)
                    self.open("?seed=17")
                    scale = device_pixels / ratio
                    rects = self.browser.evaluate("""(() => {
                      const form = document.getElementById("form").getBoundingClientRect();
                      const out = {form: [form.left, form.top, form.width, form.height]};
                      for (const id of %s) {
                        const r = document.getElementById(id).getBoundingClientRect();
                        out[id] = [r.left - form.left, r.top - form.top, r.width, r.height];
                      }
                      return out;
                    })()""" % json.dumps(list(LAYOUT)))
                    self.assertAlmostEqual(rects["form"][2], 320 * scale, places=3)
                    self.assertAlmostEqual(rects["form"][3], 317 * scale, places=3)
                    for corner in rects["form"][:2]:
                        self.assertAlmostEqual(corner * ratio, round(corner * ratio), places=3)
                    for element, box in LAYOUT.items():
                        self.assertEqual([round(v / scale, 3) for v in rects[element]],
                                         list(box), element)
        finally:
            self.browser.send("Emulation.clearDeviceMetricsOverride")
        self.assertEqual(self.browser.evaluate("[fire.width, fire.height]"), [320, 200])
        self.assertEqual(self.browser.evaluate("getComputedStyle(fire).imageRendering"),
                         "pixelated")
        for element, caption in CAPTIONS.items():
            self.assertEqual(self.browser.evaluate(
                f"(document.querySelector('label[for={element}]') || {element}).textContent"),
                caption)
        self.assertEqual(self.browser.evaluate("OpenPictureDialog.accept"), ".bmp,.ico,.emf,.wmf")

    def test_a_bad_seed_falls_back_to_the_clock(self):
        for query in ("?seed=abc", "?seed=-1", "?seed=18446744073709551616", "?seed="):
            with self.subTest(query=query):
                self.open(query)
                seed = self.browser.evaluate("window.pyrelux.seed")
                self.assertRegex(seed, r"^[0-9]+$")
                self.assertTrue(any("the seed comes from the clock" in line
                                    for line in self.browser.console_messages()))
        self.open("?seed=18446744073709551615")
        self.assertEqual(self.browser.evaluate("window.pyrelux.seed"), "18446744073709551615")
        self.assert_native_frame(self.pause(), 18446744073709551615)

    def test_nothing_reaches_the_form_while_the_failure_box_is_open(self):
        refused = self.file("modal.jpg", b"\xff\xd8\xff")
        self.open("?seed=20")
        self.browser.set_files("OpenPictureDialog", [refused])
        self.browser.wait_for("failure.open")
        shown = self.pause_behind_the_box()
        # A drop is refused, the open button opens no chooser, a radio button stays as it was.
        self.drop("dropped.bmp", small_bitmap(70, 30))
        self.browser.send("Page.setInterceptFileChooserDialog", enabled=True)
        try:
            self.browser.click_element("btnOpen")
            self.browser.click_element("rdThrow")
            time.sleep(0.5)
            self.assertFalse(any(event["method"] == "Page.fileChooserOpened"
                                 for event in self.browser.events))
        finally:
            self.browser.send("Page.setInterceptFileChooserDialog", enabled=False)
        self.assertTrue(self.browser.evaluate("rdNone.checked && !rdThrow.checked"))
        self.ok()
        self.browser.wait_for("!failure.open")
        time.sleep(0.5)  # the dropped file was refused, not kept for later
        after = self.state()
        self.assertFalse(after["failureOpen"])
        self.assertEqual(after["rgb"], shown["rgb"])

    def pause_behind_the_box(self):
        """Pauses the fire while the box is open, from the page's script: the button is inert."""
        self.browser.evaluate("btnGoStop.click()")  # a script's click reaches an inert button
        self.browser.wait_for(f"btnGoStop.textContent === {json.dumps(CAPTION_START)}")
        return self.state()

    def test_what_an_import_reports_while_the_box_is_open_waits_for_ok(self):
        first = self.file("first.jpg", b"\xff\xd8\xff")
        second = self.file("second.ico", bytes((0, 0, 2, 0, 1, 0)))
        picture = self.file("waiting.bmp", small_bitmap(90, 40))
        self.open("?seed=21")
        # Files chosen one after the other, as a chooser that was open when the box came
        # would give them: each import waits for the one before.
        for path in (first, second, picture):
            self.browser.set_files("OpenPictureDialog", [path])
        self.browser.wait_for("failure.open")
        shown = self.pause_behind_the_box()
        self.assertEqual(shown["failureMessage"], self.native.refusal(first))
        self.ok()
        self.browser.wait_for(f"failureMessage.textContent === "
                              f"{json.dumps(self.native.refusal(second))} && failure.open")
        time.sleep(0.5)  # the picture is read meanwhile, and waits
        self.assertEqual(self.state()["rgb"], shown["rgb"])
        self.ok()
        imported = self.wait_for_change(shown)
        self.assertFalse(imported["failureOpen"])
        self.assert_native_frame(imported, 21, picture=picture, frame=0)
        thrown = [line for line in self.browser.console_messages() if "pyrelux:" in line
                  and "seed" not in line]
        self.assertEqual(thrown, [], "a message went to the console instead of the box")

    def test_what_a_handler_throws_is_shown_with_its_text(self):
        self.open("?seed=22")
        self.pause()
        # The module's step fails inside the tick; its text comes up in the box, with ".".
        self.browser.send("Runtime.evaluate", expression="""
          HTMLCanvasElement.prototype.getContext.call(fire, "2d").putImageData = () => {
            throw new Error("描けません");
          };""")
        self.browser.click_element("btnGoStop")
        self.browser.wait_for("failure.open")
        self.assertEqual(self.state()["failureMessage"], "描けません.")

    def memory(self):
        """The page's memory after a full collection: its JavaScript heap and what the browser's
        renderer holds beyond the files it maps (the page's module, any worker's)."""
        self.browser.send("HeapProfiler.collectGarbage")
        time.sleep(0.5)  # an ended worker's memory is given back
        return self.browser.send("Runtime.getHeapUsage")["usedSize"], self.browser.renderer_memory()

    def test_large_files_leave_the_pages_memory_as_it_was(self):
        # 1.9 GB of zeros, refused, and a valid 30000 x 26000 bitmap of 2.3 GB, beyond 2 GiB,
        # whose top rows are the last of the file: both read as the readers ask for them.
        zeros = self.sparse_file("zeros.bmp", b"", 1_900_000_000)
        width, height = 30000, 26000
        large = self.sparse_file("large.bmp", bitmaps.header_24_bit(width, height),
                                 54 + width * 3 * height)
        self.open("?seed=23")
        paused = self.pause()
        before = self.memory()
        self.browser.set_files("OpenPictureDialog", [zeros])
        self.browser.wait_for("failure.open", timeout=30)
        self.assertEqual(self.state()["failureMessage"], self.native.refusal(zeros))
        self.ok()
        self.browser.wait_for("!failure.open")
        after_zeros = self.memory()
        self.browser.set_files("OpenPictureDialog", [large])
        imported = self.wait_for_change(paused, timeout=30)
        self.assertFalse(imported["failureOpen"], imported["failureMessage"])
        self.assert_native_frame(imported, 23, picture=large, frame=0)
        after_large = self.memory()
        mib = lambda figures: "JavaScript %.1f MiB, renderer %.1f MiB" % tuple(
            value / 2 ** 20 for value in figures)
        print(f"\n  memory before: {mib(before)}; after the zeros: {mib(after_zeros)}; after "
              f"the large bitmap: {mib(after_large)}", file=sys.stderr)
        for after in (after_zeros, after_large):
            for was, now in zip(before, after):
                self.assertLessEqual(abs(now - was), 16 << 20)

    def test_the_radio_buttons_are_one_named_group_in_the_order_shown(self):
        self.open("?seed=24")
        nodes = self.browser.send("Accessibility.getFullAXTree")["nodes"]
        by_id = {node["nodeId"]: node for node in nodes}

        def role(node):
            return node.get("role", {}).get("value")

        def name(node):
            return node.get("name", {}).get("value")

        def radios_under(node):
            found = []
            for child in node.get("childIds", []):
                found += [by_id[child]] if role(by_id[child]) == "radio" else \
                    radios_under(by_id[child])
            return found

        groups = [node for node in nodes if role(node) == "radiogroup"]
        self.assertEqual([name(group) for group in groups], ["炎の操作"])
        self.assertEqual([name(radio) for radio in radios_under(groups[0])],
                         ["何もしない", "もっと燃やす", "水をかける", "初期化"])
        self.assertEqual(len([node for node in nodes if role(node) == "radio"]), 4)
        # The keyboard as before: Tab from the load button comes to the checked radio button,
        # and the arrow keys go round rdThrow, rdWater, rdInit, rdNone.
        self.browser.evaluate("btnOpen.focus()")
        self.press("Tab", 9)
        self.assertEqual(self.browser.evaluate("document.activeElement.id"), "rdNone")
        for key, code, checked in (("ArrowDown", 40, "rdThrow"), ("ArrowDown", 40, "rdWater"),
                                   ("ArrowDown", 40, "rdInit"), ("ArrowDown", 40, "rdNone"),
                                   ("ArrowUp", 38, "rdInit")):
            self.press(key, code)
            self.assertEqual(self.browser.evaluate(
                "document.querySelector('input[name=command]:checked').id"), checked, key)

    def press(self, key, code):
        for kind in ("rawKeyDown", "keyUp"):
            self.browser.send("Input.dispatchKeyEvent", type=kind, key=key, code=key,
                              windowsVirtualKeyCode=code)

    def form_box(self):
        return self.browser.evaluate("""(() => {
          const r = document.getElementById("form").getBoundingClientRect();
          return [r.left, r.top, r.width, r.height, innerWidth, innerHeight];
        })()""")

    def test_small_screens_show_the_whole_form_sharp_and_never_pan(self):
        cases = [
            # A phone at a fractional ratio: whole device pixels would make the form 0.76 of its
            # CSS size, which fits, so the form keeps it.
            (360, 640, 2.625, True, 1.0),
            (412, 915, 2.625, True, 3 / 2.625),  # three device pixels fit: larger
            # Narrower than the form: whole device pixels, centred.
            (300, 560, 2.625, True, 2 / 2.625),
            (280, 500, 2, True, 0.5),
            # Even one device pixel a form pixel is too wide: centred, cut evenly.
            (280, 400, 1, False, 1.0),
        ]
        try:
            for width, height, ratio, mobile, scale in cases:
                with self.subTest(viewport=(width, height, ratio)):
                    self.browser.send("Emulation.setDeviceMetricsOverride", width=width,
                                      height=height, deviceScaleFactor=ratio, mobile=mobile)
                    self.open("?seed=25")
                    left, top, shown_width, shown_height, inner_width, inner_height = \
                        self.form_box()
                    self.assertAlmostEqual(shown_width, 320 * scale, places=3)
                    self.assertAlmostEqual(shown_height, 317 * scale, places=3)
                    for corner in (left, top):
                        self.assertAlmostEqual(corner * ratio, round(corner * ratio), places=3)
                    # Centred to the device pixel (the form may end inside one).
                    self.assertLessEqual(abs(2 * left + shown_width - inner_width) * ratio, 2.001)
                    self.assertLessEqual(abs(2 * top + shown_height - inner_height) * ratio,
                                         2.001)
                    self.browser.evaluate("window.scrollTo(200, 200)")
                    self.assertEqual(self.browser.evaluate(
                        "[scrollX, scrollY, document.scrollingElement.scrollWidth <= innerWidth,"
                        " document.scrollingElement.scrollHeight <= innerHeight]"),
                        [0, 0, True, True])
        finally:
            self.browser.send("Emulation.clearDeviceMetricsOverride")

    def test_a_second_finger_does_not_take_over_a_stroke(self):
        self.browser.send("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
        try:
            self.open("?seed=26")
            before = self.pause()
            at = self.cell_places()
            palette = self.native.frames(26, NATIVE_STEPS)[0][1]
            expected, paint = self.painter(before["rgb"], palette)

            def touch(kind, *points):
                self.browser.send("Input.dispatchTouchEvent", type=kind, touchPoints=[
                    {"x": at(*cell)[0], "y": at(*cell)[1], "id": finger}
                    for finger, cell in points])

            touch("touchStart", (0, (60, 100)))
            touch("touchMove", (0, (70, 100)))
            touch("touchStart", (0, (70, 100)), (1, (200, 150)))
            touch("touchMove", (0, (80, 100)), (1, (230, 150)))
            touch("touchEnd", (0, (80, 100)))
            touch("touchMove", (1, (240, 150)))
            touch("touchEnd")
            for x in range(60, 81):
                paint(x, 100, 255)
            self.assert_painted(self.state()["rgb"], expected)
        finally:
            self.browser.send("Emulation.setTouchEmulationEnabled", enabled=False)

    def test_the_stop_icon_stays_visible_in_forced_colours(self):
        self.browser.send("Emulation.setEmulatedMedia",
                          features=[{"name": "forced-colors", "value": "active"}])
        try:
            self.open("?seed=27")
            self.assertTrue(self.browser.evaluate("matchMedia('(forced-colors: active)').matches"))
            self.browser.set_files("OpenPictureDialog", [self.file("forced.jpg", b"\xff")])
            self.browser.wait_for("failure.open")
            colours = self.browser.evaluate("""(() => {
              const stop = document.querySelector("#failure .stop");
              return [getComputedStyle(stop).backgroundColor,
                      getComputedStyle(stop, "::before").backgroundColor,
                      getComputedStyle(stop, "::after").backgroundColor];
            })()""")
            self.assertEqual(colours, ["rgb(211, 47, 47)", "rgb(255, 255, 255)",
                                       "rgb(255, 255, 255)"])
            self.ok()
        finally:
            self.browser.send("Emulation.setEmulatedMedia", features=[])


def main(case=PageTest):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--site", required=True)
    parser.add_argument("--render", required=True)
    parser.add_argument("--data", required=True)
    options, rest = parser.parse_known_args()
    # The browser is given files by absolute path only.
    PageCase.site, PageCase.render, PageCase.data = (
        os.path.abspath(options.site), os.path.abspath(options.render),
        os.path.abspath(options.data))
    try:
        devtools.find_chromium()
    except devtools.SkipBrowser as reason:
        print(f"skipped: {reason}")
        return SKIPPED
    tests = unittest.defaultTestLoader.loadTestsFromTestCase(case)
    if rest:
        # Only the tests whose names hold one of the words given.
        tests = unittest.TestSuite(test for test in tests
                                   if any(word in test.id() for word in rest))
    program = unittest.TextTestRunner(verbosity=2).run(tests)
    return 0 if program.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
