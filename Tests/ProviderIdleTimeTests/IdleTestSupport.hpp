#pragma once

#include <string>
#include <vector>

#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "ProviderIdleTime/IdleActivity.hpp"

namespace kivo::provider_idle_time::testing {

inline platform::foundation::Date at(const std::string& iso8601) {
  return platform::foundation::Date::fromISO8601(iso8601).value();
}

inline IdleActivityEvent event(const std::string& iso8601, IdleActivityKind kind = IdleActivityKind::editorInput) {
  return IdleActivityEvent{platform::foundation::UUID::random(), at(iso8601), kind};
}

// One event of the kind at every full hour from `firstHour` to `lastHour` of the day ("2026-03-02").
inline std::vector<IdleActivityEvent> hourly(const std::string& day, int firstHour, int lastHour,
                                             IdleActivityKind kind = IdleActivityKind::editorInput) {
  std::vector<IdleActivityEvent> events;
  for (int hour = firstHour; hour <= lastHour; ++hour) {
    events.push_back(event(day + "T" + (hour < 10 ? "0" : "") + std::to_string(hour) + ":00:00Z", kind));
  }
  return events;
}

// One typing event at the start of every half hour from slot `first` to slot `last` (0 is 00:00,
// 47 is 23:30) of the day.
inline std::vector<IdleActivityEvent> halfHourly(const std::string& day, int first, int last) {
  std::vector<IdleActivityEvent> events;
  for (int slot = first; slot <= last; ++slot) {
    const int hour = slot / 2;
    events.push_back(event(day + "T" + (hour < 10 ? "0" : "") + std::to_string(hour) + (slot % 2 ? ":30:00Z" : ":00:00Z")));
  }
  return events;
}

}  // namespace kivo::provider_idle_time::testing
