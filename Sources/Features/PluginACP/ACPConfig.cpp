/*
 * Turns time-out settings into numbers and sleep durations, leaving text parsing and the clock
 * conversion to the platform helpers.
 */
#include "PluginACP/ACPConfig.hpp"

#include <chrono>
#include <cmath>

#include "Platform/Foundation/EnvironmentSeconds.hpp"

namespace kivo::plugin_acp::ACPTimeouts {

std::optional<double> parseSeconds(std::string_view text) { return platform::foundation::parseSeconds(text); }

double fromEnvironment(const char* variable, double defaultSeconds) {
  return platform::foundation::secondsFromEnvironment(variable).value_or(defaultSeconds);
}

platform::async::Duration duration(double seconds) {
  // NaN fails the `<= 0` comparison, so without its own test it would reach the conversion.
  if (std::isnan(seconds) || seconds <= 0) return platform::async::Duration::zero();
  return platform::async::toDuration(std::chrono::duration<double>(seconds));
}

}  // namespace kivo::plugin_acp::ACPTimeouts
