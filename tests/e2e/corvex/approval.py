#!/usr/bin/python3
"""The administrator's approval dialog as the person at the display meets it, over AT-SPI:

    approval.py texts           waits until the dialog shows, prints its title and texts, one a line
    approval.py press BUTTON    waits until the dialog shows and presses BUTTON with a real pointer click
                                (XTest through xdotool) at the place AT-SPI gives for it

The dialog is the window that has the push buttons "Allow" and "Deny". Each waits ten seconds at most
and exits 1, saying why, when the dialog did not show.
"""

import subprocess
import sys
import time

import pyatspi

LIMIT = 10.0
POLL = 0.05


def walk(node, visit):
    visit(node)
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is not None:
            walk(child, visit)


def dialog():
    """The dialog's window and its nodes by role and name, or nothing while it does not show."""
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        application = desktop.getChildAtIndex(index)
        nodes = []
        try:
            walk(application, lambda node: nodes.append((node.getRoleName(), node.name or "", node)))
        except Exception:
            continue  # an application that has gone meanwhile
        buttons = {name for role, name, _ in nodes if role == "push button"}
        if {"Allow", "Deny"} <= buttons:
            return nodes
    return None


def wait_for_dialog():
    deadline = time.monotonic() + LIMIT
    while time.monotonic() < deadline:
        nodes = dialog()
        if nodes:
            return nodes
        time.sleep(POLL)
    sys.exit("approval.py: no approval dialog showed within %d seconds" % LIMIT)


def texts(nodes):
    for role, name, _ in nodes:
        if role in ("frame", "dialog", "label") and name:
            print(name)


def press(nodes, button):
    found = [node for role, name, node in nodes if role == "push button" and name == button]
    if not found:
        sys.exit("approval.py: the dialog has no button %s" % button)
    x, y, width, height = found[0].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", "--sync", str(x + width // 2), str(y + height // 2), "click", "1"],
                   check=True)


def main(arguments):
    if arguments == ["texts"]:
        texts(wait_for_dialog())
    elif len(arguments) == 2 and arguments[0] == "press":
        press(wait_for_dialog(), arguments[1])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
