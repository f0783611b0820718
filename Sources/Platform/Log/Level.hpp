#pragma once

#include <optional>
#include <string_view>

namespace kivo::platform::log {

// Record types of the unified log, from the least to the most severe. `notice` is the platform's
// "default" type.
enum class Level { debug, info, notice, error, fault };

std::string_view toString(Level level);

// "debug", "info", "notice" (or "default"), "error", "fault"; none for anything else.
std::optional<Level> levelFromString(std::string_view text);

}  // namespace kivo::platform::log
