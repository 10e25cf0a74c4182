"""The real pyrelux window on an X server of its own (Xvfb, -displayfd) with a window manager,
driven with xdotool as a user drives it. The end-to-end tests, the soak run and the memory
measurements share it."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

TITLE = "Pyrelux Ver1.00"
GO_STOP_CENTRE = (24 + 97 // 2, 210 + 25 // 2)
OPEN_CENTRE = (24 + 97 // 2, 240 + 25 // 2)
DIALOG_TITLE = "Open"  # Qt's own title, with no locale set
BOX_TITLE = "pyrelux"  # the application's title, from the executable's name
SKIP = 77  # the exit status that ctest counts as skipped


class Failure(Exception):
    pass


def run(command, env, timeout=10, check=True):
    result = subprocess.run(command, env=env, capture_output=True, text=True, timeout=timeout)
    if check and result.returncode != 0:
        raise Failure(f"{' '.join(command)} failed: {result.stderr.strip()}")
    return result.stdout


def wait_for(predicate, what, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise Failure(f"timed out waiting for {what}")


def start_display(command, env=None):
    """Starts the X server of command on a free display and returns it with the display's name."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(command + ["-displayfd", str(write_end), "-nolisten", "tcp"],
                              pass_fds=(write_end,), env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        number = numbers.readline().strip()
    if not number:
        server.kill()
        raise Failure(f"{command[0]} did not report a display")
    return server, ":" + number


def start_x_server():
    return start_display(["Xvfb", "-screen", "0", "1280x1024x24"])


def find_window(title, env):
    return run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], env,
               check=False).split()


def find_window_named(title, env):
    """As find_window, for a title beyond ASCII, which xdotool's own name match misses."""
    return [window for window in find_window(".*", env)
            if run(["xdotool", "getwindowname", window], env, check=False).rstrip("\n") == title]


def click(window, point, env):
    run(["xdotool", "mousemove", "--window", window, str(point[0]), str(point[1]), "click", "1"],
        env)


def choose_in_dialog(window, path, env):
    """Opens the dialog with the load button, types path over its name field and presses Enter,
    as a user does; a second Enter when the completer's popup took the first."""
    click(window, OPEN_CENTRE, env)
    dialog = wait_for(lambda: find_window(DIALOG_TITLE, env), "the open dialog")[0]
    run(["xdotool", "windowactivate", "--sync", dialog], env)
    run(["xdotool", "key", "--clearmodifiers", "ctrl+a"], env)
    run(["xdotool", "type", "--delay", "5", path], env)
    for _attempt in range(3):
        run(["xdotool", "key", "Return"], env)
        try:
            wait_for(lambda: not find_window(DIALOG_TITLE, env), "the dialog to close", 2)
            return
        except Failure:
            pass
    raise Failure("the open dialog did not take the typed path")


class WindowSession:
    """The real program on an X server of its own with a window manager: env is the environment
    the X tools need, program the process, window the id of its main window. The program runs
    with no locale set unless lang names one, so Qt's dialogs speak English, and unscaled unless
    scale gives a factor. environment changes the program's own environment: a name given None
    is removed. start_server starts the X server and returns it with its display name."""

    def __init__(self, pyrelux, prefix="pyrelux-e2e-", lang=None, scale=None, environment=None,
                 start_server=start_x_server):
        self.pyrelux = pyrelux
        self.start_server = start_server
        self.prefix = prefix
        self.lang = lang
        self.scale = scale
        self.environment = environment or {}
        self.server = self.manager = self.program = self.errors = None
        self.runtime = self.env = self.window = None

    def __enter__(self):
        self.server, display = self.start_server()
        self.runtime = tempfile.mkdtemp(prefix=self.prefix)
        os.chmod(self.runtime, 0o700)
        # A settings folder of its own, so a test can see that the program writes none.
        self.config = os.path.join(self.runtime, "config")
        os.mkdir(self.config)
        self.env = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=self.runtime,
                        XDG_CONFIG_HOME=self.config)
        for name in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "QT_SCALE_FACTOR",
                     "LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES"):
            self.env.pop(name, None)
        if self.lang:
            self.env["LANG"] = self.lang
        if self.scale:
            self.env["QT_SCALE_FACTOR"] = str(self.scale)
        try:
            self.manager = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in run(
                ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], self.env, check=False),
                "the window manager")
            # A file, not a pipe: a long run must never block on a full pipe.
            self.errors = open(os.path.join(self.runtime, "stderr.txt"), "w+")
            environment = dict(self.env)
            for name, value in self.environment.items():
                if value is None:
                    environment.pop(name, None)
                else:
                    environment[name] = value
            self.program = subprocess.Popen([self.pyrelux], env=environment,
                                            stdout=subprocess.DEVNULL, stderr=self.errors)
            self.window = wait_for(lambda: find_window(TITLE, self.env), "the main window")[0]
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def close(self):
        """Closes the window as a user does (alt+F4, which the window manager turns into
        WM_DELETE_WINDOW) and returns the exit code."""
        # The first keys sent to a new X server are now and then lost: alt+F4 again if so.
        for attempt in range(3):
            run(["xdotool", "windowactivate", "--sync", self.window, "key", "--clearmodifiers",
                 "alt+F4"], self.env, check=attempt == 0)
            try:
                code = self.program.wait(timeout=5)
                break
            except subprocess.TimeoutExpired:
                pass
        else:
            raise Failure("the program did not end after its window was closed")
        if code != 0:
            self.errors.seek(0)
            raise Failure(f"exit code {code}; stderr: {self.errors.read().strip()}")
        return code

    def __exit__(self, *_exception):
        for process in (self.program, self.manager, self.server):
            if process is not None and process.poll() is None:
                process.kill()
                process.wait()
        if self.errors is not None:
            self.errors.close()
        if self.runtime is not None:
            shutil.rmtree(self.runtime, ignore_errors=True)


def dismiss_box(env):
    """Waits for the error box, presses its OK button with Enter and waits for it to go."""
    box = wait_for(lambda: find_window(BOX_TITLE, env), "the error box")[0]
    run(["xdotool", "windowactivate", "--sync", box, "key", "Return"], env)
    wait_for(lambda: not find_window(BOX_TITLE, env), "the error box to close")


def cancel_dialog(window, env):
    """Opens the dialog with the load button and closes it with Escape."""
    click(window, OPEN_CENTRE, env)
    dialog = wait_for(lambda: find_window(DIALOG_TITLE, env), "the open dialog")[0]
    run(["xdotool", "windowactivate", "--sync", dialog, "key", "Escape"], env)
    wait_for(lambda: not find_window(DIALOG_TITLE, env), "the dialog to close")


def resident_kb(pid):
    """The resident memory of a process in kB (VmRSS)."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise Failure("the program has no resident size")


def run_checks(tools, checks):
    """Runs checks and returns the exit status: SKIP when one of the tools is not installed, 1
    with the message of a failure, 0 when all passed."""
    missing = [tool for tool in tools if shutil.which(tool) is None]
    if missing:
        print(f"skipped: {', '.join(missing)} not installed (scripts/install-deps)")
        return SKIP
    try:
        checks()
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    print("ok")
    return 0
