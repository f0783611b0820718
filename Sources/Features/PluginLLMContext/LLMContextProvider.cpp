/*
 * Turns a conversation's stored history into a list of messages for the model's input budget. A
 * preparation takes the dialogue window, scales its token estimate, empties old tool results and
 * returns the whole dialogue while it stays below the hard threshold. Above that it tries the
 * summary blocks it has, waits for a refresh and tries again, and trims as a last resort. Reported
 * token counts and context-limit errors correct the scale for later estimates. State sits in maps
 * by conversation id without a lock, and any await may let another call change them, so entries
 * are looked up again afterwards; pool jobs read immutable windows instead.
 */
#include "PluginLLMContext/LLMContextProvider.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

#include "LLMContextFitting/MessageFitting.hpp"
#include "LLMContextFitting/ToolResultClearing.hpp"
#include "LLMContextFitting/ToolResultClearingRecorder.hpp"
#include "LLMContextStores/CompressionBlockStore.hpp"
#include "LLMContextStores/ContextSummaryStore.hpp"
#include "LLMContextTiers/ResidentBlockLoad.hpp"
#include "LLMContextTiers/SummaryBlockTiers.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Foundation/Date.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderLLMContext/LLMContextTokenEstimator.hpp"
#include "ProviderLLMManager/LLMManaging.hpp"
#include "ProviderMessage/MessageManaging.hpp"

