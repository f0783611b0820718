#pragma once

#include "Platform/Log/Logger.hpp"

namespace kivo::kivo_factory {

inline constexpr const char* factoryLogSubsystem = "com.vorlane.kivo.factory";

// The host module's log channels, created on first use: "bootstrap" for the boot environment and
// "assembler" for assembling the kernel and migrating data.
const platform::log::Logger& bootstrapLog();
const platform::log::Logger& assemblerLog();

}  // namespace kivo::kivo_factory
