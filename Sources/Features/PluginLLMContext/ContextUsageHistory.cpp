/*
 * Builds the usage series in one pass over a sorted copy of the messages. A single running
 * estimate is carried through: a compaction can replace it, a reply without a reported count reads
 * it, and dialogue messages add to it. Samples and markers are appended during the same pass, so a
 * marker's place follows from the number of samples present when its row is met.
 */
#include "PluginLLMContext/ContextUsageHistory.hpp"

#include <algorithm>
#include <limits>

#include "ProviderLLMContext/LLMContextTokenEstimator.hpp"

namespace kivo::plugin_llm_context {

using provider_message::Message;
using provider_message::MessageRole;
using provider_message::MessageTimelineEvent;

// The static is built once, on the first call, and the returned reference stays valid until the
// program exits.
const ContextUsageHistory& ContextUsageHistory::empty() {
  static const ContextUsageHistory value;
  return value;
}

namespace {

// Saturates instead of overflowing: only an absurd compacted estimate in stored metadata comes
// near the limit.
std::int64_t addSaturating(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    // A sum can only overflow in the direction of b, so its sign picks the limit to return.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

}  // namespace

ContextUsageHistory ContextUsageHistory::fromMessages(std::vector<Message> messages) {
  // The canonical upper-case text of a UUID orders as its bytes do, so the byte order stands in.
  std::sort(messages.begin(), messages.end(), [](const Message& a, const Message& b) {
    if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt;
    return a.id < b.id;
  });

  ContextUsageHistory history;
  std::int64_t estimate = 0;
  for (const Message& message : messages) {
    if (MessageTimelineEvent::isContextCompaction(message)) {
      if (!MessageTimelineEvent::isActualContextCompaction(message)) continue;
      // The cast comes before the subtraction, so no samples gives -1 rather than a wrapped
      // unsigned value; with three samples so far the index is 2.
      history.compactionMarkers.push_back({.id = message.id,
                                           .date = message.createdAt,
                                           .afterSampleIndex = static_cast<std::int64_t>(history.samples.size()) - 1,
                                           .reason = MessageTimelineEvent::compactionReason(message)});
      if (auto compacted =
              MessageTimelineEvent::integerMetadata(MessageTimelineEvent::contextCompactionCompactedEstimateKey, message)) {
        estimate = *compacted;
      }
      continue;
    }
    if (MessageTimelineEvent::isTimelineEvent(message)) continue;
    switch (message.role) {
      case MessageRole::assistant: {
        const auto index = static_cast<std::int64_t>(history.samples.size());
        // A reported count below 1 is treated as missing. If the estimate is not positive either,
        // the reply gets no sample, and the next sample takes the same index, so indexes have no
        // gaps.
        if (message.inputTokenCount && *message.inputTokenCount >= 1) {
          history.samples.push_back({message.id, index, message.createdAt, *message.inputTokenCount, false});
        } else if (estimate >= 1) {
          history.samples.push_back({message.id, index, message.createdAt, estimate, true});
        }
        // With 100 estimated tokens before a 40-token reply, the sample shows 100 and the next
        // request starts from 140.
        estimate = addSaturating(estimate, provider_llm_context::LLMContextTokenEstimator::estimateTokens(message));
        break;
      }
      case MessageRole::system:
      case MessageRole::user:
      case MessageRole::tool:
        estimate = addSaturating(estimate, provider_llm_context::LLMContextTokenEstimator::estimateTokens(message));
        break;
      case MessageRole::error:
      case MessageRole::status:
        break;
    }
  }
  return history;
}

}  // namespace kivo::plugin_llm_context
