# Drives one application as a screen reader would, for the desktop benchmark. Prints "listening"
# once it can see the desktop's applications, then "seen" as soon as an element of the application
# named APPLICATION bears the name MARKER (looked for at each event and every 5 ms), or "missing"
# when none does within a minute.
# Then, for each "settings" line read on standard input: presses the push button "Settings", each
# page of the settings window's sidebar in turn but the one it opened on (waiting until the window
# shows it), closes the window as a window manager does (WM_DELETE_WINDOW) and prints "closed" with
# the number of pages.
# Usage: atspi-driver.py APPLICATION MARKER
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

application, marker = sys.argv[1], sys.argv[2]
here = sys.path[0]


def app_node():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == application:
            return app
    return None


def lines(node, depth=0, out=None):
    out = [] if out is None else out
    if node is None or depth > 60:
        return out
    try:
        out.append((node.getRoleName(), node.name, node))
        for i in range(node.childCount):
            lines(node.getChildAtIndex(i), depth + 1, out)
    except Exception:
        pass
    return out


def shallow(node, depth):
    # The ready markers stand near the top of their windows: a walk three deep is quick enough to
    # repeat every few milliseconds while the application starts.
    if node is None:
        return False
    try:
        if node.name == marker:
            return True
        return depth < 3 and any(shallow(node.getChildAtIndex(i), depth + 1) for i in range(node.childCount))
    except Exception:
        return False


def has_marker():
    return shallow(app_node(), 0)


def wait_for_marker():
    # A screen reader's calls run the event loop while they wait, so checks nest: "seen" is printed
    # by the check that finds the marker, and the checks still under way or queued end at once.
    found = [False]

    def check(*_):
        if found[0]:
            return False
        # An outer check may end its walk after a nested one found the marker.
        if has_marker() and not found[0]:
            found[0] = True
            print("seen", flush=True)
            pyatspi.Registry.stop()
        return True

    for kind in ("object:children-changed", "object:property-change:accessible-name", "window:"):
        pyatspi.Registry.registerEventListener(check, kind)
    GLib.timeout_add(5, check)
    GLib.timeout_add(60000, pyatspi.Registry.stop)
    pyatspi.Registry.start()
    if not found[0]:
        print("missing", flush=True)


def press(name):
    for _ in range(200):
        for role, label, node in lines(app_node()):
            if role == "push button" and label == name:
                node.queryAction().doAction(0)
                return True
        time.sleep(0.05)
    return False


def settings_window():
    for role, label, node in lines(app_node()):
        if role == "frame" and label == "Settings":
            return node
    return None


def sidebar(window):
    # The sidebar's buttons come first in the window, after its menu bar (whose menus are buttons
    # too) and unnamed panels.
    pages = []
    found = lines(window)[1:]
    i = 0
    while i < len(found):
        role, label, node = found[i]
        if role == "panel" and label == "Menu Bar":
            i += len(lines(node))
            continue
        if role == "push button":
            pages.append(label)
        elif not (role == "panel" and label == ""):
            break
        i += 1
    return pages


def text_of(window):
    return [(role, label) for role, label, _ in lines(window)]


def until(condition, limit=20.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    return None


shown_at_opening = [None]  # the page the window opens on: the first, then the one last shown


def visit_settings():
    press("Settings")
    window = until(settings_window)
    pages = sidebar(window) if window else []
    opened_on = shown_at_opening[0] if shown_at_opening[0] in pages else (pages[0] if pages else None)
    for page in pages:
        if page == opened_on:
            continue
        before = text_of(settings_window())
        press(page)
        until(lambda: text_of(settings_window()) != before)
        shown_at_opening[0] = page
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Settings$"], capture_output=True,
                         text=True).stdout.split()
    for window_id in ids:
        subprocess.run([sys.executable, here + "/../../Tests/KivoDesktopShellTests/close-window.py", window_id])
    until(lambda: settings_window() is None)
    return len(pages)


print("listening", flush=True)
wait_for_marker()
for line in sys.stdin:
    if line.strip() == "settings":
        print("closed %d" % visit_settings(), flush=True)
