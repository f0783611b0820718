#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "ProviderMessage/Message.hpp"

namespace kivo::provider_message {

// Timeline rows: system messages that only inform the user (a compaction, a retry, a model
// switch, ...). A row carries its render kind in `renderKind` and its kind in the metadata under
// "kivo.timelineEvent" (the message store's fast reader extracts that key from the stored JSON, so
// it is spelled exactly so); its details are further metadata entries, all texts (integers as
// decimal text). The readers are pure and never fail: a missing or unreadable entry reads as
// false, absent or `legacy`.
//
// Some descriptions speak of `Message.isTimelineEvent`; that is isTimelineEvent(_:) here.
struct MessageTimelineEvent {
  static constexpr std::string_view metadataKey = "kivo.timelineEvent";

  // Kind values (metadata) and render kinds (`renderKind`). Only the finder row has two different
  // texts.
  static constexpr std::string_view contextCompaction = "context-compaction";
  static constexpr std::string_view contextCompactionRenderKind = "context-compaction";
  static constexpr std::string_view agentLoopRetry = "agent-loop-retry";
  static constexpr std::string_view agentLoopRetryRenderKind = "agent-loop-retry";
  static constexpr std::string_view goalTaskContinuation = "goal-task-continuation";
  static constexpr std::string_view goalTaskContinuationRenderKind = "goal-task-continuation";
  static constexpr std::string_view modelSwitched = "model-switched";
  static constexpr std::string_view modelSwitchedRenderKind = "model-switched";
  static constexpr std::string_view reasoningEffortChanged = "reasoning-effort-changed";
  static constexpr std::string_view reasoningEffortChangedRenderKind = "reasoning-effort-changed";
  static constexpr std::string_view appStoreSubmission = "app-store-submission";
  static constexpr std::string_view appStoreSubmissionRenderKind = "app-store-submission";
  static constexpr std::string_view finder = "finder";
  static constexpr std::string_view finderRenderKind = "finder-card";
  static constexpr std::string_view htmlCanvas = "html-canvas";
  static constexpr std::string_view htmlCanvasRenderKind = "html-canvas";
  static constexpr std::string_view diskSpeed = "disk-speed";
  static constexpr std::string_view diskSpeedRenderKind = "disk-speed";
  static constexpr std::string_view deviceStatus = "device-status";
  static constexpr std::string_view deviceStatusRenderKind = "device-status";
  static constexpr std::string_view subagentDelegation = "subagent-delegation";
  static constexpr std::string_view subagentDelegationRenderKind = "subagent-delegation";

  // Agent-loop retry rows. The first five entries are always written, the others only when the
  // failure carries them (the retry-after delay in whole seconds, halves away from zero, and only
  // when above zero).
  static constexpr std::string_view agentLoopRetryAttemptKey = "agentLoopRetryAttempt";
  static constexpr std::string_view agentLoopRetryMaxAttemptsKey = "agentLoopRetryMaxAttempts";
  static constexpr std::string_view agentLoopRetryReasonKey = "agentLoopRetryReason";
  static constexpr std::string_view agentLoopRetryKindKey = "agentLoopRetryKind";
  static constexpr std::string_view agentLoopRetryProviderIDKey = "agentLoopRetryProviderID";
  static constexpr std::string_view agentLoopRetryModelNameKey = "agentLoopRetryModelName";
  static constexpr std::string_view agentLoopRetryHTTPStatusCodeKey = "agentLoopRetryHTTPStatusCode";
  static constexpr std::string_view agentLoopRetryRetryAfterKey = "agentLoopRetryRetryAfter";

  // Model-switched rows; each entry only when its value is present and not empty.
  static constexpr std::string_view modelSwitchedFromProviderIDKey = "modelSwitchedFromProviderID";
  static constexpr std::string_view modelSwitchedFromModelNameKey = "modelSwitchedFromModelName";
  static constexpr std::string_view modelSwitchedToProviderIDKey = "modelSwitchedToProviderID";
  static constexpr std::string_view modelSwitchedToModelNameKey = "modelSwitchedToModelName";

  // Reasoning-effort-changed rows.
  static constexpr std::string_view reasoningEffortFromKey = "reasoningEffortFrom";
  static constexpr std::string_view reasoningEffortToKey = "reasoningEffortTo";
  static constexpr std::string_view reasoningEffortOff = "off";

  // Goal-task-continuation rows.
  static constexpr std::string_view goalTaskContinuationActionKey = "goalTaskContinuationAction";
  static constexpr std::string_view goalTaskContinuationAttemptKey = "goalTaskContinuationAttempt";
  static constexpr std::string_view goalTaskContinuationMaxAttemptsKey = "goalTaskContinuationMaxAttempts";
  static constexpr std::string_view goalTaskContinuationGoalTitlesKey = "goalTaskContinuationGoalTitles";
  static constexpr std::string_view goalTaskContinuationReasonKey = "goalTaskContinuationReason";
  static constexpr std::string_view goalTaskContinuationContinuing = "continuing";
  static constexpr std::string_view goalTaskContinuationLimitReached = "limit-reached";

