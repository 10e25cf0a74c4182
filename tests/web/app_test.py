#!/usr/bin/env python3
"""The web edition as an app, in headless Chromium: opened as a file it burns the native fire of
?seed= and imports; its manifest and service worker make it installable without errors, it keeps
working with the server stopped after one visit, and a new build's cache replaces the old; the
whole site stays within 64 KB gzipped; ?view=fire shows the native fire field alone, at the
largest whole scale, under ?command=, paintable, asking for a screen wake lock whose refusal is
silent.

    app_test.py --site BUILD/site --render pyrelux-render --data tests/data

Exits with 77 (skipped) where there is no Chromium or no websocket client."""

import gzip
import json
import os
import shutil
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import page_test  # noqa: E402 - exits with 77 where the browser cannot be driven

devtools = page_test.devtools
NATIVE_STEPS = page_test.NATIVE_STEPS
SITE_BUDGET = 64 * 1024  # bytes, gzipped
FIELD = (20, 21, 291, 179)  # left, top, width, height of the fire field


def crop(rgb, left, top, width, height):
    return b"".join(rgb[3 * (y * 320 + left):3 * (y * 320 + left + width)]
                    for y in range(top, top + height))


def png_size(path):
    with open(path, "rb") as file:
        head = file.read(24)
    return struct.unpack(">II", head[16:24])


