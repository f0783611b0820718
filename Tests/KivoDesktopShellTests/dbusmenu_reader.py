# What the stand-in desktop services share: reading a com.canonical.dbusmenu menu and clicking one
# of its entries.
from gi.repository import GLib


def entries(connection, service, path):
    """The (identifier, label) pairs of every labelled entry of the menu at `path`, in menu order."""
    reply = connection.call_sync(service, path, "com.canonical.dbusmenu", "GetLayout",
                                 GLib.Variant("(iias)", (0, -1, ["label"])), None, 0, 5000, None)
    _, layout = reply.unpack()
    out = []

    def walk(node):
        identifier, properties, children = node
        if "label" in properties:
            out.append((identifier, properties["label"]))
        for child in children:
            walk(child)

    walk(layout)
    return out


def read_and_click(connection, service, path, wait_for, click, attempts):
    """Reads the menu (every 100 ms, up to `attempts` times) until it has entries and, with
    `wait_for`, an entry of that label; prints one "item|<label>" line per entry; then, with
    `click`, clicks the first entry of that label (Event "clicked") and prints "clicked"."""
    found = []
    for _ in range(attempts):
        found = entries(connection, service, path)
        if found and (wait_for is None or any(label == wait_for for _, label in found)):
            break
        GLib.usleep(100000)
    for _, label in found:
        print("item|" + label, flush=True)
    for identifier, label in found:
        if label == click:
            connection.call_sync(service, path, "com.canonical.dbusmenu", "Event",
                                 GLib.Variant("(isvu)", (identifier, "clicked", GLib.Variant("i", 0), 0)),
                                 None, 0, 5000, None)
            print("clicked", flush=True)
            break
