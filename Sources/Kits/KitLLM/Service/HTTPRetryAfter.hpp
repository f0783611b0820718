#pragma once

// Reading the "Retry-After" response header: a number of seconds or an HTTP date, bounded to
// `maxHonoredSeconds`.

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Date.hpp"

namespace kivo::kit_llm {

struct HTTPRetryAfter {
  static constexpr std::string_view headerName = "Retry-After";
  static constexpr double maxHonoredSeconds = 60;

  // Headers as name → value pairs (a map or a list of fields). The exact name "Retry-After" wins;
  // otherwise the first name equal to it without regard to case.
  template <typename Headers>
  static std::optional<double> seconds(const Headers& headers, platform::foundation::Date now) {
    const std::string* found = nullptr;
    for (const auto& [name, value] : headers) {
      if (name == headerName) {
        found = &value;
        break;
      }
    }
    if (found == nullptr) {
      for (const auto& [name, value] : headers) {
        if (namesEqual(name, headerName)) {
          found = &value;
          break;
        }
      }
    }
    if (found == nullptr) return std::nullopt;
    return secondsFromHeaderValue(*found, now);
  }

  // All ASCII digits (after trimming): that many seconds, at most 60 (0 stays 0). Otherwise an HTTP
  // date (IMF-fixdate, RFC 850 or asctime form, in GMT): the seconds from `now` to it, at most 60;
  // nothing when the date is not later than `now` or the text is neither form.
  static std::optional<double> secondsFromHeaderValue(std::string_view value, platform::foundation::Date now);

  // The instant of an HTTP date in one of the three forms; the two-digit year of the RFC 850 form is
  // placed within the century window around `now` (at most 20 years ahead).
  static std::optional<platform::foundation::Date> parseHTTPDate(std::string_view text, platform::foundation::Date now);

 private:
  static bool namesEqual(std::string_view a, std::string_view b) noexcept;
};

}  // namespace kivo::kit_llm
