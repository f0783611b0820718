# Presses a button of one application as a screen reader does (its AT-SPI action), then prints what
# the reader finds in the windows it learns of through their events (a popup window is no child of
# the application's tree): for the first event from each window, one "role|name" line per element.
# The button is the first "push button" whose name is BUTTON, or whose name starts with BUTTON when
# it ends with "*". Prints "pressed" once it pressed; ends when each NEEDLE has been part of a line
# (or after 10 s, failing).
# Usage: atspi-press.py APPLICATION-NAME BUTTON NEEDLE...
import sys

import pyatspi
from gi.repository import GLib

application, button, needles = sys.argv[1], sys.argv[2], set(sys.argv[3:])
seen = []


def walk(node, depth, out):
    if node is None or depth > 60:
        return
    out.append("%s|%s" % (node.getRoleName(), node.name))
    for i in range(node.childCount):
        walk(node.getChildAtIndex(i), depth + 1, out)


def matches(node):
    if node.getRoleName() != "push button":
        return False
    if button.endswith("*"):
        return node.name.startswith(button[:-1])
    return node.name == button


def find(node, depth=0):
    if node is None or depth > 60:
        return None
    if matches(node):
        return node
    for i in range(node.childCount):
        found = find(node.getChildAtIndex(i), depth + 1)
        if found is not None:
            return found
    return None


def on_event(event):
    try:
        source = event.source
        owner = source.getApplication()
        if owner is None or owner.name != application:
            return
        window = source
        while window.parent is not None and window.parent.getRole() != pyatspi.ROLE_APPLICATION:
            window = window.parent
        if any(window == known for known in seen):
            return
        seen.append(window)
        lines = []
        walk(window, 0, lines)
    except Exception:
        return  # the element went while it was asked
    for line in lines:
        print(line, flush=True)
        for needle in [n for n in needles if n in line]:
            needles.discard(needle)
    if not needles:
        pyatspi.Registry.stop()


def press():
    target = None
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == application:
            target = find(app)
    if target is None:
        print("no button " + button, flush=True)
        pyatspi.Registry.stop()
        return False
    action = target.queryAction()
    action.doAction(0)
    print("pressed|" + target.name, flush=True)
    return False


for kind in ("object:property-change:accessible-name", "object:children-changed", "object:state-changed", "focus:",
             "window:"):
    pyatspi.Registry.registerEventListener(on_event, kind)
GLib.idle_add(press)
GLib.timeout_add(10000, pyatspi.Registry.stop)
pyatspi.Registry.start()
sys.exit(0 if not needles else 1)
