# Prints the accessibility tree of one application as a screen reader sees it through AT-SPI:
# one "role|name" line per element, a "reads|name|text" line for each with a Text interface, a
# "value|name|number" line for each with a Value interface, "checked|name" for a checked one and
# "selected|name" for a selected one.
# Usage: atspi-tree.py APPLICATION-NAME
import sys
import time

import pyatspi


def walk(node, depth, out):
    if node is None or depth > 60:
        return
    out.append("%s|%s" % (node.getRoleName(), node.name))
    try:
        text = node.queryText()
    except NotImplementedError:
        text = None
    if text is not None:
        out.append("reads|%s|%s" % (node.name, text.getText(0, -1)))
    try:
        value = node.queryValue()
    except NotImplementedError:
        value = None
    if value is not None:
        out.append("value|%s|%g" % (node.name, value.currentValue))
    if node.getState().contains(pyatspi.STATE_CHECKED):
        out.append("checked|%s" % node.name)
    if node.getState().contains(pyatspi.STATE_SELECTED):
        out.append("selected|%s" % node.name)
    for i in range(node.childCount):
        walk(node.getChildAtIndex(i), depth + 1, out)


# The application registers itself shortly after it starts: look again until it is there (the
# test that runs this bounds the wait).
lines = []
while not lines:
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == sys.argv[1]:
            walk(app, 0, lines)
    if not lines:
        time.sleep(0.1)
print("\n".join(lines))
sys.exit(0 if lines else 1)
