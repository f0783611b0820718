#pragma once

#include <vector>

#include "Platform/Foundation/Calendar.hpp"

namespace kivo::plugin_message_manager {

// The calendar days met while one statistics statement runs, so that each distinct day is computed
// once: `starts` and `ends` are parallel, ascending, entry k being one day [start, end) in seconds
// since 1970. Lives for one statement on one thread.
struct DayStartIndex {
  platform::foundation::Calendar calendar;
  std::vector<double> starts;
  std::vector<double> ends;

  // The start of the calendar day holding `seconds` (since 1970), from the cache or computed and
  // cached. A day is 23 or 25 hours long around a daylight-saving change.
  double dayStart(double seconds);
};

}  // namespace kivo::plugin_message_manager
