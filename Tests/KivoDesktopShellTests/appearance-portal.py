# A stand-in freedesktop settings portal on the session bus: it owns org.freedesktop.portal.Desktop
# and answers org.freedesktop.portal.Settings' ReadOne, Read and ReadAll for
# "org.freedesktop.appearance" "color-scheme" (1 dark, 2 light, 0 no preference) with SCHEME. Each
# line "set N" on its standard input changes the scheme, emits SettingChanged and prints "changed N".
# Prints "ready" once it owns the name; ends when its standard input closes.
# Usage: appearance-portal.py SCHEME
import sys

from gi.repository import Gio, GLib

SETTINGS = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadAll"><arg type="as" direction="in"/><arg type="a{sa{sv}}" direction="out"/></method>
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""
NAMESPACE, KEY, PATH = "org.freedesktop.appearance", "color-scheme", "/org/freedesktop/portal/desktop"

loop = GLib.MainLoop()
scheme = int(sys.argv[1])
bus = []


def on_call(connection, sender, path, interface, method, parameters, invocation):
    if method == "ReadAll":
        invocation.return_value(GLib.Variant("(a{sa{sv}})", ({NAMESPACE: {KEY: GLib.Variant("u", scheme)}},)))
        return
    space, key = parameters.unpack()
    if (space, key) != (NAMESPACE, KEY):
        invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "Requested setting not found")
    elif method == "ReadOne":
        invocation.return_value(GLib.Variant("(v)", (GLib.Variant("u", scheme),)))
    else:  # the older Read wraps the value twice
        invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", GLib.Variant("u", scheme)),)))


def on_bus(connection, name):
    info = Gio.DBusNodeInfo.new_for_xml(SETTINGS).interfaces[0]
    connection.register_object(PATH, info, on_call, lambda *_: GLib.Variant("u", 2), None)
    bus.append(connection)


def on_input(channel, condition):
    global scheme
    line = channel.readline()
    if not line:
        loop.quit()
        return False
    words = line.split()
    if len(words) == 2 and words[0] == "set" and bus:
        scheme = int(words[1])
        bus[0].emit_signal(None, PATH, "org.freedesktop.portal.Settings", "SettingChanged",
                           GLib.Variant("(ssv)", (NAMESPACE, KEY, GLib.Variant("u", scheme))))
        bus[0].flush_sync(None)
        print("changed", scheme, flush=True)
    return True


GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_input)
Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE, on_bus,
                 lambda *_: print("ready", flush=True), lambda *_: (print("name lost", flush=True), loop.quit()))
loop.run()
