#pragma once

#include <optional>
#include <vector>

#include "LLMContextFitting/MessageFitting.hpp"
#include "LLMContextStores/CompressionBlock.hpp"
#include "LLMContextSummary/SummaryGeneration.hpp"
#include "ProviderLLMContext/LLMContextBudget.hpp"
#include "ProviderMessage/Message.hpp"

namespace kivo::llm_context_tiers {

// What the next summary call of a conversation folds, given its context history, its active blocks
// in resident order and the writing model's budget. Messages come first: the tier-1 candidates
// (behind the newest 16, at least 16 once there is a block) fitted to the budget. When there are none
// or none fit, the first group of four blocks of the lowest tier that has four. None when neither
// is there. One source per call; the next call goes on from where the new block leaves off.
std::optional<llm_context_summary::FoldSource> chooseFoldSource(
    const std::vector<provider_message::Message>& messages,
    const std::vector<llm_context_stores::CompressionBlock>& activeBlocks,
    const provider_llm_context::LLMContextBudget& budget);
std::optional<llm_context_summary::FoldSource> chooseFoldSource(
    llm_context_fitting::MessageRefs messages, const std::vector<llm_context_stores::CompressionBlock>& activeBlocks,
    const provider_llm_context::LLMContextBudget& budget);

}  // namespace kivo::llm_context_tiers
