# Walks one window of an application by the keyboard alone, as a keyboard user does, and checks the
# walk against what a screen reader sees. The keys go (xdotool) to the X window given, focused first.
#
# The walk presses Tab until the focus comes round to where it started, printing "stop|role|name"
# for each control focused, then "missed|role|name" for each enabled control of the window that a
# screen reader can focus (AT-SPI's focusable state) but Tab never reached. A Tab that leaves the
# focus where it was is printed "kept|role|name"; with "--leave KEY" the walk then presses KEY to
# go on, and without it (or when KEY does not move the focus either: "stuck|role|name") it ends.
# With "--to ROLE|NAME" Tab is pressed only until that control has the focus ("at|ROLE|NAME").
# With PAGE names the window's pages are walked one after the other: Tab to the button named PAGE,
# Space, wait until the button reads as selected ("page|PAGE"), then the walk.
# Prints "done" at the end and ends with 0; a page or control it cannot reach ends it with 1
# ("lost|...").
# Usage: atspi-tab-walk.py APPLICATION-NAME WINDOW-TITLE X-WINDOW-ID [--leave KEY] [--to ROLE|NAME | PAGE...]
import subprocess
import sys

import pyatspi
from gi.repository import GLib

arguments = sys.argv[1:]
application, title, xid = arguments[:3]
options = arguments[3:]
leave_key = None
target = None
if "--leave" in options:
    at = options.index("--leave")
    leave_key = options[at + 1]
    del options[at:at + 2]
if "--to" in options:
    at = options.index("--to")
    target = options[at + 1]
    del options[at:at + 2]
pages = options
# Guards, not timings: how long one key may take to move the focus on a loaded machine, and how
# many stops a window may have.
key_guard_ms = 4000
most_stops = 400

focused = None  # (identity, "role|name") of the element that last gained the focus
waiting = None  # what the walk does next, told whether the key timed out without moving the focus
guard = None
exit_code = 1


def frame():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == application:
            for i in range(app.childCount):
                window = app.getChildAtIndex(i)
                if window is not None and window.name == title:
                    return window
    return None


def identity(node):
    path = []
    while node is not None and node.getRole() != pyatspi.ROLE_APPLICATION:
        path.append(node.getIndexInParent())
        node = node.parent
    return tuple(reversed(path))


def describe(node):
    return "%s|%s" % (node.getRoleName(), node.name)


def controls(node, out, depth=0):
    if node is None or depth > 60:
        return
    states = node.getState()
    if states.contains(pyatspi.STATE_FOCUSABLE) and states.contains(pyatspi.STATE_ENABLED):
        out.append((identity(node), describe(node)))
    for i in range(node.childCount):
        controls(node.getChildAtIndex(i), out, depth + 1)


def find_focused(node, depth=0):
    if node is None or depth > 60:
        return None
    if node.getState().contains(pyatspi.STATE_FOCUSED):
        return node
    for i in range(node.childCount):
        found = find_focused(node.getChildAtIndex(i), depth + 1)
        if found is not None:
            return found
    return None


def find_selected(node, name, depth=0):
    if node is None or depth > 60:
        return False
    # Read afresh: Qt's bridge sends no event when an element's selection changes, so the library's
    # copy of its states may be old.
    node.clear_cache()
    if node.name == name and node.getState().contains(pyatspi.STATE_SELECTED):
        return True
    return any(find_selected(node.getChildAtIndex(i), name, depth + 1) for i in range(node.childCount))


def finish(code):
    global exit_code
    print("done" if code == 0 else "lost", flush=True)
    exit_code = code
    pyatspi.Registry.stop()


def press(key, then):
    global waiting, guard
    waiting = then
    subprocess.run(["xdotool", "key", key], check=False)
    guard = GLib.timeout_add(key_guard_ms, lambda: advance(True))


def advance(timed_out):
    global waiting, guard
    if guard is not None and not timed_out:
        GLib.source_remove(guard)
    guard = None
    then, waiting = waiting, None
    if then is not None:
        GLib.idle_add(lambda: then(timed_out) and False)
    return False


def on_state(event):
    global focused
    try:
        if event.type != "object:state-changed:focused" or not event.detail1:
            return
        source = event.source
        owner = source.getApplication()
        if owner is None or owner.name != application:
            return
        focused = (identity(source), describe(source))
    except Exception:
        return  # the element went while it was asked
    if waiting is not None:
        advance(False)


def walk_window(done):
    stops = []
    left = [False]

    def step(timed_out):
        if timed_out:
            here = focused[1] if focused is not None else "|"
            if leave_key is not None and not left[0]:
                left[0] = True
                print("kept|" + here, flush=True)
                return press(leave_key, step)
            print(("stuck|" if left[0] else "kept|") + here, flush=True)
            return report()
        left[0] = False
        if stops and focused[0] == stops[0][0]:
            return report()
        if not stops or focused[0] != stops[-1][0]:
            stops.append(focused)
            print("stop|" + focused[1], flush=True)
        if len(stops) > most_stops:
            return report()
        press("Tab", step)

    def report():
        reached = {stop[0] for stop in stops}
        found = []
        controls(frame(), found)
        for key, text in found:
            if key not in reached:
                print("missed|" + text, flush=True)
        done()

    if focused is not None:
        stops.append(focused)
        print("stop|" + focused[1], flush=True)
    press("Tab", step)


def tab_to(wanted, then):
    presses = [0]

    def step(timed_out):
        if focused is not None and focused[1] == wanted:
            return then()
        presses[0] += 1
        if timed_out or presses[0] > most_stops:
            print("lost|no Tab stop is " + wanted, flush=True)
            return finish(1)
        press("Tab", step)

    step(False)


def select(page, done):
    tries = [0]

    def chosen():
        if find_selected(frame(), page):
            print("page|" + page, flush=True)
            return done()
        tries[0] += 1
        if tries[0] > 20:
            print("lost|the button " + page + " does not read as selected", flush=True)
            return finish(1)
        GLib.timeout_add(250, lambda: chosen() and False)

    def choose():
        subprocess.run(["xdotool", "key", "space"], check=False)
        chosen()

    tab_to("push button|" + page, choose)


def next_page():
    if not pages:
        return finish(0)
    select(pages.pop(0), lambda: walk_window(next_page))


def start():
    global focused
    subprocess.run(["xdotool", "windowfocus", "--sync", xid], check=False)
    # Where the focus is before the first key (a walk goes round to it).
    node = find_focused(frame())
    if node is not None:
        focused = (identity(node), describe(node))
    if target is not None:
        tab_to(target, lambda: (print("at|" + target, flush=True), finish(0)))
    elif pages:
        next_page()
    else:
        walk_window(lambda: finish(0))
    return False


# Every state change, though only the focus is looked at: the reader's library keeps the states it
# has read up to date only through the events the reader listens for.
pyatspi.Registry.registerEventListener(on_state, "object:state-changed")
GLib.idle_add(start)
pyatspi.Registry.start()
sys.exit(exit_code)
