// A "Retry-After" header's value, as a vendor's error answer carries it: the seconds it asks for
// are never negative, never past the bound and never NaN, and a date it reads is a finite instant.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "KitLLM/Service/HTTPRetryAfter.hpp"
#include "Platform/Foundation/Date.hpp"

using kivo::kit_llm::HTTPRetryAfter;
using kivo::platform::foundation::Date;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  // A fixed instant (2026-06-01), so that a finding reproduces.
  const Date now = Date::fromTimeIntervalSinceReferenceDate(802'000'000.0);
  if (const auto seconds = HTTPRetryAfter::secondsFromHeaderValue(value, now)) {
    if (!std::isfinite(*seconds) || *seconds < 0 || *seconds > HTTPRetryAfter::maxHonoredSeconds) std::abort();
  }
  if (const auto date = HTTPRetryAfter::parseHTTPDate(value, now)) {
    if (!std::isfinite(date->timeIntervalSinceReferenceDate())) std::abort();
  }
  return 0;
}
