#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "LLMContextStores/CompressionBlock.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/UUID.hpp"

namespace kivo::llm_context_stores {
class CompressionBlockStore;
class ContextSummaryStore;
}  // namespace kivo::llm_context_stores

namespace kivo::llm_context_tiers {

// The one-time load of a conversation's blocks, given the stores the context plugin could open
// (either may be missing). Its result is the conversation's new list of blocks, or none when the
// list the caller holds stays as it is.
//
// The stored blocks, when there are any, are the list. Otherwise (no blocks, or the block store
// failed) a rolling summary of an earlier version becomes one active tier-1 block without sources,
// covering through the summary's message and dated when the summary was last written. That block is
// the list even when it cannot be stored; the earlier summary is deleted only once the block store
// has taken the block, so an unsaved move is made again at the next load. A summary that cannot be
// read, or none, leaves the list as it is. Nothing here throws: store errors are swallowed.
platform::async::Task<std::optional<std::vector<llm_context_stores::CompressionBlock>>> loadResidentBlocks(
    platform::foundation::UUID conversationID, std::shared_ptr<llm_context_stores::CompressionBlockStore> blockStore,
    std::shared_ptr<llm_context_stores::ContextSummaryStore> summaryStore);

}  // namespace kivo::llm_context_tiers
