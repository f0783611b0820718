# Prints the events one application sends a screen reader through AT-SPI, one "event|role|name"
# line each (a caret move adds "|" and its offset, a text change "|" and the text). Prints "listening" once it listens; ends when each NEEDLE has been part of a line (or
# after 8 s, failing). Usage: atspi-events.py APPLICATION-NAME NEEDLE...
import sys

import pyatspi
from gi.repository import GLib

application, needles = sys.argv[1], set(sys.argv[2:])


def on_event(event):
    try:
        source = event.source
        owner = source.getApplication()
        if owner is None or owner.name != application:
            return
        line = "%s|%s|%s" % (event.type, source.getRoleName(), source.name)
        if event.type.startswith("object:text-caret-moved"):
            line += "|%d" % event.detail1
        elif event.type.startswith("object:text-changed"):
            line += "|%s" % event.any_data
    except Exception:
        return  # the element went while it was asked
    print(line, flush=True)
    for needle in [n for n in needles if n in line]:
        needles.discard(needle)
    if not needles:
        pyatspi.Registry.stop()


for kind in ("object:property-change:accessible-name", "object:property-change:accessible-value", "object:children-changed",
             "object:state-changed", "focus:", "object:text-caret-moved", "object:text-changed"):
    pyatspi.Registry.registerEventListener(on_event, kind)
print("listening", flush=True)
GLib.timeout_add(8000, pyatspi.Registry.stop)
pyatspi.Registry.start()
sys.exit(0 if not needles else 1)