class AppTest(page_test.PageCase):
    def test_opened_as_a_file_the_page_burns_and_imports(self):
        picture = os.path.join(self.data, "pyrelux.bmp")
        self.browser.open(f"file://{self.site}/index.html?seed=31")
        self.assertEqual(self.browser.evaluate("window.pyrelux.seed"), "31")
        paused = self.pause()
        self.assert_native_frame(paused, 31)
        self.browser.set_files("OpenPictureDialog", [picture])
        imported = self.wait_for_change(paused)
        self.assertFalse(imported["failureOpen"], imported["failureMessage"])
        self.assert_native_frame(imported, 31, picture=picture, frame=0)

    def test_the_site_stays_within_its_budget(self):
        _, files = devtools.site_files(self.site)
        total = 0
        for name in files + ["sw.js"]:
            with open(os.path.join(self.site, name), "rb") as file:
                total += len(gzip.compress(file.read(), compresslevel=9))
        print(f"\n  the site: {total} bytes gzipped", file=sys.stderr)
        self.assertLessEqual(total, SITE_BUDGET)

    def test_the_app_installs_opens_offline_and_takes_a_new_build(self):
        # A copy of the site of its own, on a server of its own that can be stopped.
        copy = os.path.join(self.scratch.name, "site")
        shutil.copytree(self.site, copy)
        cache, files = devtools.site_files(copy)
        with devtools.SiteServer(copy) as server:
            self.browser.open(f"{server.origin}/?seed=32")
            self.browser.wait_for("navigator.serviceWorker.controller !== null", timeout=20)
            self.assertEqual(self.browser.evaluate("caches.keys()", await_promise=True), [cache])
            cached = self.browser.evaluate(f"caches.open({json.dumps(cache)}).then((c) => c.keys())"
                                           ".then((r) => r.map((q) => new URL(q.url).pathname))",
                                           await_promise=True)
            self.assertEqual(sorted(cached), sorted(["/"] + [f"/{name}" for name in files]))
            self.assertEqual(self.browser.send("Page.getInstallabilityErrors"),
                             {"installabilityErrors": []})
            manifest = json.loads(self.browser.send(
                "Page.getAppManifest", manifestId=f"{server.origin}/")["data"])
            palette = self.native.frames(32, NATIVE_STEPS)[0][1]
            colours = {"#%02x%02x%02x" % tuple(palette[i:i + 3]) for i in range(0, 768, 3)}
            self.assertEqual((manifest["name"], manifest["display"]), ("Pyrelux", "standalone"))
            self.assertIn(manifest["theme_color"], colours)
            self.assertEqual(
                self.browser.evaluate("document.querySelector('meta[name=theme-color]').content"),
                manifest["theme_color"])
            for icon in manifest["icons"]:
                side = int(icon["sizes"].split("x")[0])
                self.assertEqual(png_size(os.path.join(copy, icon["src"])), (side, side))
            self.assertEqual(sorted(icon["sizes"] for icon in manifest["icons"]),
                             ["192x192", "512x512"])
            self.assertEqual([shortcut["url"] for shortcut in manifest["shortcuts"]],
                             ["./?view=fire"])

            # A new build: other files, a worker with the cache named after them.
            new_cache = "pyrelux-newbuild"
            for name, old, new in (("sw.js", cache, new_cache),
                                   ("index.html", "</body>", "<!-- new build --></body>")):
                path = os.path.join(copy, name)
                with open(path, encoding="utf-8") as file:
                    text = file.read()
                with open(path, "w", encoding="utf-8") as file:
                    file.write(text.replace(old, new))
            self.browser.open(f"{server.origin}/?seed=32")
            self.browser.wait_for(f"caches.keys().then((k) => window.cacheNames = k) && "
                                  f"JSON.stringify(window.cacheNames) === "
                                  f"{json.dumps(json.dumps([new_cache]))}", timeout=20)
            origin = server.origin
        # The server is gone: the page opens from the cache, the new build's.
        for query in ("?seed=33", "?view=fire&seed=33"):
            with self.subTest(query=query):
                self.browser.open(f"{origin}/{query}")
                self.assertIn("<!-- new build -->",
                              self.browser.evaluate("document.documentElement.outerHTML"))
                self.browser.wait_for("window.pyrelux.steps >= 2")
        self.browser.open(f"{origin}/?seed=33")
        self.assert_native_frame(self.pause(), 33)

    def assert_native_field(self, state, seed, schedule):
        expected = crop(self.native.rgb(seed, NATIVE_STEPS, state["steps"], schedule), *FIELD)
        self.assertLessEqual(state["steps"], NATIVE_STEPS)
        if state["rgb"] != expected:
            first = next(i for i in range(len(expected)) if state["rgb"][i] != expected[i])
            self.fail(f"seed {seed}, {schedule}: the fireplace at step {state['steps']} differs "
                      f"first at x {first // 3 % FIELD[2]}, y {first // 3 // FIELD[2]}")

    def test_the_fireplace_is_the_native_fire_field_filling_the_screen(self):
        cases = [("", "more"), ("&command=water", "water"), ("&command=none", "none"),
                 ("&command=clear", "clear"), ("&command=hot", "more")]
        for query, schedule in cases:
            with self.subTest(query=query):
                self.open(f"?view=fire&seed=34{query}")
                self.browser.wait_for("window.pyrelux.steps >= 4")
                self.assert_native_field(self.state(), 34, schedule)
        # At one device pixel a CSS pixel: the largest whole number of them a cell, centred, on
        # black, and nothing of the form.
        box = self.browser.evaluate("""(() => {
          const r = fire.getBoundingClientRect();
          return [innerWidth, innerHeight, r.left, r.top, r.width, r.height, fire.width,
                  fire.height, getComputedStyle(document.body).backgroundColor,
                  [btnGoStop, btnOpen, commands].map((e) => e.getClientRects().length)];
        })()""")
        width, height = box[:2]
        scale = min(width // 291, height // 179)
        self.assertGreaterEqual(scale, 2)
        self.assertEqual(box[2:], [(width - 291 * scale) // 2, (height - 179 * scale) // 2,
                                   291 * scale, 179 * scale, 291, 179, "rgb(0, 0, 0)", [0, 0, 0]])
        try:
            self.browser.send("Emulation.setDeviceMetricsOverride", width=1920, height=1080,
                              deviceScaleFactor=1, mobile=False)
            self.open("?view=fire&seed=34")
            self.assertEqual(self.browser.evaluate(
                "(() => { const r = fire.getBoundingClientRect();"
                " return [r.left, r.top, r.width, r.height]; })()"),
                [(1920 - 291 * 6) // 2, (1080 - 179 * 6) // 2, 291 * 6, 179 * 6])
            # The failure box keeps the form's scale, three, not the fire field's six.
            self.assertEqual(self.browser.evaluate(
                "getComputedStyle(document.documentElement).getPropertyValue('--scale')"), "3")
        finally:
            self.browser.send("Emulation.clearDeviceMetricsOverride")

    def test_the_fireplace_can_be_painted(self):
        self.open("?view=fire&seed=35&command=none")
        before = self.pause_fireplace()
        at = self.cell_places(*FIELD[:2], FIELD[2])
        palette = self.native.frames(35, NATIVE_STEPS)[0][1]
        expected, paint = self.painter(before["rgb"], palette, *FIELD[:3])
        self.browser.drag([at(100, 100), at(120, 100)])
        for x in range(100, 121):
            paint(x, 100, 255)
        self.browser.drag([at(200, 150)], button="right")
        paint(200, 150, 0)
        self.assert_painted(self.state()["rgb"], expected, FIELD[2])

    def pause_fireplace(self):
        """The fireplace has no button: its ticks are stopped from the page's script."""
        self.browser.evaluate("btnGoStop.click()")
        self.browser.wait_for("btnGoStop.textContent === '開始'")
        return self.state()

    def test_the_fireplace_asks_to_keep_the_screen_on_and_takes_a_refusal_silently(self):
        for answer in ("Promise.resolve(window.lock = new EventTarget())",
                       "Promise.reject(new DOMException('refused', 'NotAllowedError'))"):
            with self.subTest(answer=answer):
                script = self.browser.send(
                    "Page.addScriptToEvaluateOnNewDocument", source=f"""
                    window.wakeLockRequests = [];
                    navigator.wakeLock.request = (type) => {{
                      window.wakeLockRequests.push(type);
                      return {answer};
                    }};""")
                try:
                    self.open("?view=fire&seed=36")
                    self.browser.wait_for("window.pyrelux.steps >= 2")
                    self.assertEqual(self.browser.evaluate("window.wakeLockRequests"),
                                     ["screen"])
                    self.assertFalse(self.browser.evaluate("failure.open"))
                    if "window.lock" in answer:
                        # The browser lets a lock go when the page is hidden; shown again, the
                        # page asks anew.
                        self.browser.evaluate(
                            "window.lock.dispatchEvent(new Event('release'));"
                            "document.dispatchEvent(new Event('visibilitychange'))")
                        self.browser.wait_for("window.wakeLockRequests.length === 2")
                    self.open("?seed=36")  # the form keeps no lock
                    self.assertEqual(self.browser.evaluate("window.wakeLockRequests"), [])
                finally:
                    self.browser.send("Page.removeScriptToEvaluateOnNewDocument",
                                      identifier=script["identifier"])


if __name__ == "__main__":
    sys.exit(page_test.main(AppTest))
