#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Async/Clock.hpp"

namespace kivo::plugin_acp {

// The agent's identity as the client sees it in the answer to `initialize`.
struct ACPConfig {
  std::string agentName;   // machine name
  std::string agentTitle;  // display name
  std::string agentVersion;

  // "kivo-acp", "Kivo ACP", "0.1.0".
  static ACPConfig defaultConfig() { return {"kivo-acp", "Kivo ACP", "0.1.0"}; }

  friend bool operator==(const ACPConfig&, const ACPConfig&) = default;
};

// The time-outs of the server come from the environment, read once by the objects that use them
// when the server starts.
namespace ACPTimeouts {
// Every request to the client; permission requests wait at least 300 seconds.
inline constexpr const char* requestTimeoutVariable = "KIVO_ACP_REQUEST_TIMEOUT";
inline constexpr double defaultRequestTimeout = 60;
inline constexpr double minimumPermissionTimeout = 300;
// How long a prompt turn may wait for the model's first progress.
inline constexpr const char* turnTimeoutVariable = "KIVO_ACP_TURN_TIMEOUT";
inline constexpr double defaultTurnTimeout = 45;

// A number of seconds when the whole text is a floating-point number as the locale-independent
// text-to-number conversion reads it (sign, digits, fraction, exponent, hexadecimal form,
// infinity, NaN); no leading white space, nothing after the number, not empty. Else none.
std::optional<double> parseSeconds(std::string_view text);

// The variable read by parseSeconds: the number unchanged (no bounds; zero and negative values
// included), or `defaultSeconds` when the variable is not set, is not a number, or is not finite
// (an infinity or NaN cannot time anything).
double fromEnvironment(const char* variable, double defaultSeconds);

// A time-out in seconds as a sleep duration: zero or less (and NaN) is no wait at all, a value
// beyond the clock's range is the longest wait it has.
platform::async::Duration duration(double seconds);
}  // namespace ACPTimeouts

}  // namespace kivo::plugin_acp
