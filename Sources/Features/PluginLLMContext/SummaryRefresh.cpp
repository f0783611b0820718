// The background refresh that writes summary blocks: at most one scheduled per conversation, and
// the choice of the model that writes the summary.

#include <utility>

#include "LLMContextTiers/FoldChoice.hpp"
#include "LLMContextTiers/SummaryBlockTiers.hpp"
#include "Platform/Async/Cancellation.hpp"
#include "Platform/Async/Sleep.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "PluginLLMContext/LLMContextProvider.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderLLMManager/LLMManaging.hpp"

namespace kivo::plugin_llm_context {

using platform::async::Task;

using llm_context_summary::SummaryRouting;
using provider_llm_context::LLMContextBudget;

// The entry in summaryTasks_ is what limits a conversation to one task. While it exists, a further
// request is dropped, neither queued nor merged, even when its budget or model differs.
void LLMContextProvider::scheduleSummaryRefresh(Request request, bool debounce) {
  if (!isActive_) return;
  // Copied out here because request is moved into the coroutine below, while the id is still
  // needed as the map key.
  const UUID conversationID = request.conversationID;
  if (summaryTasks_.contains(conversationID)) return;
  // The number tells apart successive tasks of one conversation, so a late one can recognise that
  // the entry under its conversation is no longer its own.
  const auto generation = nextGeneration_++;
  // Only a weak reference is captured, so a pending refresh does not keep the provider alive. If
  // the provider is gone when the task starts, the result is skipped.
  auto run = [weak = weak_from_this(), generation, request = std::move(request), debounce]() -> Task<Outcome> {
    const auto self = weak.lock();
    if (!self) co_return Outcome::skipped;
    auto running = self->runScheduledRefresh(generation, request, debounce);
    co_return co_await std::move(running);
  };
  summaryTasks_.insert_or_assign(
      conversationID,
      SummaryTask{.generation = generation, .task = platform::async::spawn(std::move(run)), .pausing = debounce});
}

Task<LLMContextProvider::Outcome> LLMContextProvider::runScheduledRefresh(std::uint64_t generation, Request request,
                                                                          bool debounce) {
  // Holds the provider across every suspension below, since members are used after each co_await.
  auto self = shared_from_this();
  const UUID conversationID = request.conversationID;
  if (debounce) {
    bool cancelled = false;
    try {
      auto pause = platform::async::sleepFor(refreshDebounce);
      co_await pause;
    } catch (const platform::async::CancellationError&) {
      // The catch only records the cancellation, so the check below handles both ways of noticing
      // it, the exception and the flag, with one cleanup.
      cancelled = true;
    }
    if (cancelled || platform::async::isCancelled()) {
      // Without removing the entry, scheduleSummaryRefresh would keep turning away later requests
      // for this conversation.
      endSummaryTask(conversationID, generation);
      co_return Outcome::skipped;
    }
    // The pause is over and the real work begins. The entry is looked up afresh because the map
    // may have changed during the sleep.
    if (const auto found = summaryTasks_.find(conversationID);
        found != summaryTasks_.end() && found->second.generation == generation)
      found->second.pausing = false;
  }
  auto refreshing = refreshSummary(std::move(request));
  const auto outcome = co_await std::move(refreshing);
  // A request waiting for this task resumes only after this, and takes the fold as its own.
  if (const auto found = summaryTasks_.find(conversationID);
      outcome == Outcome::updated && found != summaryTasks_.end() && found->second.generation == generation)
    foldedAhead_.insert(conversationID);
  endSummaryTask(conversationID, generation);
  co_return outcome;
}

void LLMContextProvider::endSummaryTask(UUID conversationID, std::uint64_t generation) {
  // A conversation forgotten meanwhile may already hold a newer task.
  const auto found = summaryTasks_.find(conversationID);
  // For example, if generation 4 ends after its entry was replaced by generation 5, the numbers
  // differ and the entry of 5 stays.
  if (found != summaryTasks_.end() && found->second.generation == generation) summaryTasks_.erase(found);
}

// Tries the cheapest result first: blocks that already fit the routing are reused, and only
// otherwise is a fold chosen and a model asked to write. Skipped means that nothing was written.
Task<LLMContextProvider::Outcome> LLMContextProvider::refreshSummary(Request request) {
  auto self = shared_from_this();
  // Checked again because the provider may have been deactivated between scheduling and this
  // point, for instance during the debounce pause.
  if (!isActive_) co_return Outcome::skipped;
  const UUID conversationID = request.conversationID;

  // Loading has to finish before blocks() is read below, or stored blocks could be missed and
  // their messages folded again.
  auto loading = ensureBlocksLoaded(conversationID);
  co_await std::move(loading);
  auto reading = dialogueWindow(conversationID);
  const auto window = co_await std::move(reading);
  // The newest messages the request's budget reaches, the blocks' messages, the system messages
  // and what the next tier-1 fold reads: the block order, the compaction and the fold choice read
  // no others.
  auto reaching = reachedMessages(window, request);
  auto history = co_await std::move(reaching);

  // Only a model named by the request itself is refused for lacking a route. Stored and fallback
  // models go on to summaryRouting, which has its own handling for a missing route.
  if (request.modelID && !llmProvider_->hasRoute(*request.modelID)) co_return Outcome::skipped;
  const auto routing = summaryRouting(request);

  // Looked up after the last wait on the history, and copied into active before the next
  // suspension, so the iterator is not used across one.
  const auto held = blocks().find(conversationID);
  const auto active = held == blocks().end() ? std::vector<Block>{}
                                             : llm_context_tiers::orderedActiveBlocks(held->second, history->messages);

  if (lastBlockMatchesRouting(active, routing)) {
    // When the existing blocks are not enough to compact the request, control falls through to
    // writing a new one.
    if (compactFromBlocks(history->messages, request, true)) co_return Outcome::reused;
  }

  // Without a model of its own the request follows the selection: a provider no longer selected
  // does not write.
  if (!routing.requestedModelID && routing.mainProviderID) {
    // The selection is read now, after the waits above, so a change made meanwhile counts. No
    // selection at all also skips.
    const auto selected = selectedProviderID();
    if (!selected || *selected != *routing.mainProviderID) co_return Outcome::skipped;
  }

  // The fold must suit the model that reads it. A utility author therefore gets a budget built
  // from its own context window, while the main model uses the request's budget.
  const LLMContextBudget authorBudget =
      routing.isUtility ? LLMContextBudget(routing.authorContextWindowSize, 0, 0.6) : request.budget;
  auto source = llm_context_tiers::chooseFoldSource(history->messages, active, authorBudget);
  // The fold holds copies of what it reads: the list of the history may go (freed on the pool).
  platform::async::releaseOnPool(std::move(history));
  if (!source) co_return Outcome::skipped;

  // The source is kept only for the main model's second try after the utility model's.
  auto summarizing = routing.isUtility ? summaries_->summarize(*source, request, routing)
                                       : summaries_->summarize(std::move(*source), request, routing);
  auto outcome = co_await std::move(summarizing);
  // Only a skipped utility attempt leads to a second try. It reuses the source chosen under the
  // utility budget, so the fold is not chosen again.
  if (outcome == Outcome::skipped && routing.isUtility) {
    // The copy keeps the requested and main fields and replaces those of the author, so the second
    // attempt is attributed to the main model.
    SummaryRouting main = routing;
    main.authorProviderID = routing.mainProviderID;
    main.authorModelName = routing.mainModelName;
    main.authorModelID = routing.mainModelID;
    main.authorContextWindowSize = request.budget.contextWindowTokens;
    main.isUtility = false;
    auto again = summaries_->summarize(std::move(*source), request, std::move(main));
    outcome = co_await std::move(again);
  }
  co_return outcome;
}

// Works in two stages: first the main model the request stands for, then the author that writes
// the summary. The requested model comes from the request, else the conversation's stored id, else
// the fallback pair, which counts only when both halves are present.
SummaryRouting LLMContextProvider::summaryRouting(const Request& request) const {
  const UUID conversationID = request.conversationID;
  std::optional<kit_llm::LLMModelID> stored;
  if (const auto text = conversations_->modelID(conversationID)) stored = kit_llm::LLMModelID::fromRawValue(*text);

  SummaryRouting routing;
  if (request.modelID) {
    routing.requestedModelID = request.modelID;
  } else if (stored) {
    routing.requestedModelID = stored;
  } else if (request.fallbackProviderID && request.fallbackModel) {
    routing.requestedModelID = llmProvider_->resolveModelID(*request.fallbackProviderID, request.fallbackModel);
  }

  std::optional<provider_llm_manager::LLMModelRoute> route;
  if (routing.requestedModelID) route = llmProvider_->resolveRoute(*routing.requestedModelID);

  if (route) {
    routing.mainProviderID = route->providerID;
    routing.mainModelName = route->modelName;
    routing.mainModelID = route->modelID;
  } else {
    // Without a route, only the request's own id is taken apart into provider and name. A stored
    // id that has no route still becomes mainModelID below, but provider and name then come from
    // the fallbacks.
    if (request.modelID) {
      routing.mainProviderID = request.modelID->providerID();
      routing.mainModelName = request.modelID->modelID();
    } else {
      // Provider and name fall back independently: a request with only a fallback model pairs it
      // with the selected provider.
      routing.mainProviderID = request.fallbackProviderID ? request.fallbackProviderID : selectedProviderID();
      routing.mainModelName = request.fallbackModel ? request.fallbackModel : conversations_->modelName(conversationID);
    }
    if (routing.requestedModelID) {
      routing.mainModelID = routing.requestedModelID;
    } else if (routing.mainProviderID && routing.mainModelName) {
      routing.mainModelID = llmProvider_->resolveModelID(*routing.mainProviderID, routing.mainModelName);
    }
  }

  std::optional<provider_llm_manager::LLMModelRoute> utility;
  // The utility model is looked up under the main provider's id, so without a main provider the
  // main model writes.
  if (routing.mainProviderID) utility = llmProvider_->utilityModelRoute(*routing.mainProviderID);
  if (utility) {
    routing.authorProviderID = utility->providerID;
    routing.authorModelName = utility->modelName;
    routing.authorModelID = utility->modelID;
    routing.authorContextWindowSize = utility->modelInfo.contextWindowSize;
    routing.isUtility = true;
  } else {
    routing.authorProviderID = routing.mainProviderID;
    routing.authorModelName = routing.mainModelName;
    routing.authorModelID = routing.mainModelID;
    routing.authorContextWindowSize = request.budget.contextWindowTokens;
    routing.isUtility = false;
  }
  return routing;
}

// Only the last block in order is compared. Either author is accepted: if the utility model is
// "small" and the main one "large", a block by "large" from a second try still matches.
bool LLMContextProvider::lastBlockMatchesRouting(const std::vector<Block>& activeBlocks,
                                                 const SummaryRouting& routing) {
  if (activeBlocks.empty()) return false;
  const auto& last = activeBlocks.back();
  if (last.providerID == routing.authorProviderID && last.modelName == routing.authorModelName) return true;
  return last.providerID == routing.mainProviderID && last.modelName == routing.mainModelName;
}

}  // namespace kivo::plugin_llm_context