  // Context-compaction rows.
  static constexpr std::string_view actualContextCompactionKey = "contextCompactionActual";
  static constexpr std::string_view actualContextCompactionValue = "true";
  static constexpr std::string_view contextCompactionSchemaVersionKey = "contextCompactionSchemaVersion";
  static constexpr std::string_view contextCompactionReasonKey = "contextCompactionReason";
  static constexpr std::string_view contextCompactionContextWindowTokensKey = "contextCompactionContextWindowTokens";
  static constexpr std::string_view contextCompactionEffectiveWindowTokensKey =
      "contextCompactionEffectiveWindowTokens";
  static constexpr std::string_view contextCompactionInputTokenLimitKey = "contextCompactionInputTokenLimit";
  static constexpr std::string_view contextCompactionEstimateSourceKey = "contextCompactionEstimateSource";
  static constexpr std::string_view contextCompactionOriginalEstimateKey = "contextCompactionOriginalEstimate";
  static constexpr std::string_view contextCompactionCompactedEstimateKey = "contextCompactionCompactedEstimate";
  static constexpr std::string_view contextCompactionSourceLastMessageIDKey = "contextCompactionSourceLastMessageID";
  static constexpr std::string_view contextCompactionSummaryProviderIDKey = "contextCompactionSummaryProviderID";
  static constexpr std::string_view contextCompactionSummaryModelNameKey = "contextCompactionSummaryModelName";
  static constexpr std::string_view contextCompactionSpentTokensKey = "contextCompactionSpentTokens";
  static constexpr std::string_view contextCompactionSpentIsEstimatedKey = "contextCompactionSpentIsEstimated";
  static constexpr std::string_view contextCompactionInputTokensKey = "contextCompactionInputTokens";
  static constexpr std::string_view contextCompactionOutputTokensKey = "contextCompactionOutputTokens";
  static constexpr std::string_view contextCompactionCachedInputTokensKey = "contextCompactionCachedInputTokens";
  static constexpr std::string_view contextCompactionCacheWriteTokensKey = "contextCompactionCacheWriteTokens";
  static constexpr std::string_view contextCompactionCacheTotalTokensKey = "contextCompactionCacheTotalTokens";

  // Why a compaction ran; raw values "hard-threshold", "emergency", "context-limit-retry",
  // "legacy".
  enum class ContextCompactionReason { hardThreshold, emergency, contextLimitRetry, legacy };
  static std::string_view toString(ContextCompactionReason reason) noexcept;
  static std::optional<ContextCompactionReason> contextCompactionReasonFromString(std::string_view rawValue) noexcept;

  // A message is a row of a kind when its `renderKind` is that kind's render kind, or else when
  // its metadata entry "kivo.timelineEvent" is the kind value (exact comparisons).
  static bool isContextCompaction(const Message& message);
  static bool isAgentLoopRetry(const Message& message);
  static bool isGoalTaskContinuation(const Message& message);
  static bool isAppStoreSubmission(const Message& message);
  static bool isModelSwitched(const Message& message);
  static bool isReasoningEffortChanged(const Message& message);
  static bool isFinder(const Message& message);
  static bool isHTMLCanvas(const Message& message);
  static bool isDiskSpeed(const Message& message);
  static bool isDeviceStatus(const Message& message);
  static bool isSubagentDelegation(const Message& message);
  // Any of the eleven kinds.
  static bool isTimelineEvent(const Message& message);

  // A compaction row whose "contextCompactionActual" is exactly "true".
  static bool isActualContextCompaction(const Message& message);
  // From "contextCompactionReason"; `legacy` when missing or unknown. Does not check the kind.
  static ContextCompactionReason compactionReason(const Message& message);

  // The entry as a base-10 integer: an optional "+" or "-" and one or more ASCII digits, nothing
  // else, within the signed 64-bit range.
  static std::optional<std::int64_t> integerMetadata(std::string_view key, const Message& message);
  // Original estimate minus compacted estimate (may be negative); absent unless both read, and
  // when the difference does not fit 64 bits.
  static std::optional<std::int64_t> compactionSavedTokens(const Message& message);
  static std::optional<std::int64_t> compactionSpentTokens(const Message& message);
  static bool compactionSpentIsEstimated(const Message& message);
  // Saved minus spent; absent unless all three entries read, and when it does not fit 64 bits.
  static std::optional<std::int64_t> compactionNetTokens(const Message& message);
};

}  // namespace kivo::provider_message
