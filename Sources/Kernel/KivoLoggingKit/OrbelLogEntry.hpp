#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/UUID.hpp"

namespace kivo::logging_kit {

// The named system colours the log list shows its levels in.
enum class NamedColor { primary, orange, red, blue };

// One entry of the in-memory log list.
struct OrbelLogEntry {
  enum class Level { info, warning, error, debug };

  // `originalMessage` = message; `message` = the thread marker of the calling thread + " | " +
  // the message's emoji + " " + the message.
  OrbelLogEntry(std::string message, Level level, std::string caller, std::optional<std::int64_t> line,
                std::chrono::system_clock::time_point timestamp);

  platform::foundation::UUID id;
  std::string message;
  std::string originalMessage;
  Level level;
  std::chrono::system_clock::time_point timestamp;
  std::string caller;
  std::optional<std::int64_t> line;
};

// The platform symbol name of a level ("info.circle", "exclamationmark.triangle", "xmark.circle",
// "doc.text.magnifyingglass").
std::string_view icon(OrbelLogEntry::Level level);
NamedColor color(OrbelLogEntry::Level level);

}  // namespace kivo::logging_kit
