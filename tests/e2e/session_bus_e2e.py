#!/usr/bin/env python3
"""End-to-end test of the window and the session bus: the real pyrelux on an X server of its own,
with a fresh HOME and XDG_RUNTIME_DIR, once without any session bus (no address, or an empty one)
and once with a bus of the test's own (named by DBUS_SESSION_BUS_ADDRESS, or the user's bus at
$XDG_RUNTIME_DIR/bus). Without a bus the program must start none: no file in HOME or the runtime
folder, and no process of its making left once it has exited with 0. With a bus it must use it,
as Qt's accessibility does."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))

import xsession  # noqa: E402

SKIP = 77

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def start_bus(folder, socket):
    """A session bus of the test's own, listening on socket, with no services to start."""
    config = os.path.join(folder, "session.conf")
    with open(config, "w") as out:
        out.write(BUS_CONFIG.format(socket=socket))
    daemon = subprocess.Popen(["dbus-daemon", "--config-file", config, "--nofork",
                               "--print-address=1"], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
    address = daemon.stdout.readline().strip()
    if not address:
        daemon.kill()
        raise xsession.Failure("the test's dbus-daemon reported no address")
    return daemon, address


def bus_client_pids(address):
    """The process ids of the bus's clients."""
    def ask(method, *arguments):
        return subprocess.run(["dbus-send", f"--bus={address}", "--print-reply",
                               "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                               f"org.freedesktop.DBus.{method}", *arguments],
                              capture_output=True, text=True, timeout=10).stdout
    pids = set()
    for word in ask("ListNames").split():
        name = word.strip('"')
        if name.startswith(":"):
            reply = ask("GetConnectionUnixProcessID", f"string:{name}").split()
            if "uint32" in reply:
                pids.add(int(reply[reply.index("uint32") + 1]))
    return pids


def marked_processes(mark):
    """Processes whose environment holds the mark: those the program, or anything it started,
    runs as. Processes of other users cannot be read and cannot be ours."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as environ:
                marked = mark.encode() in environ.read().split(b"\0")
            with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                command = cmdline.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:
            continue
        if marked:
            found[int(entry)] = command
    return found


def tree(folder):
    return sorted(os.path.relpath(os.path.join(parent, name), folder)
                  for parent, folders, names in os.walk(folder) for name in folders + names)


def check_case(pyrelux, bus):
    """bus: None (no address), "" (an empty one), "address" (a bus named by it) or "runtime"
    (a bus at $XDG_RUNTIME_DIR/bus and no address)."""
    root = tempfile.mkdtemp(prefix="pyrelux-bus-e2e-")
    daemon = None
    mark_name, mark_value = "PYRELUX_BUS_E2E", uuid.uuid4().hex
    left = {}
    try:
        home, runtime = os.path.join(root, "home"), os.path.join(root, "runtime")
        os.mkdir(home)
        os.mkdir(runtime, 0o700)
        environment = {"HOME": home, "XDG_RUNTIME_DIR": runtime, "DBUS_SESSION_BUS_ADDRESS": bus,
                       mark_name: mark_value}
        if bus == "address":
            os.mkdir(os.path.join(root, "bus"))
            daemon, environment["DBUS_SESSION_BUS_ADDRESS"] = start_bus(
                root, os.path.join(root, "bus", "socket"))
        elif bus == "runtime":
            daemon, address = start_bus(root, os.path.join(runtime, "bus"))
            environment["DBUS_SESSION_BUS_ADDRESS"] = None
        before = {folder: tree(folder) for folder in (home, runtime)}
        with xsession.WindowSession(pyrelux, prefix="pyrelux-bus-e2e-",
                               environment=environment) as session:
            if daemon is not None:
                address = environment["DBUS_SESSION_BUS_ADDRESS"] or address
                xsession.wait_for(lambda: session.program.pid in bus_client_pids(address),
                             "the program on the session bus")
            session.close()
            left = {pid: command for pid, command in marked_processes(f"{mark_name}={mark_value}").items()
                    if pid != session.manager.pid}
        if left:
            raise xsession.Failure(f"processes left behind: {sorted(left.values())}")
        for folder, listed in before.items():
            made = sorted(set(tree(folder)) - set(listed))
            if made:
                raise xsession.Failure(f"files made in {os.path.basename(folder)}: {made}")
    finally:
        for pid in left:
            try:
                os.kill(pid, 9)
            except OSError:
                pass
        if daemon is not None:
            daemon.kill()
            daemon.wait()
        shutil.rmtree(root, ignore_errors=True)


CASES = [
    ("no bus", None),
    ("an empty address", ""),
    ("a bus named by its address", "address"),
    ("the user's bus in the runtime folder", "runtime"),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--pyrelux", required=True)
    arguments = parser.parse_args()
    missing = [tool for tool in ("Xvfb", "openbox", "xdotool", "xprop", "dbus-daemon",
                                 "dbus-send") if shutil.which(tool) is None]
    if missing:
        print(f"skipped: {', '.join(missing)} not installed (scripts/install-deps)")
        return SKIP
    failures = []
    for name, bus in CASES:
        try:
            check_case(arguments.pyrelux, bus)
        except xsession.Failure as failure:
            failures.append(f"{name}: {failure}")
    for failure in failures:
        print(f"FAIL: {failure}", file=sys.stderr)
    if failures:
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
