#!/usr/bin/env python3
"""Reads the window as a screen reader does, over the desktop's accessibility
bus: the table's size, headers and COM1's row, then presses Find through the
button's own action and reads the statuses it writes.

Run inside a display and a D-Bus session of its own:
    xvfb-run -a dbus-run-session -- atspi_test.py <window program>
"""
import os
import signal
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

PATIENCE_S = 30  # how long a step may take before the test gives up on it


def wait_for(what, probe, seen_then=None):
    """Returns probe()'s first true answer; fails, saying what it waited for
    and what it last saw (or what seen_then() tells), when none comes in
    time."""
    deadline = time.monotonic() + PATIENCE_S
    seen = None
    while time.monotonic() < deadline:
        try:
            seen = probe()
        except Exception as error:  # the tree may be half built yet
            seen = error
        if seen and not isinstance(seen, Exception):
            return seen
        GLib.MainContext.default().iteration(False)
        time.sleep(0.05)
    if seen_then is not None:
        seen = seen_then()
    raise AssertionError(f"waited for {what}; saw {seen!r}")


def expect(failures, what, seen, wanted):
    if seen != wanted:
        failures.append(f"{what}: wanted {wanted!r}, saw {seen!r}")


def find(root, role, name=None):
    return pyatspi.findDescendant(
        root, lambda node: node is not None and node.getRole() == role and
        (name is None or node.name == name))


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is not None and app.name == "quillmere":
            return app
    return None


# The names the bus told of as they changed, with the role of what changed.
heard = []


def hear(event):
    source = event.source
    heard.append((source.name, source.getRole()) if source is not None else None)


def main():
    pyatspi.Registry.registerEventListener(hear, "object:property-change:accessible-name")
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    window = subprocess.Popen([sys.argv[1]], env=env)
    failures = []
    try:
        app = wait_for("the program on the accessibility bus", application)
        table = wait_for("the grid as a table", lambda: find(app, pyatspi.ROLE_TABLE))
        expect(failures, "the table's name", table.name, "Serial ports")
        cells = table.queryTable()
        expect(failures, "rows", cells.nRows, 255)
        expect(failures, "columns", cells.nColumns, 3)
        headers = ["COM Port", "Physical Location", "In Use"]
        for column, header in enumerate(headers):
            head = cells.getColumnHeader(column)
            expect(failures, f"column {column}'s header",
                   head.name if head is not None else None, header)
            expect(failures, f"column {column}'s description",
                   cells.getColumnDescription(column), header)
        row = [cells.getAccessibleAt(0, column).name for column in range(3)]
        expect(failures, "COM1's row", row, ["COM1", "\\Device\\Serial0", ""])
        location = cells.getAccessibleAt(0, 1)
        expect(failures, "COM1's location's role", location.getRole(),
               pyatspi.ROLE_TABLE_CELL)
        if not location.description:
            failures.append("COM1's location has no description: its tip is lost")
        expect(failures, "COM3's port", cells.getAccessibleAt(2, 0).name, "COM3")

        label = find(app, pyatspi.ROLE_LABEL)
        expect(failures, "the count label", label.name if label else None, "2 COM Ports")
        find_button = wait_for("Find", lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Find"))
        actions = find_button.queryAction()
        names = [actions.getName(index).lower() for index in range(actions.nActions)]
        press = next((index for index, name in enumerate(names)
                      if name in ("press", "click")), None)
        if press is None:
            raise AssertionError(f"Find has no press action, only {names}")
        actions.doAction(press)
        wait_for("COM1's status 'is free'",
                 lambda: cells.getAccessibleAt(0, 2).name == "is free",
                 lambda: cells.getAccessibleAt(0, 2).name)
        wait_for("COM3's status 'in used'",
                 lambda: cells.getAccessibleAt(2, 2).name == "in used",
                 lambda: cells.getAccessibleAt(2, 2).name)
        expect(failures, "COM2's status", cells.getAccessibleAt(1, 2).name, "")
        for status in ("is free", "in used"):
            wait_for(f"the bus to tell of the status {status!r}",
                     lambda: (status, pyatspi.ROLE_TABLE_CELL) in heard, lambda: heard)
        notice = wait_for("the notice", lambda: find(app, pyatspi.ROLE_LABEL, "Completed!!"))
        if notice is None:
            failures.append("no Completed!! notice")
    finally:
        window.send_signal(signal.SIGTERM)
        window.wait()
    for failure in failures:
        print("FAILED:", failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
