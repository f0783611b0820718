/*
 * Turns one read of a conversation's history, compression blocks and usage entries into a
 * plain-text report. executeWithContext spawns readStatus, waits for it and hands the results to
 * the static report, which reads nothing itself, so the text depends on its arguments alone. The
 * resident order worked out at the start of report feeds the tier counts, the token sum and the
 * watermark, which must come from the last block of that order. The cost section is taken from the
 * usage entries.
 */
#include "LLMContextTools/ContextStatusTool.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "LLMContextTiers/SummaryBlockTiers.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Json/Json.hpp"
#include "ProviderLLMContext/LLMContextTokenEstimator.hpp"

namespace kivo::llm_context_tools {

using kit_agent_tool::ToolArgumentDictionary;
using kit_agent_tool::ToolCallResult;
using kit_agent_tool::ToolExecutionContext;
using llm_context_stores::CompressionBlock;
using platform::async::Task;
using platform::foundation::UUID;
using provider_llm_context::LLMAuxiliaryOverhead;
using provider_llm_context::LLMAuxiliaryPurpose;
using provider_llm_context::LLMAuxiliaryUsageEntry;
using provider_message::Message;

namespace {

constexpr const char* statusDescription =
    "Report how this conversation's context is currently composed.\n\nShows the resident compression blocks "
    "grouped by tier, the coverage watermark (the last original message folded into a summary), the verbatim "
    "recent zone, estimated token sizes, and the behind-the-scenes compaction cost. Use it to understand what "
    "has been compacted before deciding to `search_context` or `decompress_context`.\n\nRead-only.";

ContextToolDefinition statusDefinition(std::string name) {
  // An object schema without properties: the model has nothing to pass, and executeWithContext
  // leaves its argument parameter unnamed.
  auto schema = std::make_shared<const platform::json::Json>(
      platform::json::Json{{"type", "object"}, {"properties", platform::json::Json::object()}});
  return ContextToolDefinition{
      .name = std::move(name),
      .description = statusDescription,
      .inputSchema = std::move(schema),
      .riskLevel = kit_agent_tool::CommandRiskLevel::safe,
      .executionCapability = kit_agent_tool::ToolExecutionCapability::parallelReadOnly,
  };
}

struct StatusReads {
  ConversationReads conversation;
  // Stays empty when the source keeps no ledger, which report cannot tell from a ledger without
  // entries.
  std::vector<LLMAuxiliaryUsageEntry> usageEntries;
};

// The source comes by value, so the coroutine holds its own share of it across the suspensions.
// The reads follow one another and are no single snapshot.
Task<StatusReads> readStatus(ContextToolsSourcePtr source, UUID conversationID) {
  StatusReads reads;
  reads.conversation = co_await ContextTool::readConversation(source, conversationID);
  if (auto ledger = source->auxiliaryUsage()) reads.usageEntries = co_await ledger->entries(conversationID);
  co_return reads;
}

std::string compactionSpentText(const std::optional<LLMAuxiliaryOverhead>& row,
                                const std::vector<LLMAuxiliaryUsageEntry>& entries) {
  // Without a figure the answer is a word and not 0, so that an unknown cost does not look like no
  // cost.
  if (!row || !row->spentTokens) return "unavailable";
  // Estimated entries count whether or not they carry figures.
  const bool partlyEstimated = std::any_of(entries.begin(), entries.end(), [](const LLMAuxiliaryUsageEntry& entry) {
    // The purpose is tested too, so an estimated entry of another purpose does not mark the
    // compaction figure. A sum of 1200 with one estimated compaction entry reads "1200 token(s)
    // (partly estimated)".
    return entry.purpose == LLMAuxiliaryPurpose::compaction && entry.isEstimated;
  });
  return std::to_string(*row->spentTokens) + " token(s)" + (partlyEstimated ? " (partly estimated)" : "");
}

}  // namespace

ContextStatusTool::ContextStatusTool(std::string name, ContextToolsSourcePtr source)
    : ContextTool(statusDefinition(std::move(name)), std::move(source)) {}

std::string ContextStatusTool::displaySummary(const ToolArgumentDictionary&) const {
  return "Show context composition";
}

Task<ToolCallResult> ContextStatusTool::executeWithContext(ToolExecutionContext context, ToolArgumentDictionary) const {
  const ContextToolsSourcePtr reader = source();
  const UUID conversationID = context.conversationID;
  auto reading = platform::async::spawn(readStatus(reader, conversationID));
  // After this wait nothing touches the tool object: the reader and the id are local copies and
  // report is static.
  const StatusReads reads = co_await reading.value();
  std::string text = report(reads.conversation.messages, reads.conversation.blocks, reads.usageEntries);
  co_return ToolCallResult{.content = std::move(text), .executedAt = platform::foundation::Date::now()};
}

std::string ContextStatusTool::report(const std::vector<Message>& messages, const std::vector<CompressionBlock>& blocks,
                                      const std::vector<LLMAuxiliaryUsageEntry>& usageEntries) {
  const auto resident = llm_context_tiers::orderedActiveBlocks(blocks, messages);
  // Ordered by key, so the tiers are listed from the lowest up: blocks of tiers 2, 1, 1 give "tier
  // 1: 2" and then "tier 2: 1".
  std::map<std::int64_t, std::int64_t> blocksPerTier;
  std::int64_t summaryTokens = 0;
  for (const auto& block : resident) {
    ++blocksPerTier[block.tier];
    summaryTokens += block.estimatedTokens;
  }

  std::string text = "## Context Composition\n\n";
  text += "- Original messages in history: " + std::to_string(messages.size()) + "\n";
  text += "- Estimated full-history tokens: " +
          std::to_string(provider_llm_context::LLMContextTokenEstimator::estimateTokens(messages)) + "\n";
  text += "- Resident active blocks: " + std::to_string(resident.size()) + "\n";
  if (resident.empty()) text += "- (no compression blocks yet)\n";
  for (const auto& [tier, count] : blocksPerTier) {
    text += "- tier " + std::to_string(tier) + ": " + std::to_string(count) + " block(s)\n";
  }
  text += "- Estimated block-summary tokens: " + std::to_string(summaryTokens) + "\n";
  if (resident.empty()) {
    text += "- Coverage watermark: none (nothing folded yet)\n";
  } else {
    // back() needs a non-empty list, which this branch ensures.
    const UUID watermark = resident.back().coveredThroughMessageID;
    const auto found =
        std::find_if(messages.begin(), messages.end(), [&](const Message& message) { return message.id == watermark; });
    // Turns a position into a count: a watermark message at index 4 means 5 folded messages. If
    // the message is no longer in the history the count is 0, while its id is still shown.
    const std::size_t folded = found == messages.end() ? 0 : static_cast<std::size_t>(found - messages.begin()) + 1;
    text += "- Coverage watermark: " + watermark.uuidString() + " (" + std::to_string(folded) + " message(s) folded)\n";
  }
  // A short history is wholly recent: 10 messages give 10, 40 give 16.
  const std::size_t recentZone = std::min(messages.size(), llm_context_tiers::recentTailKeptVerbatim);
  text += "- Verbatim recent zone: last " + std::to_string(recentZone) + " message(s)\n";
  text += "\n### Compaction cost (behind the scenes)\n";
  const auto compaction = LLMAuxiliaryOverhead::summary(LLMAuxiliaryPurpose::compaction, usageEntries);
  text += "- Calls: " + std::to_string(compaction ? compaction->callCount : 0) + "\n";
  text += "- Spent: " + compactionSpentText(compaction, usageEntries);
  // The hint needs a block to point at, so it is left out while there is none.
  if (!resident.empty()) {
    text += "\n\nUse `search_context` to find a detail, or `decompress_context` with a block id to restore originals.";
  }
  return text;
}

}  // namespace kivo::llm_context_tools
