/*
 * Names the auxiliary purposes, builds usage entries from model responses and folds lists of
 * entries into one overhead row per purpose. Absent counts stay distinct from zero throughout: an
 * entry without counts has no total, and a row whose entries have none reports no spent tokens.
 */
#include "ProviderLLMContext/LLMAuxiliaryUsage.hpp"

namespace kivo::provider_llm_context {

// These names are also what the store writes into its rows, so changing one makes rows already
// stored under it unreadable.
std::string_view toString(LLMAuxiliaryPurpose purpose) {
  switch (purpose) {
    case LLMAuxiliaryPurpose::compaction:
      return "compaction";
    case LLMAuxiliaryPurpose::title:
      return "title";
    case LLMAuxiliaryPurpose::microcompaction:
      return "microcompaction";
  }
  // Reached only by a value outside the named cases, such as one made by a cast.
  return "compaction";
}

// Searches by toString, so the names live in one place; a new case must also join
// allAuxiliaryPurposes to be found. The match is exact, including upper and lower case.
std::optional<LLMAuxiliaryPurpose> auxiliaryPurposeFromString(std::string_view raw) {
  for (auto purpose : allAuxiliaryPurposes) {
    if (toString(purpose) == raw) return purpose;
  }
  return std::nullopt;
}

LLMAuxiliaryUsageEntry LLMAuxiliaryUsageEntry::fromResponse(
    const kit_llm::LLMResponse& response, LLMAuxiliaryPurpose purpose, platform::foundation::UUID conversationID,
    std::optional<std::string> providerID, std::optional<std::string> modelName,
    std::optional<platform::foundation::UUID> sourceLastMessageID, std::optional<std::int64_t> estimatedInputTokenCount,
    std::optional<std::int64_t> estimatedOutputTokenCount, platform::foundation::Date date) {
  LLMAuxiliaryUsageEntry entry;
  entry.id = platform::foundation::UUID::random();
  entry.conversationID = conversationID;
  entry.purpose = purpose;
  entry.providerID = std::move(providerID);
  entry.modelName = std::move(modelName);
  // Estimates never fill a gap beside a reported count. With 1200 input tokens reported and no
  // output count, the entry keeps 1200 and an absent output, and is not marked estimated.
  if (response.inputTokenCount) {
    entry.inputTokenCount = response.inputTokenCount;
    entry.outputTokenCount = response.outputTokenCount;
  } else if (response.outputTokenCount) {
    entry.outputTokenCount = response.outputTokenCount;
  } else {
    entry.inputTokenCount = estimatedInputTokenCount;
    entry.outputTokenCount = estimatedOutputTokenCount;
    entry.isEstimated = true;
  }
  entry.cachedInputTokenCount = response.cachedInputTokenCount;
  entry.cacheWriteInputTokenCount = response.cacheWriteInputTokenCount;
  entry.cacheTotalInputTokenCount = response.cacheTotalInputTokenCount;
  entry.date = date;
  entry.sourceLastMessageID = sourceLastMessageID;
  return entry;
}

std::optional<std::int64_t> LLMAuxiliaryUsageEntry::totalTokenCount() const {
  if (!inputTokenCount && !outputTokenCount) return std::nullopt;
  // An output of 50 with no input count gives 50.
  return inputTokenCount.value_or(0) + outputTokenCount.value_or(0);
}

std::optional<LLMAuxiliaryOverhead> LLMAuxiliaryOverhead::summary(LLMAuxiliaryPurpose purpose,
                                                                  const std::vector<LLMAuxiliaryUsageEntry>& entries) {
  LLMAuxiliaryOverhead row;
  row.purpose = purpose;
  const bool clearing = purpose == LLMAuxiliaryPurpose::microcompaction;
  for (const auto& entry : entries) {
    if (entry.purpose != purpose) continue;
    ++row.callCount;
    if (const auto total = entry.totalTokenCount()) {
      // Stays absent until the first total arrives: totals of none, 300 and 50 give 350, and the
      // entry without one sets hasUnavailableUsage unless the purpose is clearing.
      row.spentTokens = row.spentTokens.value_or(0) + *total;
      if (!clearing && entry.isEstimated) row.hasEstimatedUsage = true;
    } else if (!clearing) {
      row.hasUnavailableUsage = true;
    }
    if (entry.clearedTokenCount) row.clearedTokens = row.clearedTokens.value_or(0) + *entry.clearedTokenCount;
    if (entry.avoidedCompaction) ++row.avoidedCompactionCount;
  }
  if (row.callCount == 0) return std::nullopt;
  return row;
}

std::vector<LLMAuxiliaryOverhead> LLMAuxiliaryOverhead::summaries(const std::vector<LLMAuxiliaryUsageEntry>& entries) {
  std::vector<LLMAuxiliaryOverhead> rows;
  // Scans the whole list once per purpose, which fixes the row order and drops purposes without
  // entries.
  for (auto purpose : allAuxiliaryPurposes) {
    if (auto row = summary(purpose, entries)) rows.push_back(std::move(*row));
  }
  return rows;
}

}  // namespace kivo::provider_llm_context
