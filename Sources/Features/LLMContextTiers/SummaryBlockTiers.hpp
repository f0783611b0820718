#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "LLMContextFitting/MessageFitting.hpp"
#include "LLMContextStores/CompressionBlock.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "ProviderLLMContext/LLMContextBudget.hpp"
#include "ProviderMessage/Message.hpp"

namespace kivo::llm_context_tiers {

// A tier-1 block summarises a run of conversation messages; four active blocks of one tier are
// summarised together into one block of the next tier and set inactive. The newest active block (in
// resident order) is the coverage watermark: a prepared context carries the active blocks in place
// of the history up to and including its covered-through message, and the messages after it
// verbatim. Everything here is pure and runs on the caller's thread.

// The newest messages of a history that are never folded.
inline constexpr std::size_t recentTailKeptVerbatim = 16;
// The tier-1 run a fold needs once the conversation has an active block (without one, 1 suffices).
inline constexpr std::size_t minimumTierOneRun = 16;
// A tier is folded once it has this many active blocks; exactly the first this many are folded.
inline constexpr std::size_t foldGroupSize = 4;
// Content, reasoning and each tool call's arguments of a fold message are cut to this many
// characters.
inline constexpr std::size_t foldTextCharacterLimit = 4000;
// At most this many messages go into one tier-1 call ...
inline constexpr std::size_t foldMessagesPerCall = 400;
// ... and at most this many estimated tokens.
inline constexpr std::int64_t foldInputTokenCap = 128000;

// The active blocks in resident order. Where the covered-through messages of two blocks both stand
// in the history, the earlier position comes first; otherwise the earlier creation time, and of two
// blocks created at the same time the smaller id text. Blocks whose message is gone are merged into
// the positioned ones by creation time, so the order is total and the same whatever order the
// blocks come in, even when the pairwise rule alone would go round in a circle.
std::vector<llm_context_stores::CompressionBlock> orderedActiveBlocks(
    const std::vector<llm_context_stores::CompressionBlock>& blocks,
    const std::vector<provider_message::Message>& messages);
std::vector<llm_context_stores::CompressionBlock> orderedActiveBlocks(
    const std::vector<llm_context_stores::CompressionBlock>& blocks, llm_context_fitting::MessageRefs messages);

// The system message that stands for the block in a prepared context: the block's id and creation
// time, the content "Conversation summary (tier N, older messages):\n\n" + the summary, and the
// metadata "llmContext" = "summary", "llmContextBlockID" and "llmContextTier".
provider_message::Message summaryMessage(const llm_context_stores::CompressionBlock& block,
                                         platform::foundation::UUID conversationID);

// The leading system messages of the history, then one summary message per block in the given
// (resident) order.
std::vector<provider_message::Message> contextPrefix(const std::vector<provider_message::Message>& messages,
                                                     const std::vector<llm_context_stores::CompressionBlock>& blocks,
                                                     platform::foundation::UUID conversationID);
std::vector<provider_message::Message> contextPrefix(llm_context_fitting::MessageRefs messages,
                                                     const std::vector<llm_context_stores::CompressionBlock>& blocks,
                                                     platform::foundation::UUID conversationID);

// Whether a tier-1 block may take `message`: it has text beyond white space, calls tools, or is a
// tool's result for a call.
bool isTierOneFoldCandidate(const provider_message::Message& message);

// The messages eligible for the next tier-1 block: those after the watermark of the last given block
// (from the start without blocks) and before the newest `keepRecentCount`, the end moved back so that
// an answer is never separated from its tool results, empty messages left out. None when the
// watermark message is not in the history, or when fewer than `minimumCount` (at least 1) remain
// with blocks given, or none without blocks.
std::optional<std::vector<provider_message::Message>> tierOneFoldCandidates(
    const std::vector<provider_message::Message>& messages,
    const std::vector<llm_context_stores::CompressionBlock>& blocks, std::int64_t keepRecentCount,
    std::int64_t minimumCount);

// The messages of a tier-1 call, oldest first, each cut to the fold text limit: at most 400, and
// after the first (always taken, whatever its size) no more than the writing model's input limit
// allows (held between 1024 and 128000 tokens, less `reservedTokens`, of which a negative number
// counts 0). The selection then loses any unpaired tool traffic at its end, so it may come back
// empty.
std::vector<provider_message::Message> fitFoldMessages(const std::vector<provider_message::Message>& candidates,
                                                       const provider_llm_context::LLMContextBudget& budget,
                                                       std::int64_t reservedTokens);

// fitFoldMessages of the tierOneFoldCandidates, without copying the candidates the fit does not take;
// none when there are no candidates.
std::optional<std::vector<provider_message::Message>> tierOneFoldSelection(
    const std::vector<provider_message::Message>& messages,
    const std::vector<llm_context_stores::CompressionBlock>& blocks, std::int64_t keepRecentCount,
    std::int64_t minimumCount, const provider_llm_context::LLMContextBudget& budget, std::int64_t reservedTokens);
std::optional<std::vector<provider_message::Message>> tierOneFoldSelection(
    llm_context_fitting::MessageRefs messages, const std::vector<llm_context_stores::CompressionBlock>& blocks,
    std::int64_t keepRecentCount, std::int64_t minimumCount, const provider_llm_context::LLMContextBudget& budget,
    std::int64_t reservedTokens);

// The selection shortened at its end until every result among the candidates of a call made inside
// the selection lies inside it too, and it does not end with a result whose call lies outside it.
std::vector<provider_message::Message> trimUnpairedToolTail(std::vector<provider_message::Message> selection,
                                                            const std::vector<provider_message::Message>& candidates);

// The first four blocks (in the given resident order) of the lowest tier that has at least four;
// none when no tier has.
std::optional<std::vector<llm_context_stores::CompressionBlock>> blocksToFold(
    const std::vector<llm_context_stores::CompressionBlock>& activeBlocks);

}  // namespace kivo::llm_context_tiers