namespace kivo::plugin_llm_context {

using platform::async::Task;

using llm_context_fitting::contextHardThreshold;
using llm_context_fitting::contextSoftThreshold;
using platform::foundation::Date;
using provider_llm_context::LLMContextBudget;
using provider_llm_context::LLMContextEstimateSource;
using provider_llm_context::LLMContextTokenEstimator;
using provider_message::MessageRole;
using provider_message::MessageTimelineEvent;

namespace {

// Every id of `ids` is the id of a message of `messages`.
bool holdsMessages(llm_context_fitting::MessageRefs messages,
                   const std::unordered_set<platform::foundation::UUID>& ids) {
  // Counts matching messages, which equals the number of ids found as long as a message id occurs
  // once in the list. With ids A and B and messages A and C, one is found of two, so the answer is
  // false. An empty set of ids gives true.
  std::size_t found = 0;
  for (const auto* message : messages)
    if (found < ids.size() && ids.contains(message->id)) ++found;
  return found >= ids.size();
}

// What of the newest user message `sent` carries, when it carries it cut: a cut text ends with the
// note of the bytes left out.
std::optional<provider_llm_context::LLMContextShortenedPrompt> shortenedPrompt(
    const DialogueWindow& window, const std::vector<provider_message::Message>& sent) {
  const auto* newest = window.newestUser();
  if (!newest) return std::nullopt;
  // Searched from the end, where the newest user message stands close by. When it is absent, or
  // its text is unchanged, nothing was shortened and there is nothing to report.
  const auto found = std::find_if(sent.rbegin(), sent.rend(), [&](const auto& message) { return message.id == newest->id; });
  if (found == sent.rend() || found->content == newest->content) return std::nullopt;
  // The note carries the sizes, so a text of 1000 bytes with 700 left out reports 300 sent. A
  // changed text without a note counts as wholly left out: total and left out are both the
  // original size, and 0 bytes are reported as sent.
  const auto note = llm_context_fitting::leftOutBytes(found->content);
  const auto total = static_cast<std::int64_t>(note ? note->total : newest->content.size());
  const auto leftOut = static_cast<std::int64_t>(note ? note->leftOut : newest->content.size());
  return provider_llm_context::LLMContextShortenedPrompt{
      .messageID = newest->id, .sentBytes = total - leftOut, .totalBytes = total};
}

}  // namespace

std::shared_ptr<LLMContextProvider> LLMContextProvider::make(
    std::shared_ptr<provider_message::MessageManaging> messages,
    std::shared_ptr<provider_conversation::ConversationManaging> conversations,
    std::shared_ptr<provider_llm_manager::LLMManaging> llmProvider,
    std::shared_ptr<llm_context_stores::ContextSummaryStore> summaryStore,
    std::shared_ptr<llm_context_stores::CompressionBlockStore> blockStore,
    std::shared_ptr<provider_llm_context::LLMAuxiliaryUsageProviding> auxiliaryUsage) {
  // The provider is put under a shared pointer before its helpers are made, because the callback
  // for the newest message needs a weak pointer to it. The helpers are made last, since they take
  // the ledger and the block store from its fields.
  std::shared_ptr<LLMContextProvider> provider(new LLMContextProvider());
  provider->messages_ = std::move(messages);
  provider->conversations_ = std::move(conversations);
  provider->llmProvider_ = std::move(llmProvider);
  provider->summaryStore_ = std::move(summaryStore);
  provider->blockStore_ = std::move(blockStore);
  provider->auxiliaryUsage_ = std::move(auxiliaryUsage);

  // The summary call goes through the LLM manager, which routes it by the request's model id.
  llm_context_summary::SummaryGenerator::ModelCall call =
      [weak = std::weak_ptr<provider_llm_manager::LLMManaging>(provider->llmProvider_)](
          kit_llm::LLMRequest request) -> Task<kit_llm::LLMResponse> {
    const auto manager = weak.lock();
    // Throwing lets the generator see a failed call; an empty response could pass for a summary.
    if (!manager) throw std::runtime_error("LLM manager gone");
    auto sending = manager->send(std::move(request));
    co_return co_await std::move(sending);
  };
  // Weak, because the provider owns the generator and the generator owns this callback: a strong
  // pointer would make a cycle that keeps both alive. Once the provider is gone the answer is that
  // there is no newest message.
  llm_context_summary::SummaryGenerator::NewestMessageID newest =
      [weak = std::weak_ptr<LLMContextProvider>(provider)](UUID conversationID) -> Task<std::optional<UUID>> {
    const auto self = weak.lock();
    if (!self) co_return std::nullopt;
    auto reading = self->messages_->sharedMessagesSnapshot(conversationID);
    const auto stored = co_await std::move(reading);
    co_return DialogueWindow::newestID(stored);
  };
  provider->summaries_ = std::make_shared<llm_context_summary::SummaryGenerator>(
      std::move(call), std::move(newest), provider->auxiliaryUsage_, provider->blockStore_);
  provider->clearingRecorder_ =
      std::make_shared<llm_context_fitting::ToolResultClearingRecorder>(provider->auxiliaryUsage_);
  return provider;
}

LLMContextProvider::~LLMContextProvider() {
  // Reaches refreshes that were still running when the last owner let go. After deactivate the map
  // is empty and this does nothing.
  for (auto& [id, entry] : summaryTasks_) entry.task.cancel();
}

// The blocks live in the summary generator, so blocks loaded from the stores and blocks folded
// later stand in one map.
std::map<LLMContextProvider::UUID, std::vector<LLMContextProvider::Block>>& LLMContextProvider::blocks() {
  return summaries_->blocks();
}

std::map<LLMContextProvider::UUID, llm_context_summary::CompactionMeta>& LLMContextProvider::compactionMeta() {
  return summaries_->compactionMeta();
}

// Gives a copy, which stays good when noteUse later drops the entry. Prewarm requests are not
// among those remembered.
std::optional<LLMContextProvider::Request> LLMContextProvider::lastPreparationRequest(UUID conversationID) const {
  const auto found = lastPreparationRequests_.find(conversationID);
  if (found == lastPreparationRequests_.end()) return std::nullopt;
  return found->second;
}

// --- Requests and history ---------------------------------------------------------------------------

LLMContextProvider::Request LLMContextProvider::defaultPreparationRequest(UUID conversationID, Mode mode) const {
  // The conversation's own model comes first and the globally selected one stands in when it has
  // none. A route, when one is found, then settles provider, model name and model info together;
  // the rest of the method is for the case without a route.
  std::optional<kit_llm::LLMModelID> modelID;
  if (const auto stored = conversations_->modelID(conversationID)) modelID = kit_llm::LLMModelID::fromRawValue(*stored);
  if (!modelID) modelID = llmProvider_->selectedModelID();

  std::optional<provider_llm_manager::LLMModelRoute> route;
  if (modelID) route = llmProvider_->resolveRoute(*modelID);

  std::optional<std::string> providerID = route ? std::optional(route->providerID) : selectedProviderID();
  const auto provider = providerID ? llmProvider_->provider(*providerID) : nullptr;

  std::optional<std::string> modelName;
  std::optional<kit_llm::LLMModelInfo> modelInfo;
  if (route) {
    modelName = route->modelName;
    modelInfo = route->modelInfo;
  } else {
    const auto storedName = conversations_->modelName(conversationID);
    const auto models = provider ? provider->models() : std::vector<kit_llm::LLMModelInfo>{};
    const auto listed = [&](const std::string& name) {
      return std::find_if(models.begin(), models.end(), [&](const auto& model) { return model.id == name; });
    };
    // The conversation's stored name counts only while the provider still lists it. Next come the
    // selected model and the provider's default. The unlisted stored name comes back as the last
    // resort, when there is neither a provider nor a selected model.
    if (provider && storedName && listed(*storedName) != models.end()) {
      modelName = storedName;
    } else if (const auto selected = llmProvider_->selectedModel()) {
      modelName = selected;
    } else if (provider) {
      modelName = provider->providerInfo().defaultModel;
    } else {
      modelName = storedName;
    }
    if (provider) {
      // A name the provider does not list borrows the info of the default model, so that the
      // budget still has a context window to work from. If the default is not listed either, the
      // info stays empty.
      auto found = modelName ? listed(*modelName) : models.end();
      if (found == models.end()) found = listed(provider->providerInfo().defaultModel);
      if (found != models.end()) modelInfo = *found;
    }
  }

  const LLMContextBudget budget(modelInfo ? modelInfo->contextWindowSize : std::nullopt, 0, 0.6);
  // The id is taken from the route and not from the lookup above, so an id that could not be
  // resolved is left out and the request goes by its provider and model names.
  return Request(conversationID, route ? std::optional(route->modelID) : std::nullopt, std::move(providerID),
                 std::move(modelName), budget, mode);
}

std::optional<std::string> LLMContextProvider::selectedProviderID() const {
  // Without a selection the first provider in the list stands in. An empty list or a null first
  // entry gives none.
  if (auto selected = llmProvider_->selectedProviderID()) return selected;
  const auto providers = llmProvider_->allProviders();
  if (providers.empty() || !providers.front()) return std::nullopt;
  return providers.front()->providerInfo().id;
}

Task<std::vector<provider_message::Message>> LLMContextProvider::contextMessages(UUID conversationID) {
  // Keeps the provider alive while the coroutine is suspended, as its last outside owner may let
  // go in the meantime. The other coroutines here that use the provider after an await do the
  // same.
  auto self = shared_from_this();
  auto reading = dialogueWindow(conversationID);
  const auto window = co_await std::move(reading);
  // Copying a long dialogue takes time, so it happens on the pool. The job owns the window, which
  // keeps the history beneath it alive.
  auto copy = [window] { return window->all(); };
  co_return co_await platform::async::runBlocking(std::move(copy), platform::async::WorkPriority::userInitiated);
}

Task<std::shared_ptr<const DialogueWindow>> LLMContextProvider::dialogueWindow(UUID conversationID) {
  auto self = shared_from_this();
  auto reading = messages_->sharedMessagesSnapshot(conversationID);
  auto stored = co_await std::move(reading);
  std::shared_ptr<const DialogueWindow> earlier;
  if (const auto found = windows_.find(conversationID); found != windows_.end()) {
    found->second.lastUse = ++windowUses_;
    // The same history object means the same contents, since the shared list is const, so the
    // window found in it still holds. The windows kept here are whole ones; a window with cleared
    // results is used by its preparation and does not enter this map.
    if (found->second.window->stored() == stored) co_return found->second.window;
    earlier = found->second.window;
  }
  std::shared_ptr<const DialogueWindow> window;
  // The messages added since the window before are few: found here, without a trip to the pool.
  constexpr std::size_t foundInPlace = 512;
  const std::size_t reused = earlier ? DialogueWindow::reusable(stored, *earlier) : 0;
  // With 10000 messages of which 9700 are shared, 300 are left and are looked at right here. With
  // 9000 shared, 1000 are left and the work goes to the pool. The subtraction cannot wrap, because
  // the shared messages are leading messages of this same history.
  if (reused > 0 && stored->size() - reused <= foundInPlace) {
    window = std::make_shared<const DialogueWindow>(stored, *earlier, reused);
  } else {
    // Takes the history over, so it must not be read after this line.
    auto find = [stored = std::move(stored), earlier, reused] {
      return reused > 0 ? std::make_shared<const DialogueWindow>(stored, *earlier, reused)
                        : std::make_shared<const DialogueWindow>(stored);
    };
    window = co_await platform::async::runBlocking(std::move(find), platform::async::WorkPriority::userInitiated);
  }
  // The history a newer one replaces may be held by nobody else: freed away from the main actor.
  auto& kept = windows_[conversationID];
  // The entry was looked up again after the await, since the map may have changed while the pool
  // worked. The old window is taken out, not overwritten, so that it can be handed to the pool.
  auto replaced = std::exchange(kept.window, window);
  kept.lastUse = ++windowUses_;
  // This pointer may name the window just replaced. Were it kept, the last release could fall to
  // the end of this coroutine instead of the pool.
  earlier.reset();
  platform::async::releaseOnPool(std::move(replaced));
  // A call adds at most one entry, so taking out one is enough to hold the bound. The window just
  // stored has the highest use number and is therefore not the oldest.
  if (windows_.size() > keptWindows) {
    const auto oldest = std::min_element(windows_.begin(), windows_.end(), [](const auto& lhs, const auto& rhs) {
      return lhs.second.lastUse < rhs.second.lastUse;
    });
    platform::async::releaseOnPool(std::move(oldest->second.window));
    windows_.erase(oldest);
  }
  co_return window;
}

Task<std::shared_ptr<const DialogueWindow::Reached>> LLMContextProvider::reachedMessages(
    std::shared_ptr<const DialogueWindow> window, const Request& request) {
  auto self = shared_from_this();
  const UUID conversationID = request.conversationID;
  // Gathers everything the reached messages depend on before the await, and so serves both as the
  // input of the search and as the key that a later call is compared with.
  Reach made{.window = window,
             .tokenLimit = request.budget.inputTokenLimit(),
             .watermarks = activeWatermarks(conversationID),
             .foldAfter = foldStart(conversationID, *window).after};
  if (const auto found = reaches_.find(conversationID); found != reaches_.end()) {
    const auto& last = found->second;
    // The cache holds weak pointers, so it does not keep a history in memory: an earlier result
    // can be shared only while some preparation still owns it. A new window, limit, set of
    // watermarks or fold start makes the search run again.
    if (auto messages = last.messages.lock(); messages && last.window.lock() == window &&
                                              last.tokenLimit == made.tokenLimit &&
                                              last.watermarks == made.watermarks && last.foldAfter == made.foldAfter)
      co_return messages;
  }
  // Works on copies, because the key itself is moved into the map once the search is done.
  auto find = [window, limit = made.tokenLimit, watermarks = made.watermarks, after = made.foldAfter] {
    return window->reachInPlace(limit, watermarks, DialogueWindow::FoldStart{.after = after});
  };
  auto messages =
      co_await platform::async::runBlocking(std::move(find), platform::async::WorkPriority::userInitiated);
  made.messages = messages;
  reaches_.insert_or_assign(conversationID, std::move(made));
  co_return messages;
}

DialogueWindow::FoldStart LLMContextProvider::foldStart(UUID conversationID, const DialogueWindow& window) {
  DialogueWindow::FoldStart start;
  // No blocks, or none active, leaves the start empty, which means that folding begins at the
  // first message.
  const auto held = blocks().find(conversationID);
  if (held == blocks().end()) return start;
  // The block order depends only on where the covered messages stand among one another.
  const auto ordered =
      llm_context_tiers::orderedActiveBlocks(held->second, window.withIDs(activeWatermarks(conversationID)));
  // The last block in order is the one the next fold continues from: it starts after the message
  // that this block covers through.
  if (!ordered.empty()) start.after = ordered.back().coveredThroughMessageID;
  return start;
}

std::unordered_set<LLMContextProvider::UUID> LLMContextProvider::activeWatermarks(UUID conversationID) {
  // A set, so two active blocks that end at the same message give one id. Inactive blocks no
  // longer stand for any messages and are passed over.
  std::unordered_set<UUID> watermarks;
  if (const auto held = blocks().find(conversationID); held != blocks().end())
    for (const auto& block : held->second)
      if (block.active) watermarks.insert(block.coveredThroughMessageID);
  return watermarks;
}

std::optional<provider_message::Message> LLMContextProvider::message(UUID messageID, UUID conversationID) {
  return messages_->message(messageID, conversationID);
}

// Names the model whose correction factor applies. Provider p and model m give "p/m" whether they
// come from the model id or from the fallback names, so both forms of a request share one factor.
std::string LLMContextProvider::calibrationKey(const Request& request) {
  const std::string provider =
      request.modelID ? request.modelID->providerID() : request.fallbackProviderID.value_or("unknown-provider");
  const std::string model =
      request.modelID ? request.modelID->modelID() : request.fallbackModel.value_or("unknown-model");
  return provider + "/" + model;
}

double LLMContextProvider::calibrationFactor(const std::string& key) const {
  // A model that nothing has been learnt about yet counts with its raw estimate.
  const auto found = calibrationFactors_.find(key);
  return found == calibrationFactors_.end() ? 1.0 : found->second;
}

std::int64_t LLMContextProvider::calibratedEstimate(const std::vector<Message>& messages,
                                                    const std::string& key) const {
  return calibrated(LLMContextTokenEstimator::estimateTokens(messages), key);
}

std::int64_t LLMContextProvider::calibrated(std::int64_t raw, const std::string& key) const {
  // Rounds up, so that a fraction of a token counts as a whole one: a raw 1001 at a factor of
  // 1.5625 is 1564.0625 and becomes 1565.
  const long double scaled =
      std::ceil(static_cast<long double>(calibrationFactor(key)) * static_cast<long double>(raw));
  // A value beyond the integer range would make the cast below undefined, so it becomes the
  // largest integer instead. Written as a negation, the test also catches a value that is not a
  // number.
  if (!(scaled < static_cast<long double>(std::numeric_limits<std::int64_t>::max())))
    return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(scaled);
}

LLMContextProvider::Result LLMContextProvider::result(std::vector<Message> messages, std::int64_t estimate,
                                                      const Request& request, bool didCompact, bool didFallback) const {
  return Result{.messages = std::move(messages),
                .estimatedInputTokens = estimate,
                .inputTokenLimit = request.budget.inputTokenLimit(),
                .estimateSource = request.budget.usesFallbackWindow() ? LLMContextEstimateSource::fallback
                                                                      : LLMContextEstimateSource::estimated,
                .didCompact = didCompact,
                .didFallback = didFallback};
}

// --- The contract --------------------------------------------------------------------------------------

Task<std::vector<provider_message::Message>> LLMContextProvider::prepareContext(Request request) {
  auto self = shared_from_this();
  auto preparing = prepareContextForSend(std::move(request));
  auto prepared = co_await std::move(preparing);
  co_return std::move(prepared.messages);
}

Task<LLMContextProvider::Result> LLMContextProvider::prepareContext(UUID conversationID) {
  auto self = shared_from_this();
  auto preparing = prepareContextForSend(defaultPreparationRequest(conversationID, Mode::beforeSend));
  co_return co_await std::move(preparing);
}

Task<LLMContextProvider::Result> LLMContextProvider::prepareContextForSend(Request request) {
  auto self = shared_from_this();
  const UUID conversationID = request.conversationID;
  // Counted from here until the call returns, on whichever path. While the count stands, canDrop
  // refuses the conversation, so a preparation of another one cannot evict its state during the
  // awaits below.
  const Preparing preparing(*this, conversationID);
  noteUse(conversationID);
  // A prewarm is not followed by a send, so it must not replace the request of the last real one.
  if (request.mode != Mode::prewarm) lastPreparationRequests_.insert_or_assign(conversationID, request);

  // The conversation's blocks, read once, do not depend on its history: read while it is.
  if (!blockLoadStates_.contains(conversationID)) platform::async::spawn(ensureBlocksLoaded(conversationID));
  auto reading = dialogueWindow(conversationID);
  auto window = co_await std::move(reading);
  const std::string key = calibrationKey(request);
  const auto limit = request.budget.inputTokenLimit();
  const auto soft = contextSoftThreshold(limit);
  const auto hard = contextHardThreshold(limit);

  // The mark is used up by this call, whatever the history holds.
  const bool forced = forcedCompactionIDs_.erase(conversationID) > 0;
  // Nothing to send costs nothing, and no refresh is started for it. The blocks are not waited for
  // either.
  if (window->empty()) {
    auto empty = result({}, 0, request, false, false);
    co_return empty;
  }

  std::int64_t estimate = calibrated(window->rawEstimate(), key);

  const Date now = Date::now();
  // The cleared window is a new object for this preparation alone; the one kept for the
  // conversation is unchanged. From here on the estimate has to be the one of the cleared window,
  // as the thresholds below are compared with it.
  if (auto cleared = window->clearingOldToolResults(estimate, hard, window->back().createdAt, now)) {
    window = std::move(cleared);
    const auto before = estimate;
    estimate = calibrated(window->rawEstimate(), key);
    // The saving is recorded for preparations that lead to a send, with the estimates before and
    // after the clearing.
    if (request.mode != Mode::prewarm) {
      auto recording =
          clearingRecorder_->recordToolResultClearing(request, window->back().id, before, estimate, hard, now);
      co_await std::move(recording);
    }
  }

  const bool emergency = request.mode == Mode::emergency;
  // Starting at the soft threshold gives the fold time to be written before the hard one forces a
  // preparation to wait for it. Where the window size is only a fallback the estimate is a weak
  // guide, so length counts too: 41 messages start a refresh, 40 do not.
  if (estimate >= soft || emergency || forced || (request.budget.usesFallbackWindow() && window->size() > 40)) {
    scheduleSummaryRefresh(request, true);
  }

  // Joins the load started above or one already running. The watermarks and the compaction below
  // read the blocks as they stand, so stored blocks have to be in memory first.
  auto loading = ensureBlocksLoaded(conversationID);
  co_await std::move(loading);

  const Reason reason = forced ? Reason::contextLimitRetry : emergency ? Reason::emergency : Reason::hardThreshold;
  // Below the hard threshold the dialogue goes out whole, apart from results already emptied. A
  // forced or emergency preparation does not stop here however small its estimate, because the
  // model has already refused or may refuse what the estimate calls fitting.
  if (!emergency && !forced && estimate < hard) {
    auto copying = [window] { return window->all(); };
    auto whole =
        co_await platform::async::runBlocking(std::move(copying), platform::async::WorkPriority::userInitiated);
    co_return result(std::move(whole), estimate, request, false, false);
  }

  // Begun once for both attempts below. Whichever attempt succeeds moves it into its recording and
  // returns, so it is not used twice.
  auto rowReadying = readyCompactionRow(request, *window);

  // What follows reads only the newest messages that fit, the blocks' messages and the system
  // messages: a list of those serves it as the whole history would.
  auto reaching = reachedMessages(window, request);
  auto history = co_await std::move(reaching);

  // A fold already written, with every newer message beside it.
  if (auto first = compactFromBlocks(history->messages, request, true)) {
    const auto compacted = calibratedEstimate(first->messages, key);
    // Fitting alone is not enough. With a limit of 100000 and an estimate of 90000, a compaction
    // of 95000 is turned down because it would send more than before, and the preparation goes on.
    if (compacted <= limit && compacted < estimate) {
      // The reached list points into the history, while the compacted messages are held by value,
      // so the list can be released first. It must not be read after this line.
      platform::async::releaseOnPool(std::move(history));
      auto recording = recordCompaction(request, estimate, compacted, reason, std::move(rowReadying));
      co_await std::move(recording);
      auto compactedResult = result(std::move(first->messages), compacted, request, true, false);
      compactedResult.shortenedPrompt = shortenedPrompt(*window, compactedResult.messages);
      co_return compactedResult;
    }
  }

  // The refresh that is running (or one run now), then whatever it left.
  auto waiting = awaitSummaryRefresh(request);
  co_await std::move(waiting);
  // The list held the messages the refresh's fold could cover; a block it did not cover (another
  // request's fold, blocks loaded meanwhile) needs a new one.
  if (!holdsMessages(history->messages, activeWatermarks(conversationID))) {
    // The watermarks are part of the key in reachedMessages, so this second request searches again
    // with the new ones and does not get the old list back.
    platform::async::releaseOnPool(std::move(history));
    auto reachingAgain = reachedMessages(window, request);
    history = co_await std::move(reachingAgain);
  }
  // Same test and same steps as the first attempt, now with whatever blocks the refresh left
  // behind.
  if (auto second = compactFromBlocks(history->messages, request)) {
    const auto compacted = calibratedEstimate(second->messages, key);
    if (compacted <= limit && compacted < estimate) {
      platform::async::releaseOnPool(std::move(history));
      auto recording = recordCompaction(request, estimate, compacted, reason, std::move(rowReadying));
      co_await std::move(recording);
      auto compactedResult = result(std::move(second->messages), compacted, request, true, false);
      compactedResult.shortenedPrompt = shortenedPrompt(*window, compactedResult.messages);
      co_return compactedResult;
    }
  }

  // Reached when no summary brings the dialogue within the limit. The trim gets the calibration
  // factor so that it measures messages on the same scale as the estimates here. No compaction is
  // recorded, and the result is marked as a fallback.
  auto trimmed = llm_context_fitting::fallbackTrim(history->messages, request.budget, calibrationFactor(key));
  platform::async::releaseOnPool(std::move(history));
  const auto trimmedEstimate = calibratedEstimate(trimmed, key);
  auto trimmedResult = result(std::move(trimmed), trimmedEstimate, request, false, true);
  trimmedResult.shortenedPrompt = shortenedPrompt(*window, trimmedResult.messages);
  co_return trimmedResult;
}

void LLMContextProvider::recordActualInputTokens(std::int64_t reported, const Request& request,
                                                 std::int64_t estimatedTokens) {
  // A count below one means that nothing usable was reported or estimated, and learning from it
  // would distort the factor.
  if (reported < 1 || estimatedTokens < 1) return;
  const std::string key = calibrationKey(request);
  const double old = calibrationFactor(key);
  // Takes the factor out of the estimate to get the raw one back. This holds when the estimate was
  // made with the factor that is stored now.
  const double base = static_cast<double>(estimatedTokens) / old;
  if (!(base > 0)) return;
  // The provider counts the tool schemas as input, but the estimate covers messages alone, so they
  // are taken off before the two are compared.
  const auto sent = std::max<std::int64_t>(reported - request.budget.toolSchemaTokens, 0);
  const double ratio = std::clamp(static_cast<double>(sent) / base, 1.0, 4.0);
  // Rises at once and falls slowly, as an estimate that is too low risks a refused request. With
  // an estimate of 12000 at factor 1.5 the raw value is 8000: a report of 16000 sets the factor to
  // 2.0 directly, while 10000 gives a ratio of 1.25 and moves it only to 1.4375. It stays between
  // 1 and 4.
  const double updated = old <= ratio ? ratio : std::max(0.75 * old + 0.25 * ratio, 1.0);
  calibrationFactors_.insert_or_assign(key, updated);
}

void LLMContextProvider::noteContextLimitExceeded(const Request& request) {
  const std::string key = calibrationKey(request);
  const auto found = calibrationFactors_.find(key);
  // Each refusal raises the factor by a quarter, up to 4: 2.0 becomes 2.5, and 3.5 stops at 4.0.
  // From 1.25 or below it goes straight to 1.5625, which is two such steps from 1.
  const double factor =
      found == calibrationFactors_.end() || found->second <= 1.25 ? 1.5625 : std::min(found->second * 1.25, 4.0);
  calibrationFactors_.insert_or_assign(key, factor);
  // The next preparation of the conversation uses this mark up and compacts whatever its estimate
  // says. Until then the mark also keeps the conversation from being dropped.
  forcedCompactionIDs_.insert(request.conversationID);

  // Same conversation, model and budget in emergency mode. The model id is also spelled out in the
  // fallback names, which leaves the calibration key as it was.
  Request emergency(request.conversationID, request.modelID,
                    request.modelID ? std::optional(request.modelID->providerID()) : request.fallbackProviderID,
                    request.modelID ? std::optional(request.modelID->modelID()) : request.fallbackModel, request.budget,
                    Mode::emergency);
  scheduleSummaryRefresh(std::move(emergency), false);
}

// --- Blocks ------------------------------------------------------------------------------------------------

Task<void> LLMContextProvider::ensureBlocksLoaded(UUID conversationID) {
  auto self = shared_from_this();
  // A conversation has no entry, one with a running load, or one that is loaded. Callers that come
  // during a load wait for the same task, so the stores are read once. The entry is not touched
  // after the await, as it may have been erased by then.
  if (const auto found = blockLoadStates_.find(conversationID); found != blockLoadStates_.end()) {
    if (found->second.loaded) co_return;
    auto waiting = found->second.task.value();
    co_await waiting;
    co_return;
  }

  noteUse(conversationID);
  // Tells one load from the next. If load 7 is running when the conversation is forgotten and load
  // 8 starts, load 7 finds number 8 in the entry when it ends and throws its blocks away.
  const auto generation = nextGeneration_++;
  auto load = [weak = weak_from_this(), conversationID, generation]() -> Task<void> {
    std::shared_ptr<llm_context_stores::CompressionBlockStore> blockStore;
    std::shared_ptr<llm_context_stores::ContextSummaryStore> summaryStore;
    // The strong pointer lasts just long enough to copy the stores, so a slow read does not keep
    // the provider alive.
    if (const auto provider = weak.lock()) {
      blockStore = provider->blockStore_;
      summaryStore = provider->summaryStore_;
    } else {
      co_return;
    }
    auto loading =
        llm_context_tiers::loadResidentBlocks(conversationID, std::move(blockStore), std::move(summaryStore));
    auto loaded = co_await std::move(loading);
    const auto provider = weak.lock();
    if (!provider) co_return;
    // Forgotten or deactivated meanwhile: the load no longer belongs to the conversation.
    const auto state = provider->blockLoadStates_.find(conversationID);
    if (state == provider->blockLoadStates_.end() || state->second.generation != generation) co_return;
    // A load that brings nothing leaves the blocks in memory as they are. The entry is marked
    // loaded even so, and the stores are not asked again for as long as it stays.
    if (loaded) provider->blocks()[conversationID] = std::move(*loaded);
    state->second.loaded = true;
  };
  BlockLoad entry{.generation = generation, .loaded = false, .task = platform::async::spawn(std::move(load))};
  // Taken before the entry is moved into the map, so the wait below does not depend on the entry
  // still being there.
  auto waiting = entry.task.value();
  blockLoadStates_.insert_or_assign(conversationID, std::move(entry));
  co_await waiting;
}

Task<std::vector<LLMContextProvider::Block>> LLMContextProvider::loadedBlocks(UUID conversationID) {
  auto self = shared_from_this();
  auto loading = ensureBlocksLoaded(conversationID);
  co_await std::move(loading);
  // The caller gets its own copy, or an empty list when the conversation has no blocks.
  const auto found = blocks().find(conversationID);
  co_return found == blocks().end() ? std::vector<Block>{} : found->second;
}

// --- Lifecycle ----------------------------------------------------------------------------------------------

LLMContextProvider::Preparing::Preparing(LLMContextProvider& provider, UUID conversationID)
    : provider_(provider), conversationID_(conversationID) {
  // A count and not a flag, because preparations of one conversation may overlap and the first to
  // end must not release it for the others.
  ++provider_.preparing_[conversationID_];
}

LLMContextProvider::Preparing::~Preparing() {
  // Neither forgetting a conversation nor deactivating touches these counts, so each guard finds
  // what it added. The entry goes at zero, because canDrop takes its mere presence as a running
  // preparation.
  const auto found = provider_.preparing_.find(conversationID_);
  if (found != provider_.preparing_.end() && --found->second == 0) provider_.preparing_.erase(found);
  // A fold made before this preparation ended is no longer ahead of the conversation's requests.
  provider_.foldedAhead_.erase(conversationID_);
}

// Whether the memory of a conversation can go without losing anything: no work on it is running,
// no forced compaction is waiting, and what is held can be read again or has been written down.
bool LLMContextProvider::canDrop(UUID conversationID) const {
  if (preparing_.contains(conversationID) || summaryTasks_.contains(conversationID) ||
      forcedCompactionIDs_.contains(conversationID)) {
    return false;
  }
  if (const auto load = blockLoadStates_.find(conversationID); load != blockLoadStates_.end() && !load->second.loaded) {
    return false;
  }
  // Blocks only in memory cannot be read again.
  if (!blockStore_) {
    if (const auto held = summaries_->blocks().find(conversationID);
        held != summaries_->blocks().end() && !held->second.empty()) {
      return false;
    }
  }
  // The latest fold's facts are needed until its compaction row is written.
  if (const auto meta = summaries_->compactionMeta().find(conversationID); meta != summaries_->compactionMeta().end()) {
    // The row lists the messages its folds ended at. When the latest fold's last message is among
    // them, the facts are already written and the copy in memory can go.
    const auto rows = compactionRows_.find(conversationID);
    if (rows == compactionRows_.end() || !rows->second.sourceIDs.contains(meta->second.sourceLastMessageID)) {
      return false;
    }
  }
  return true;
}

void LLMContextProvider::noteUse(UUID conversationID) {
  // Touched first, so that the conversation in use counts as the newest and the older ones come up
  // for removal.
  conversationOrder_.touch(conversationID);
  const auto droppable = [this](const UUID& id) { return canDrop(id); };
  for (const auto& id : conversationOrder_.overflow(keptConversations, droppable)) {
    conversationOrder_.erase(id);
    // Running refreshes, forced marks and preparation counts are not erased here, because canDrop
    // has already refused any conversation that has one. Calibration factors belong to models and
    // outlive the conversations they were learnt from.
    blocks().erase(id);
    compactionMeta().erase(id);
    compactionRows_.erase(id);
    blockLoadStates_.erase(id);
    windows_.erase(id);
    reaches_.erase(id);
    lastPreparationRequests_.erase(id);
  }
}

std::size_t LLMContextProvider::heldConversationCount() const {
  // A set, so a conversation that stands in several maps counts once.
  std::set<UUID> held;
  for (const auto& [id, value] : summaries_->blocks()) held.insert(id);
  for (const auto& [id, value] : summaries_->compactionMeta()) held.insert(id);
  for (const auto& [id, value] : compactionRows_) held.insert(id);
  for (const auto& [id, value] : blockLoadStates_) held.insert(id);
  for (const auto& [id, value] : windows_) held.insert(id);
  for (const auto& [id, value] : reaches_) held.insert(id);
  for (const auto& [id, value] : lastPreparationRequests_) held.insert(id);
  for (const auto& [id, value] : summaryTasks_) held.insert(id);
  held.insert(forcedCompactionIDs_.begin(), forcedCompactionIDs_.end());
  return held.size();
}

Task<void> LLMContextProvider::forgetConversation(UUID conversationID) {
  auto self = shared_from_this();
  // Cancelled before the maps are emptied, since the refresh works on the state that is about to
  // go.
  if (const auto found = summaryTasks_.find(conversationID); found != summaryTasks_.end()) {
    found->second.task.cancel();
    summaryTasks_.erase(found);
  }
  foldedAhead_.erase(conversationID);
  blocks().erase(conversationID);
  compactionMeta().erase(conversationID);
  compactionRows_.erase(conversationID);
  clearingRecorder_->forgetConversation(conversationID);
  // Without its entry, a load still running finds no matching generation and drops what it read.
  // All the memory state goes before the first await, so no other call sees the conversation half
  // forgotten.
  blockLoadStates_.erase(conversationID);
  windows_.erase(conversationID);
  reaches_.erase(conversationID);
  lastPreparationRequests_.erase(conversationID);
  forcedCompactionIDs_.erase(conversationID);
  conversationOrder_.erase(conversationID);

  if (const auto store = blockStore_) {
    // The two stores have separate try blocks, so a failure to delete the blocks does not leave
    // the summary behind as well.
    try {
      auto deleting = store->deleteBlocks(conversationID);
      co_await std::move(deleting);
    } catch (...) {
      // The memory state is gone either way; a later load finds what the store kept.
    }
  }
  if (const auto store = summaryStore_) {
    try {
      auto deleting = store->deleteSummary(conversationID);
      co_await std::move(deleting);
    } catch (...) {
    }
  }
}

void LLMContextProvider::deactivate() {
  // Empties memory and leaves the stores alone, so blocks and summaries are there for the next
  // start. Loads still running find no entry and discard their result. Factors and preparation
  // counts stay: preparations under way still have guards that will take their counts back.
  isActive_ = false;
  for (auto& [id, entry] : summaryTasks_) entry.task.cancel();
  summaryTasks_.clear();
  foldedAhead_.clear();
  blocks().clear();
  compactionMeta().clear();
  compactionRows_.clear();
  clearingRecorder_->reset();
  blockLoadStates_.clear();
  windows_.clear();
  reaches_.clear();
  lastPreparationRequests_.clear();
  forcedCompactionIDs_.clear();
  conversationOrder_ = {};
}

}  // namespace kivo::plugin_llm_context
