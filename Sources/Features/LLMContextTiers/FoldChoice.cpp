/*
 * Builds one fold source from a conversation's history, active blocks and budget. Both public
 * overloads find the newest message's id in their own container type and pass it to one template,
 * which tries a run of messages before a group of blocks. Ids are copied out before the messages
 * or blocks are moved into the source.
 */
#include "LLMContextTiers/FoldChoice.hpp"

#include <utility>

#include "LLMContextTiers/SummaryBlockTiers.hpp"

namespace kivo::llm_context_tiers {

namespace {

template <class Messages>
std::optional<llm_context_summary::FoldSource> foldSourceOf(
    const Messages& messages, const platform::foundation::UUID* newestID,
    const std::vector<llm_context_stores::CompressionBlock>& activeBlocks,
    const provider_llm_context::LLMContextBudget& budget) {
  if (auto selection =
          tierOneFoldSelection(messages, activeBlocks, recentTailKeptVerbatim, minimumTierOneRun, budget, 0)) {
    auto fitted = std::move(*selection);
    // A selection can exist yet be empty after fitting and trimming; control then falls through to
    // folding blocks.
    if (!fitted.empty()) {
      llm_context_summary::FoldSource source{.tier = 1};
      for (const auto& message : fitted) source.sourceMessageIDs.push_back(message.id);
      source.coveredThroughMessageID = fitted.back().id;
      // A non-empty selection implies a non-empty history, so the pointer is set here.
      source.sourceLastMessageID = *newestID;
      source.messages = std::move(fitted);
      return source;
    }
  }
  auto group = blocksToFold(activeBlocks);
  if (!group) return std::nullopt;
  // Four tier-1 blocks, for example, give a source of tier 2.
  llm_context_summary::FoldSource source{.tier = group->front().tier + 1};
  for (const auto& block : *group) source.sourceBlockIDs.push_back(block.id);
  source.coveredThroughMessageID = group->back().coveredThroughMessageID;
  // Blocks can be folded with an empty history; the group's own last covered message then stands
  // in for the newest one.
  source.sourceLastMessageID = newestID ? *newestID : group->back().coveredThroughMessageID;
  source.blocks = std::move(*group);
  return source;
}

}  // namespace

std::optional<llm_context_summary::FoldSource> chooseFoldSource(
    const std::vector<provider_message::Message>& messages,
    const std::vector<llm_context_stores::CompressionBlock>& activeBlocks,
    const provider_llm_context::LLMContextBudget& budget) {
  return foldSourceOf(messages, messages.empty() ? nullptr : &messages.back().id, activeBlocks, budget);
}

std::optional<llm_context_summary::FoldSource> chooseFoldSource(
    llm_context_fitting::MessageRefs messages, const std::vector<llm_context_stores::CompressionBlock>& activeBlocks,
    const provider_llm_context::LLMContextBudget& budget) {
  return foldSourceOf(messages, messages.empty() ? nullptr : &messages.back()->id, activeBlocks, budget);
}

}  // namespace kivo::llm_context_tiers
