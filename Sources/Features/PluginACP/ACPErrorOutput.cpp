#include "PluginACP/ACPErrorOutput.hpp"

#include <unistd.h>

#include "Platform/Foundation/WriteAll.hpp"

namespace kivo::plugin_acp {

void writeErrorLine(const std::string& text) {
  // One write of the whole line, so that it never interleaves with a log line; a failure has
  // nowhere to be reported.
  (void)platform::foundation::writeAll(STDERR_FILENO, text + "\n");
}

std::string describeError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& exception) {
    return exception.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace kivo::plugin_acp
