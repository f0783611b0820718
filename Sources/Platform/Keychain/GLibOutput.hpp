#pragma once

namespace kivo::platform::keychain {

// GLib writes its info and debug messages (shown when G_MESSAGES_DEBUG is set) and g_print, through
// which GDBus prints its traffic (when G_DBUS_DEBUG is set), to standard output, which is the
// protocol channel of the agent server. Sends both to standard error instead, once per process.
// GLib accepts this only before it has started a thread of its own: the keychain calls it before
// its own first GLib call, and a program whose GLib starts threads earlier (the desktop's session
// bus does) calls it first thing. Throws foundation::SharedLibraryError when GLib cannot be loaded.
void sendGLibOutputToStandardError();

}  // namespace kivo::platform::keychain
