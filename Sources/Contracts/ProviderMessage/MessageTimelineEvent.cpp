/*
 * Sorts messages into timeline row kinds and decodes the details of compaction rows from their
 * metadata texts. The kind tests share isKind, and each metadata lookup goes through
 * metadataValue, which tells a missing entry from an empty one. The token figures build on each
 * other: net tokens come from saved and spent tokens, which come from integerMetadata, and an
 * absent value at one step makes the final result absent. Nothing is kept between calls, so the
 * readers may be called in any order.
 */
#include "ProviderMessage/MessageTimelineEvent.hpp"

#include <array>
#include <charconv>
#include <string>

namespace kivo::provider_message {

namespace {

using Reason = MessageTimelineEvent::ContextCompactionReason;

// Searched when a reason is read back from text. A new enumerator must be added here as well as to
// the switch in toString, or its own text would not be recognised and compactionReason would give
// legacy.
constexpr std::array<Reason, 4> kReasons = {Reason::hardThreshold, Reason::emergency, Reason::contextLimitRetry,
                                            Reason::legacy};

// The returned pointer refers to the text inside the message's own metadata, so it is valid only
// while the message lives and that entry stays in place.
const std::string* metadataValue(const Message& message, std::string_view key) {
  // Most messages carry no metadata: no key text is made for them.
  if (message.metadata.empty()) return nullptr;
  const auto found = message.metadata.find(std::string(key));
  return found == message.metadata.end() ? nullptr : &found->second;
}

// Either mark is enough, and a different render kind does not rule out a metadata match. A message
// with render kind "finder-card" and metadata kind "disk-speed" therefore passes both isFinder and
// isDiskSpeed.
bool isKind(const Message& message, std::string_view renderKind, std::string_view kind) {
  if (message.renderKind && *message.renderKind == renderKind) return true;
  const std::string* value = metadataValue(message, MessageTimelineEvent::metadataKey);
  return value != nullptr && *value == kind;
}

std::optional<std::int64_t> checkedSubtract(std::optional<std::int64_t> lhs, std::optional<std::int64_t> rhs) {
  if (!lhs || !rhs) return std::nullopt;
  std::int64_t difference = 0;
  // Signed overflow is undefined in C++, so the builtin detects it: the smallest 64-bit value
  // minus 1 gives nothing instead of a wrapped number.
  if (__builtin_sub_overflow(*lhs, *rhs, &difference)) return std::nullopt;
  return difference;
}

}  // namespace

std::string_view MessageTimelineEvent::toString(ContextCompactionReason reason) noexcept {
  switch (reason) {
    case Reason::hardThreshold:
      return "hard-threshold";
    case Reason::emergency:
      return "emergency";
    case Reason::contextLimitRetry:
      return "context-limit-retry";
    case Reason::legacy:
      return "legacy";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "legacy";
}

std::optional<MessageTimelineEvent::ContextCompactionReason> MessageTimelineEvent::contextCompactionReasonFromString(
    std::string_view rawValue) noexcept {
  for (const Reason reason : kReasons) {
    // Comparing with toString keeps one spelling for both directions. The match is exact, so
    // "Emergency" gives nothing.
    if (toString(reason) == rawValue) return reason;
  }
  return std::nullopt;
}

bool MessageTimelineEvent::isContextCompaction(const Message& message) {
  return isKind(message, contextCompactionRenderKind, contextCompaction);
}
bool MessageTimelineEvent::isAgentLoopRetry(const Message& message) {
  return isKind(message, agentLoopRetryRenderKind, agentLoopRetry);
}
bool MessageTimelineEvent::isGoalTaskContinuation(const Message& message) {
  return isKind(message, goalTaskContinuationRenderKind, goalTaskContinuation);
}
bool MessageTimelineEvent::isAppStoreSubmission(const Message& message) {
  return isKind(message, appStoreSubmissionRenderKind, appStoreSubmission);
}
bool MessageTimelineEvent::isModelSwitched(const Message& message) {
  return isKind(message, modelSwitchedRenderKind, modelSwitched);
}
bool MessageTimelineEvent::isReasoningEffortChanged(const Message& message) {
  return isKind(message, reasoningEffortChangedRenderKind, reasoningEffortChanged);
}
bool MessageTimelineEvent::isFinder(const Message& message) { return isKind(message, finderRenderKind, finder); }
bool MessageTimelineEvent::isHTMLCanvas(const Message& message) {
  return isKind(message, htmlCanvasRenderKind, htmlCanvas);
}
bool MessageTimelineEvent::isDiskSpeed(const Message& message) {
  return isKind(message, diskSpeedRenderKind, diskSpeed);
}
bool MessageTimelineEvent::isDeviceStatus(const Message& message) {
  return isKind(message, deviceStatusRenderKind, deviceStatus);
}
bool MessageTimelineEvent::isSubagentDelegation(const Message& message) {
  return isKind(message, subagentDelegationRenderKind, subagentDelegation);
}

bool MessageTimelineEvent::isTimelineEvent(const Message& message) {
  // Every kind is told by the render kind or the metadata: most messages have neither.
  if (!message.renderKind && message.metadata.empty()) return false;
  // A new kind must join this chain, or its rows would not count as timeline events.
  return isContextCompaction(message) || isAgentLoopRetry(message) || isGoalTaskContinuation(message) ||
         isAppStoreSubmission(message) || isModelSwitched(message) || isReasoningEffortChanged(message) ||
         isFinder(message) || isHTMLCanvas(message) || isDiskSpeed(message) || isDeviceStatus(message) ||
         isSubagentDelegation(message);
}

bool MessageTimelineEvent::isActualContextCompaction(const Message& message) {
  // The flag alone is not enough: on a row of another kind it is ignored.
  if (!isContextCompaction(message)) return false;
  const std::string* value = metadataValue(message, actualContextCompactionKey);
  return value != nullptr && *value == actualContextCompactionValue;
}

MessageTimelineEvent::ContextCompactionReason MessageTimelineEvent::compactionReason(const Message& message) {
  const std::string* value = metadataValue(message, contextCompactionReasonKey);
  if (value == nullptr) return Reason::legacy;
  return contextCompactionReasonFromString(*value).value_or(Reason::legacy);
}

std::optional<std::int64_t> MessageTimelineEvent::integerMetadata(std::string_view key, const Message& message) {
  const std::string* value = metadataValue(message, key);
  if (value == nullptr || value->empty()) return std::nullopt;
  std::string_view text = *value;
  // from_chars takes a leading "-" but not a "+"; either sign must be followed by a digit.
  if (text.front() == '+') {
    text.remove_prefix(1);
    // Without this check "+-5" would be read as -5, since from_chars accepts the minus left after
    // the plus is removed.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  }
  std::int64_t result = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
  // The end check refuses trailing text such as "12a"; the error check covers missing digits and
  // values out of range.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return result;
}

std::optional<std::int64_t> MessageTimelineEvent::compactionSavedTokens(const Message& message) {
  // Estimates of 120000 and 45000 give 75000; a compaction that grew the context gives a negative
  // number.
  return checkedSubtract(integerMetadata(contextCompactionOriginalEstimateKey, message),
                         integerMetadata(contextCompactionCompactedEstimateKey, message));
}

std::optional<std::int64_t> MessageTimelineEvent::compactionSpentTokens(const Message& message) {
  return integerMetadata(contextCompactionSpentTokensKey, message);
}

bool MessageTimelineEvent::compactionSpentIsEstimated(const Message& message) {
  const std::string* value = metadataValue(message, contextCompactionSpentIsEstimatedKey);
  return value != nullptr && *value == "true";
}

std::optional<std::int64_t> MessageTimelineEvent::compactionNetTokens(const Message& message) {
  // With 75000 saved and 5000 spent the result is 70000. A missing spent entry is not taken as
  // zero: the result is absent.
  return checkedSubtract(compactionSavedTokens(message), compactionSpentTokens(message));
}

}  // namespace kivo::provider_message
