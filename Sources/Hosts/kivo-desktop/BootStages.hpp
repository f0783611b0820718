#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "Platform/Log/Logger.hpp"

namespace kivo::kivo_desktop {

// One debug line per stage of the launch with the milliseconds since the process started
// (KIVO_LOG_LEVEL=debug shows them), so that a slow launch shows where its time went.
inline void logBootStage(std::string_view stage) {
  static const auto start = std::chrono::steady_clock::now();
  static const platform::log::Logger logger("com.vorlane.kivo", "boot");
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  logger.debug("Boot stage ", platform::log::pub(std::string(stage)), " at ", platform::log::pub(long(ms)), " ms");
}

}  // namespace kivo::kivo_desktop
