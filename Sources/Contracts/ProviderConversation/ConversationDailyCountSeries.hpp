#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Calendar.hpp"
#include "Platform/Foundation/Date.hpp"

namespace kivo::provider_conversation {

// The input of the daily conversation count: one per conversation.
struct ConversationCreationRecord {
  platform::foundation::Date createdAt;
  std::optional<std::string> projectPath{};
  bool isChildConversation = false;

  friend bool operator==(const ConversationCreationRecord&, const ConversationCreationRecord&) = default;
};

// One bar of the chart: the start of a calendar day and the conversations created that day.
// Identified by its day.
struct ConversationDailyCountPoint {
  platform::foundation::Date day;
  std::int64_t count = 0;

  friend bool operator==(const ConversationDailyCountPoint&, const ConversationDailyCountPoint&) = default;
};

// One point per day of a window of days, oldest first.
struct ConversationDailyCountSeries {
  std::vector<ConversationDailyCountPoint> points;

  // The window is the `days` days ending with the day of `endingAt` in `calendar`; nothing for
  // fewer than 1 day or a window the calendar cannot form. Child conversations count only with
  // `includingChildConversations`; with a project filter only records of exactly that project
  // count. Records outside the window are ignored.
  static ConversationDailyCountSeries build(const std::vector<ConversationCreationRecord>& records, std::int64_t days,
                                            const std::optional<std::string>& projectPath,
                                            bool includingChildConversations,
                                            const platform::foundation::Calendar& calendar,
                                            platform::foundation::Date endingAt);

  std::int64_t peakCount() const;   // 0 for no points
  std::int64_t totalCount() const;  // saturates at the 64-bit maximum

  friend bool operator==(const ConversationDailyCountSeries&, const ConversationDailyCountSeries&) = default;
};

}  // namespace kivo::provider_conversation
