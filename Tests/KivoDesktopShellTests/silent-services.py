# Owns each NAME on the session bus and never answers a call made to it: the calls are dropped
# unanswered, as by a desktop service that hangs, so a caller that waits, waits until its own
# time-out. Prints "ready" once it owns every name and then, for each call it dropped, one
# "dropped|<destination>|<interface>.<member>" line. Ends when its standard input closes.
# Usage: silent-services.py NAME...
import sys

from gi.repository import Gio, GLib

loop = GLib.MainLoop()
names = sys.argv[1:]
owned = set()


def drop_calls(connection, message, incoming):
    if incoming and message.get_message_type() == Gio.DBusMessageType.METHOD_CALL and message.get_destination() != "org.freedesktop.DBus":
        print("dropped|%s|%s.%s" % (message.get_destination(), message.get_interface(), message.get_member()), flush=True)
        return None
    return message


def on_acquired(connection, name):
    owned.add(name)
    if owned == set(names):
        print("ready", flush=True)


bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
bus.add_filter(drop_calls)
for name in names:
    Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.NONE, on_acquired,
                                   lambda connection, name: (print("name lost", name, flush=True), loop.quit()))
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP,
                  lambda channel, condition: channel.readline() != "" or loop.quit())
loop.run()
