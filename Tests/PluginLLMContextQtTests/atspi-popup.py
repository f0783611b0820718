# Prints what a screen reader finds in the windows of one application that it learns of through
# their events (a popup window is no child of the application's tree): for the first event from
# each window, one "role|name" line per element of that window's tree. Prints "listening" once it
# listens; ends when each NEEDLE has been part of a line (or after 8 s, failing).
# Usage: atspi-popup.py APPLICATION-NAME NEEDLE...
import sys

import pyatspi
from gi.repository import GLib

application, needles = sys.argv[1], set(sys.argv[2:])
seen = []


def walk(node, depth, out):
    if node is None or depth > 60:
        return
    out.append("%s|%s" % (node.getRoleName(), node.name))
    for i in range(node.childCount):
        walk(node.getChildAtIndex(i), depth + 1, out)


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


for kind in ("object:property-change:accessible-name", "object:children-changed", "object:state-changed", "focus:",
             "window:"):
    pyatspi.Registry.registerEventListener(on_event, kind)
print("listening", flush=True)
GLib.timeout_add(8000, pyatspi.Registry.stop)
pyatspi.Registry.start()
sys.exit(0 if not needles else 1)
