#pragma once

#include <exception>
#include <string>

namespace kivo::plugin_acp {

// The server's own problems are single lines on standard error (standard output carries only
// protocol lines). Internal to the module's source files.

// Writes `text` and a line feed with one write, so the line never interleaves with another.
void writeErrorLine(const std::string& text);

// what() of a standard exception, else a generic text.
std::string describeError(const std::exception_ptr& error);

}  // namespace kivo::plugin_acp
