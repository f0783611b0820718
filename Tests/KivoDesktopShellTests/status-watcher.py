# A stand-in StatusNotifierWatcher on the session bus: it takes the watcher's name, reports a
# host, and when an item registers prints "registered" and then the labels of the item's menu
# (read through com.canonical.dbusmenu), one "item|<label>" line each, or "no menu" for an item
# without one, and exits. With
# "--wait-for LABEL" it reads the menu again until LABEL is among them (up to 30 s); with
# "--click LABEL" it then clicks the menu's entry of that label (Event "clicked") and prints
# "clicked"; with "--activate" it then activates the item (org.kde.StatusNotifierItem.Activate)
# and prints "activated".
# Prints "ready" once it owns the name.
# Usage: status-watcher.py [--wait-for LABEL] [--click LABEL] [--activate] (bounded by the caller).
import sys

from gi.repository import Gio, GLib

sys.dont_write_bytecode = True  # no cache beside the sources
from dbusmenu_reader import read_and_click  # noqa: E402

WATCHER = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>
"""

loop = GLib.MainLoop()
items = []
wait_for = sys.argv[sys.argv.index("--wait-for") + 1] if "--wait-for" in sys.argv else None
click = sys.argv[sys.argv.index("--click") + 1] if "--click" in sys.argv else None
activate = "--activate" in sys.argv


def read_item(connection, sender, argument):
    service, path = (sender, argument) if argument.startswith("/") else (argument, "/StatusNotifierItem")
    menu = connection.call_sync(service, path, "org.freedesktop.DBus.Properties", "Get",
                                GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")), None, 0, 5000, None)
    menu_path = menu.unpack()[0]
    print("registered", flush=True)
    if menu_path in ("", "/", "/NO_DBUSMENU"):
        print("no menu", flush=True)
    else:
        # The menu is exported right after the item, and grows as the application gets ready: ask
        # again until it has what is awaited.
        read_and_click(connection, service, menu_path, wait_for, click, 300 if wait_for else 20)
    if activate:
        connection.call_sync(service, path, "org.kde.StatusNotifierItem", "Activate", GLib.Variant("(ii)", (640, 12)),
                             None, 0, 5000, None)
        print("activated", flush=True)
    loop.quit()


def on_call(connection, sender, path, interface, method, parameters, invocation):
    if method == "RegisterStatusNotifierItem":
        argument = parameters.unpack()[0]
        items.append(argument)
        invocation.return_value(None)
        GLib.idle_add(lambda: read_item(connection, sender, argument) and False)
    else:
        invocation.return_value(None)


def on_get(connection, sender, path, interface, name):
    if name == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", items)
    if name == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


def on_bus(connection, name):
    info = Gio.DBusNodeInfo.new_for_xml(WATCHER).interfaces[0]
    connection.register_object("/StatusNotifierWatcher", info, on_call, on_get, None)


Gio.bus_own_name(Gio.BusType.SESSION, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE, on_bus,
                 lambda *_: print("ready", flush=True), lambda *_: (print("name lost", flush=True), loop.quit()))
loop.run()
sys.exit(0 if items else 1)
