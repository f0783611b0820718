#include "Platform/Log/Level.hpp"

namespace kivo::platform::log {

std::string_view toString(Level level) {
  switch (level) {
    case Level::debug:
      return "debug";
    case Level::info:
      return "info";
    case Level::notice:
      return "notice";
    case Level::error:
      return "error";
    case Level::fault:
      return "fault";
  }
  return "info";
}

std::optional<Level> levelFromString(std::string_view text) {
  for (Level level : {Level::debug, Level::info, Level::notice, Level::error, Level::fault}) {
    if (text == toString(level)) return level;
  }
  if (text == "default") return Level::notice;
  return std::nullopt;
}

}  // namespace kivo::platform::log
