"""Headless Chromium driven through the DevTools protocol, with the static server for the built
site (siteserver.py). The page test, the README screenshot and the browser step benchmark share
it.

Chromium is taken from $PYRELUX_CHROMIUM, else the first of chromium, chromium-browser and
google-chrome on PATH. It runs with a new empty profile that is removed afterwards, without
network services of its own, and with --no-sandbox only when running as root (the sandbox cannot
start then)."""

import base64
import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import urllib.request

import websocket  # Debian python3-websocket

from siteserver import SiteServer  # noqa: F401 - the browser's users take it from here

CHROMIUM_NAMES = ("chromium", "chromium-browser", "google-chrome")
START_TIMEOUT = 30  # seconds


def site_files(site):
    """The name of the built site's cache and the files it holds, as its service worker lists
    them: every file of the site but the worker itself."""
    with open(os.path.join(site, "sw.js"), encoding="utf-8") as file:
        text = file.read()
    listed = json.loads(re.search(r"^const SiteFiles = (\[.*\]);$", text, re.MULTILINE).group(1))
    name = re.search(r'^const CacheName = "(.*)";$', text, re.MULTILINE).group(1)
    return name, [entry for entry in listed if entry != "./"]


class SkipBrowser(Exception):
    """No browser or no DevTools client here: the caller skips its browser tests."""


def find_chromium():
    configured = os.environ.get("PYRELUX_CHROMIUM")
    if configured:
        return configured
    for name in CHROMIUM_NAMES:
        found = shutil.which(name)
        if found:
            return found
    raise SkipBrowser("no chromium on PATH (set PYRELUX_CHROMIUM to use another)")


def _descendants(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="ascii", errors="replace") as file:
                parent = int(file.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, waiting = [], [root]
    while waiting:
        process = waiting.pop()
        found.append(process)
        waiting += children.get(process, [])
    return found


class Browser:
    """One headless Chromium with one page, attached to through the DevTools protocol."""

    def __init__(self):
        self.executable = find_chromium()
        self.profile = tempfile.mkdtemp(prefix="pyrelux-chromium-")
        self.process = None
        self.socket = None
        self.next_id = 0
        self.events = []

    def __enter__(self):
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--disable-default-apps", "--mute-audio",
                 "--hide-scrollbars", f"--user-data-dir={self.profile}",
                 "--remote-debugging-port=0", "--window-size=800,700"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        self.process = subprocess.Popen([self.executable, *flags, "about:blank"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self._attach()
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc):
        if self.socket is not None:
            self.socket.close()
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)

    def _attach(self):
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + START_TIMEOUT
        port = None
        while port is None:
            if self.process.poll() is not None:
                raise RuntimeError(f"{self.executable} ended with status {self.process.returncode}")
            if time.monotonic() > deadline:
                raise RuntimeError(f"{self.executable} gave no DevTools port")
            try:
                with open(port_file, encoding="ascii") as file:
                    port = int(file.readline())
            except (OSError, ValueError):
                time.sleep(0.05)
        while True:
            with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=10) as reply:
                pages = [t for t in json.load(reply) if t.get("type") == "page"]
            if pages:
                break
            if time.monotonic() > deadline:
                raise RuntimeError("no page to attach to")
            time.sleep(0.05)
        self.socket = websocket.create_connection(pages[0]["webSocketDebuggerUrl"],
                                                  timeout=60, suppress_origin=True)
        self.send("Page.enable")
        self.send("Runtime.enable")

    def send(self, method, **params):
        self.next_id += 1
        message_id = self.next_id
        self.socket.send(json.dumps({"id": message_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == message_id:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result", {})
            if "method" in message:
                self.events.append(message)

    def wait_event(self, method, timeout=10.0):
        """The first event of the kind that came or comes, taken off the list of events."""
        deadline = time.monotonic() + timeout
        while True:
            for index, event in enumerate(self.events):
                if event["method"] == method:
                    return self.events.pop(index)
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise AssertionError(f"no {method} came")
            self.socket.settimeout(remaining)
            try:
                message = json.loads(self.socket.recv())
            except websocket.WebSocketTimeoutException:
                continue
            finally:
                self.socket.settimeout(60)
            if "method" in message:
                self.events.append(message)

    def choose_files(self, element_id, paths):
        """Clicks an element and answers the file chooser that it opens with paths."""
        self.send("Page.setInterceptFileChooserDialog", enabled=True)
        try:
            self.click_element(element_id)
            chooser = self.wait_event("Page.fileChooserOpened")
            self.send("DOM.setFileInputFiles", files=list(paths),
                      backendNodeId=chooser["params"]["backendNodeId"])
        finally:
            self.send("Page.setInterceptFileChooserDialog", enabled=False)

    def evaluate(self, expression, await_promise=False):
        result = self.send("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=await_promise)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            raise RuntimeError(f"in the page: {text}")
        return result["result"].get("value")

    def wait_for(self, expression, timeout=10.0, interval=0.05):
        deadline = time.monotonic() + timeout
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {expression}")
            time.sleep(interval)

    def open(self, url):
        """Loads url and waits until the page's fire has been reset."""
        self.events.clear()
        self.send("Page.navigate", url=url)
        self.wait_for("document.readyState === 'complete' && window.pyrelux !== undefined")

    def console_messages(self):
        return [" ".join(str(arg.get("value", "")) for arg in event["params"]["args"])
                for event in self.events if event["method"] == "Runtime.consoleAPICalled"]

    def click_element(self, element_id):
        """Clicks the middle of an element with the mouse, as a user does."""
        x, y = self.evaluate(
            f"(() => {{ const r = document.getElementById({json.dumps(element_id)})"
            ".getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()")
        for kind in ("mousePressed", "mouseReleased"):
            self.send("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left",
                      clickCount=1)

    def drag(self, points, button="left"):
        """Presses the mouse button at the first point, moves through the others and releases it
        at the last; a single point is a click."""
        held = {"left": 1, "right": 2}[button]
        x, y = points[0]
        self.send("Input.dispatchMouseEvent", type="mousePressed", x=x, y=y, button=button,
                  buttons=held, clickCount=1)
        for x, y in points[1:]:
            self.send("Input.dispatchMouseEvent", type="mouseMoved", x=x, y=y, button=button,
                      buttons=held)
        self.send("Input.dispatchMouseEvent", type="mouseReleased", x=x, y=y, button=button,
                  buttons=0, clickCount=1)

    def set_files(self, element_id, paths):
        document = self.send("DOM.getDocument")
        node = self.send("DOM.querySelector", nodeId=document["root"]["nodeId"],
                         selector=f"#{element_id}")
        self.send("DOM.setFileInputFiles", files=list(paths), nodeId=node["nodeId"])

    def renderer_memory(self):
        """The anonymous resident memory of the browser's renderer processes in bytes: what the
        pages, their modules and their workers hold, without the files they map."""
        total = 0
        for process in _descendants(self.process.pid):
            try:
                with open(f"/proc/{process}/cmdline", "rb") as file:
                    if b"--type=renderer" not in file.read():
                        continue
                with open(f"/proc/{process}/status", encoding="ascii") as file:
                    for line in file:
                        if line.startswith("RssAnon:"):
                            total += int(line.split()[1]) * 1024
            except OSError:
                continue  # it ended meanwhile
        return total

    def screenshot(self):
        return base64.b64decode(self.send("Page.captureScreenshot", format="png")["data"])
