#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KitLLM/Records/LLMResponse.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"

namespace kivo::provider_llm_context {

// Work the system does for a conversation outside its turns: a summary of older history, a title,
// or the clearing of old tool results (which makes no model call). Raw values are the case names.
enum class LLMAuxiliaryPurpose { compaction, title, microcompaction };

std::string_view toString(LLMAuxiliaryPurpose purpose);
std::optional<LLMAuxiliaryPurpose> auxiliaryPurposeFromString(std::string_view raw);
// Every case, in the order above.
inline constexpr LLMAuxiliaryPurpose allAuxiliaryPurposes[] = {
    LLMAuxiliaryPurpose::compaction, LLMAuxiliaryPurpose::title, LLMAuxiliaryPurpose::microcompaction};

// One piece of such work. Identified by `id`; equal when all fifteen fields are.
struct LLMAuxiliaryUsageEntry {
  platform::foundation::UUID id;
  platform::foundation::UUID conversationID;
  LLMAuxiliaryPurpose purpose = LLMAuxiliaryPurpose::compaction;
  std::optional<std::string> providerID;
  std::optional<std::string> modelName;
  std::optional<std::int64_t> inputTokenCount;
  std::optional<std::int64_t> outputTokenCount;
  std::optional<std::int64_t> cachedInputTokenCount;
  std::optional<std::int64_t> cacheWriteInputTokenCount;
  std::optional<std::int64_t> cacheTotalInputTokenCount;
  // The input and output counts are the caller's estimates, not the provider's figures.
  bool isEstimated = false;
  platform::foundation::Date date;
  std::optional<platform::foundation::UUID> sourceLastMessageID;
  // Tokens removed by clearing old tool results.
  std::optional<std::int64_t> clearedTokenCount;
  // The clearing brought the conversation back under the point where compaction would have run.
  bool avoidedCompaction = false;

  // The entry of one model call, with a fresh id: the provider's input and output counts when it
  // reported an input count; else its output count alone when it reported one; else the caller's
  // two estimates, marked estimated. The cache counts are always the provider's.
  static LLMAuxiliaryUsageEntry fromResponse(const kit_llm::LLMResponse& response, LLMAuxiliaryPurpose purpose,
                                             platform::foundation::UUID conversationID,
                                             std::optional<std::string> providerID,
                                             std::optional<std::string> modelName,
                                             std::optional<platform::foundation::UUID> sourceLastMessageID,
                                             std::optional<std::int64_t> estimatedInputTokenCount,
                                             std::optional<std::int64_t> estimatedOutputTokenCount,
                                             platform::foundation::Date date);

  // Input plus output (an absent one counting 0); absent when both are.
  std::optional<std::int64_t> totalTokenCount() const;

  friend bool operator==(const LLMAuxiliaryUsageEntry&, const LLMAuxiliaryUsageEntry&) = default;
};

// What one purpose's work cost a conversation: one row of the grouped entries.
struct LLMAuxiliaryOverhead {
  LLMAuxiliaryPurpose purpose = LLMAuxiliaryPurpose::compaction;
  std::int64_t callCount = 0;
  // Sum of the entries' total counts; absent when no entry has one.
  std::optional<std::int64_t> spentTokens;
  // Some spent tokens are estimates.
  bool hasEstimatedUsage = false;
  // Some calls have no counts at all.
  bool hasUnavailableUsage = false;
  std::optional<std::int64_t> clearedTokens;
  std::int64_t avoidedCompactionCount = 0;

  // One row per purpose that has entries, in the order compaction, title, clearing, whatever the
  // order of the list. Clearing rows never report estimated or unavailable usage.
  static std::vector<LLMAuxiliaryOverhead> summaries(const std::vector<LLMAuxiliaryUsageEntry>& entries);
  // The row of the entries of one purpose, taken in list order; none when there are none.
  static std::optional<LLMAuxiliaryOverhead> summary(LLMAuxiliaryPurpose purpose,
                                                     const std::vector<LLMAuxiliaryUsageEntry>& entries);

  friend bool operator==(const LLMAuxiliaryOverhead&, const LLMAuxiliaryOverhead&) = default;
};

// Where the entries are kept per conversation. Implemented by reference types held as
// std::shared_ptr; neither operation throws. There is no in-memory default: a consumer that finds
// no such service records nothing and reads nothing.
class LLMAuxiliaryUsageProviding {
 public:
  virtual ~LLMAuxiliaryUsageProviding() = default;

  // 1. The entry joins the entries of its conversation.
  virtual platform::async::Task<void> record(LLMAuxiliaryUsageEntry entry) = 0;
  // 2. That conversation's entries.
  virtual platform::async::Task<std::vector<LLMAuxiliaryUsageEntry>> entries(
      platform::foundation::UUID conversationID) = 0;
};

}  // namespace kivo::provider_llm_context
