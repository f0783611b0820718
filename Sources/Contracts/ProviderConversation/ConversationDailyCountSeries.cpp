/*
 * Buckets creation records by the start of their calendar day, then walks the window day by day
 * and emits a point for each day, zero where no record fell. Window edges, record keys and emitted
 * days come from the same calendar, which is what makes the map lookup match. Peak and total are
 * computed from the finished points.
 */
#include "ProviderConversation/ConversationDailyCountSeries.hpp"

#include <algorithm>
#include <limits>
#include <map>

namespace kivo::provider_conversation {

using platform::foundation::Date;

ConversationDailyCountSeries ConversationDailyCountSeries::build(const std::vector<ConversationCreationRecord>& records,
                                                                 std::int64_t days,
                                                                 const std::optional<std::string>& projectPath,
                                                                 bool includingChildConversations,
                                                                 const platform::foundation::Calendar& calendar,
                                                                 Date endingAt) {
  if (days < 1) return {};
  const std::optional<Date> windowEnd = calendar.startOfDay(endingAt);
  if (!windowEnd) return {};
  // The end day itself counts, so the offset is one less than the length: 7 days give 1 - 7 = -6,
  // and the loop below runs over offsets 0 to 6.
  const std::optional<Date> windowStart = calendar.startOfDay(*windowEnd, 1 - days);
  if (!windowStart) return {};

  std::map<Date, std::int64_t> counts;
  for (const ConversationCreationRecord& record : records) {
    if (!includingChildConversations && record.isChildConversation) continue;
    // Both sides are optionals, so a record without a project differs from a given path, even an
    // empty one.
    if (projectPath && record.projectPath != projectPath) continue;
    const std::optional<Date> day = calendar.startOfDay(record.createdAt);
    if (!day || *day < *windowStart || *day > *windowEnd) continue;
    ++counts[*day];
  }

  ConversationDailyCountSeries series;
  for (std::int64_t offset = 0; offset < days; ++offset) {
    const std::optional<Date> day = calendar.startOfDay(*windowStart, offset);
    // A day the calendar cannot form is left out, so there may be fewer points than days.
    if (!day) continue;
    const auto found = counts.find(*day);
    series.points.push_back({*day, found == counts.end() ? 0 : found->second});
  }
  return series;
}

std::int64_t ConversationDailyCountSeries::peakCount() const {
  std::int64_t peak = 0;
  for (const auto& point : points) peak = std::max(peak, point.count);
  return peak;
}

std::int64_t ConversationDailyCountSeries::totalCount() const {
  std::int64_t total = 0;
  for (const auto& point : points) {
    if (__builtin_add_overflow(total, point.count, &total)) return std::numeric_limits<std::int64_t>::max();
  }
  return total;
}

}  // namespace kivo::provider_conversation
