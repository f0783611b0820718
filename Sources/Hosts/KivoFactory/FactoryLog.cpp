/*
 * Each channel's logger is a function-local static, so its construction is thread-safe and later
 * calls share the same instance.
 */
#include "KivoFactory/FactoryLog.hpp"

namespace kivo::kivo_factory {

const platform::log::Logger& bootstrapLog() {
  static const platform::log::Logger logger(factoryLogSubsystem, "bootstrap");
  return logger;
}

const platform::log::Logger& assemblerLog() {
  static const platform::log::Logger logger(factoryLogSubsystem, "assembler");
  return logger;
}

}  // namespace kivo::kivo_factory
