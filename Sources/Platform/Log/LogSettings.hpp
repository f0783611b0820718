#pragma once

#include <optional>

#include "Platform/Log/Level.hpp"

namespace kivo::platform::log {

// Process-wide switch of the developer setting that shows private arguments in clear. Off by
// default; while it is off no private argument's text reaches any sink.
void setRevealPrivateData(bool reveal);
bool revealsPrivateData();

// The least severe level that is recorded (handed to the sinks); none means nothing is. Read once,
// at first use, from KIVO_LOG_LEVEL ("debug", "info", "error" or "off"; the default, also for any
// other value, is info). Setting it replaces the environment's choice for the rest of the process.
std::optional<Level> minimumLevel();
void setMinimumLevel(std::optional<Level> level);

// The least severe level of the recorded ones that is also written to standard error. Standard error is what an
// editor shows of the server, so by default only errors and faults go there; KIVO_LOG_LEVEL, when
// set to one of its values, sets this level too.
std::optional<Level> standardErrorLevel();
void setStandardErrorLevel(std::optional<Level> level);

}  // namespace kivo::platform::log
