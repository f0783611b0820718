/*
 * Builds log entries and maps their levels to a symbol name and a colour for display. The
 * decorated message is fixed at construction, and the thread marker in it is that of the
 * constructing thread, so an entry must be built where the logging call happens.
 */
#include "KivoLoggingKit/OrbelLogEntry.hpp"

#include "KivoLoggingKit/ContextEmoji.hpp"
#include "KivoLoggingKit/ThreadMarker.hpp"

namespace kivo::logging_kit {

// Members are initialised in their declared order, so `message` copies the parameter before
// `originalMessage` moves it away. Swapping the two declarations would decorate a moved-from
// string.
OrbelLogEntry::OrbelLogEntry(std::string message, Level level, std::string caller, std::optional<std::int64_t> line,
                             std::chrono::system_clock::time_point timestamp)
    : id(platform::foundation::UUID::random()),
      message(currentQosDescription() + " | " + withContextEmoji(message)),
      originalMessage(std::move(message)),
      level(level),
      timestamp(timestamp),
      caller(std::move(caller)),
      line(line) {}

std::string_view icon(OrbelLogEntry::Level level) {
  switch (level) {
    case OrbelLogEntry::Level::info:
      return "info.circle";
    case OrbelLogEntry::Level::warning:
      return "exclamationmark.triangle";
    case OrbelLogEntry::Level::error:
      return "xmark.circle";
    case OrbelLogEntry::Level::debug:
      return "doc.text.magnifyingglass";
  }
  // Reached only by a value outside the enumerators, which is then shown like info.
  return "info.circle";
}

NamedColor color(OrbelLogEntry::Level level) {
  switch (level) {
    case OrbelLogEntry::Level::info:
      return NamedColor::primary;
    case OrbelLogEntry::Level::warning:
      return NamedColor::orange;
    case OrbelLogEntry::Level::error:
      return NamedColor::red;
    case OrbelLogEntry::Level::debug:
      return NamedColor::blue;
  }
  return NamedColor::primary;
}

}  // namespace kivo::logging_kit
