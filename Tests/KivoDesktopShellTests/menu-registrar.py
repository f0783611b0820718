# A stand-in application-menu registrar on the session bus: it takes the registrar's name and, when
# a window registers its menu, prints "window <id>", reads the menu (com.canonical.dbusmenu
# GetLayout) until the label given with "--wait-for" is in it (up to 30 s), prints one
# "item|<label>" line per entry, then clicks the entry labelled as "--click" says (Event
# "clicked"), prints "clicked" and exits; with "--windows N", once N windows have registered.
# Prints "ready" once it owns the name. Usage: menu-registrar.py --wait-for LABEL --click LABEL
# [--windows N] (bounded by the caller).
import sys

from gi.repository import Gio, GLib

sys.dont_write_bytecode = True  # no cache beside the sources
from dbusmenu_reader import read_and_click  # noqa: E402

REGISTRAR = """
<node>
  <interface name="com.canonical.AppMenu.Registrar">
    <method name="RegisterWindow"><arg type="u" direction="in"/><arg type="o" direction="in"/></method>
    <method name="UnregisterWindow"><arg type="u" direction="in"/></method>
    <method name="GetMenuForWindow"><arg type="u" direction="in"/><arg type="s" direction="out"/><arg type="o" direction="out"/></method>
  </interface>
</node>
"""

loop = GLib.MainLoop()
wait_for = sys.argv[sys.argv.index("--wait-for") + 1]
click = sys.argv[sys.argv.index("--click") + 1]
expected = int(sys.argv[sys.argv.index("--windows") + 1]) if "--windows" in sys.argv else 1
windows = []
clicked = []


def read_menu(connection, service, path):
    read_and_click(connection, service, path, wait_for, click, 300)
    clicked.append(True)
    if len(windows) >= expected:
        loop.quit()


def on_call(connection, sender, path, interface, method, parameters, invocation):
    if method == "RegisterWindow":
        window, menu_path = parameters.unpack()
        windows.append(window)
        print("window %d" % window, flush=True)
        invocation.return_value(None)
        if len(windows) == 1:
            GLib.idle_add(lambda: read_menu(connection, sender, menu_path) and False)
        elif clicked and len(windows) >= expected:
            loop.quit()
    else:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


def on_bus(connection, name):
    info = Gio.DBusNodeInfo.new_for_xml(REGISTRAR).interfaces[0]
    connection.register_object("/com/canonical/AppMenu/Registrar", info, on_call, None, None)


Gio.bus_own_name(Gio.BusType.SESSION, "com.canonical.AppMenu.Registrar", Gio.BusNameOwnerFlags.NONE, on_bus,
                 lambda *_: print("ready", flush=True), lambda *_: (print("name lost", flush=True), loop.quit()))
loop.run()
sys.exit(0 if windows else 1)
