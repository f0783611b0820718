#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "ProviderMessage/Message.hpp"
#include "ProviderMessage/MessageTimelineEvent.hpp"

namespace kivo::plugin_llm_context {

// One assistant reply of a conversation with the input tokens of the request that produced it:
// the provider's figure when it reported one, else the running local estimate.
struct ContextUsageSample {
  platform::foundation::UUID id;  // the assistant message
  std::int64_t index = 0;         // position among the samples, from 0
  platform::foundation::Date date;
  std::int64_t tokens = 0;  // at least 1
  bool isEstimated = false;
  friend bool operator==(const ContextUsageSample&, const ContextUsageSample&) = default;
};

// A context compaction that really took place, placed after the sample that precedes it.
struct ContextUsageCompactionMarker {
  platform::foundation::UUID id;  // the compaction row
  platform::foundation::Date date;
  std::int64_t afterSampleIndex = -1;  // -1 when no sample precedes it
  provider_message::MessageTimelineEvent::ContextCompactionReason reason =
      provider_message::MessageTimelineEvent::ContextCompactionReason::legacy;
  friend bool operator==(const ContextUsageCompactionMarker&, const ContextUsageCompactionMarker&) = default;
};

// The series the usage trend draws for one conversation, rebuilt from all its messages on every
// reload. A plain value; equal when both lists are.
struct ContextUsageHistory {
  std::vector<ContextUsageSample> samples;
  std::vector<ContextUsageCompactionMarker> compactionMarkers;

  static const ContextUsageHistory& empty();

  // The messages in any order: sorted by creation date, then by id. A running estimate starts
  // at 0 (or at the compacted estimate of the latest actual compaction that recorded one) and
  // grows by the local estimate of every system, user, tool and assistant message; a reply adds
  // its own estimate only after its sample, so it counts towards the next request. Timeline,
  // error and status rows are left out.
  static ContextUsageHistory fromMessages(std::vector<provider_message::Message> messages);

  friend bool operator==(const ContextUsageHistory&, const ContextUsageHistory&) = default;
};

}  // namespace kivo::plugin_llm_context
