#pragma once

#include <optional>
#include <string_view>

namespace kivo::platform::foundation {

// A number of seconds when the whole text is a floating-point number as the locale-independent
// text-to-number conversion reads it (sign, digits, fraction, exponent, hexadecimal form,
// infinity, NaN); no leading white space, nothing after the number, not empty. Else none.
std::optional<double> parseSeconds(std::string_view text);

// The environment variable read by parseSeconds: the number unchanged (no bounds; zero and negative
// values included), or none when the variable is not set, is not a number, or is not finite (an
// infinity or NaN cannot time anything).
std::optional<double> secondsFromEnvironment(const char* variable);

}  // namespace kivo::platform::foundation
