/*
 * Looks up two GLib functions at run time, without linking to them here, and calls both under one
 * process-wide flag.
 */
#include "Platform/Keychain/GLibOutput.hpp"

#include <glib.h>

#include <cstdio>
#include <mutex>

#include "Platform/Foundation/SharedLibrary.hpp"

namespace kivo::platform::keychain {

void sendGLibOutputToStandardError() {
  static std::once_flag once;
  // If loading or binding throws, the flag stays unset and the next call tries again.
  std::call_once(once, [] {
    const foundation::SharedLibrary glib("libglib-2.0.so.0");
    decltype(&::g_log_writer_default_set_use_stderr) useStandardError = nullptr;
    decltype(&::g_set_print_handler) setPrintHandler = nullptr;
    glib.bind(useStandardError, "g_log_writer_default_set_use_stderr");
    glib.bind(setPrintHandler, "g_set_print_handler");
    useStandardError(TRUE);
    // The lambda must capture nothing, to convert to GLib's plain function pointer.
    setPrintHandler([](const gchar* text) { std::fputs(text, stderr); });
  });
}

}  // namespace kivo::platform::keychain
