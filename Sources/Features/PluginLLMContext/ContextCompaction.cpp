// Compaction from the resident summary blocks: the cut of one request's history and the one
// timeline row written per fold.

#include <deque>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "PluginLLMContext/ContextLocalization.hpp"
#include "LLMContextFitting/MessageFitting.hpp"
#include "LLMContextTiers/SummaryBlockTiers.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Foundation/Date.hpp"
#include "PluginLLMContext/LLMContextProvider.hpp"
#include "ProviderLLMContext/LLMContextTokenEstimator.hpp"
#include "ProviderMessage/MessageManaging.hpp"

namespace kivo::plugin_llm_context {

using platform::async::Task;

using platform::foundation::Date;
using provider_llm_context::LLMContextTokenEstimator;
using provider_message::MessageRole;
using provider_message::MessageTimelineEvent;

namespace {

// Shared by compactionRow, which stores it as the message content, and by the early look in
// readyCompactionRow, which calls it only to have the text looked up beforehand.
std::string compactionRowText() { return localized("Conversation compacted", "对话已压缩"); }

// The folds the compaction rows among `stored` record.
std::vector<platform::foundation::UUID> recordedFolds(const provider_message::MessageHistory& stored) {
  // Rows without a source id, or with one that does not parse, are skipped and so cannot block a
  // new row for any fold. Repeated ids may stay in the list, since recordCompaction puts them into
  // a set.
  std::vector<platform::foundation::UUID> sources;
  for (const auto& message : stored) {
    if (!MessageTimelineEvent::isActualContextCompaction(message)) continue;
    const auto value = message.metadata.find(std::string(MessageTimelineEvent::contextCompactionSourceLastMessageIDKey));
    if (value == message.metadata.end()) continue;
    if (const auto id = platform::foundation::UUID::parse(value->second)) sources.push_back(*id);
  }
  return sources;
}

}  // namespace

std::optional<LLMContextProvider::Compaction> LLMContextProvider::compactFromBlocks(const std::vector<Message>& history,
                                                                                    const Request& request,
                                                                                    bool wholeTailOnly) const {
  // The pointers borrow from the caller's vector, which must stay unchanged until the call
  // returns. The order of the history is kept, as the other overload searches and slices by
  // position.
  std::vector<const Message*> refs;
  refs.reserve(history.size());
  for (const auto& message : history) refs.push_back(&message);
  return compactFromBlocks(llm_context_fitting::MessageRefs(refs), request, wholeTailOnly);
}

std::optional<LLMContextProvider::Compaction> LLMContextProvider::compactFromBlocks(
    llm_context_fitting::MessageRefs history, const Request& request, bool wholeTailOnly) const {
  const UUID conversationID = request.conversationID;
  // Without held blocks, or with none that apply to this history, there is nothing to build a
  // prefix from and the caller gets nullopt. The check for empty must come before ordered.back()
  // below.
  const auto held = summaries_->blocks().find(conversationID);
  if (held == summaries_->blocks().end()) return std::nullopt;
  const auto ordered = llm_context_tiers::orderedActiveBlocks(held->second, history);
  if (ordered.empty()) return std::nullopt;

  // The last block's end marks the cut: everything up to and including that message is represented
  // by the blocks, everything after it is the tail. If the message is no longer in the history,
  // the cut has no position and the fold is given up.
  const auto watermarkID = ordered.back().coveredThroughMessageID;
  std::size_t watermark = 0;
  while (watermark < history.size() && history[watermark]->id != watermarkID) ++watermark;
  if (watermark == history.size()) return std::nullopt;

  auto prefix = llm_context_tiers::contextPrefix(history, ordered, conversationID);
  const auto limit = request.budget.inputTokenLimit();
  const auto target = request.budget.compactionTargetTokens();
  const auto prefixEstimate = LLMContextTokenEstimator::estimateTokens(prefix);
  // Aims at the compaction target first and falls back to the full input limit when the prefix
  // alone uses up the target. With target 60, limit 100 and a prefix of 70, room is first -10 and
  // then 30. A prefix of 100 leaves 0 and ends the attempt.
  std::int64_t room = target - prefixEstimate;
  if (room < 1) room = limit - prefixEstimate;
  if (room < 1) return std::nullopt;

  // The messages after the watermark as shrinkOlderToolTraffic gives them, read in place: only the
  // messages kept are copied, once.
  const llm_context_fitting::ShrunkToolTrafficView tail(history.subspan(watermark + 1));

  // The newest exchanges that fit, from a user message on: when the blocks cover the newest user
  // message, it goes in front of the tail again, and results at the tail's front keep their call
  // in the watermark message.
  const Message* earlierUser = nullptr;
  // Walks backwards from the watermark itself down to index 0. The test reads the position before
  // lowering it, so the unsigned index is never used after wrapping: a watermark of 2 visits 2, 1
  // and 0. The pointer stays null if no user message is found.
  for (std::size_t position = watermark + 1; position-- > 0;) {
    if (history[position]->role == MessageRole::user) {
      earlierUser = history[position];
      break;
    }
  }
  auto fitted = llm_context_fitting::fitNewestExchanges(tail, room, history[watermark], earlierUser, wholeTailOnly);
  const bool incomplete = !fitted.complete;
  // A caller that asked for the whole tail gets nullopt rather than a shortened one. Other callers
  // get the part that fits, with tailIncomplete set so they can tell.
  if (incomplete && wholeTailOnly) return std::nullopt;
  const auto keptEstimate = LLMContextTokenEstimator::estimateTokens(fitted.messages);

  // The estimate of a list is the sum of its messages' estimates.
  const auto rawEstimate = prefixEstimate + keptEstimate;
  // The list is checked against the hard limit, not the target, because room may have come from
  // either. With a limit of 100, a prefix of 70 and 30 kept pass; 31 kept do not.
  if (rawEstimate > limit) return std::nullopt;
  Compaction compaction;
  // Both estimates are taken before these moves, since prefix and fitted.messages give up their
  // contents here. The prefix goes first, so the summaries stand before the messages that follow
  // them.
  compaction.messages = std::move(prefix);
  compaction.messages.reserve(compaction.messages.size() + fitted.messages.size());
  for (auto& message : fitted.messages) compaction.messages.push_back(std::move(message));
  compaction.rawEstimate = rawEstimate;
  compaction.tailIncomplete = incomplete;
  return compaction;
}

// Returns once the conversation's summary work has settled, and starts that work if none is
// scheduled. It reuses a running task rather than starting a second one, and holds a shared
// pointer to the provider so that the object outlives the suspensions.
Task<void> LLMContextProvider::awaitSummaryRefresh(Request request) {
  auto self = shared_from_this();
  const UUID conversationID = request.conversationID;
  const auto scheduled = summaryTasks_.find(conversationID);
  const bool runningNow = scheduled != summaryTasks_.end() && !scheduled->second.pausing;
  // The erase stands on the left so the marker is used up even when a task is running. A marker
  // with no active task means the wait is over at once; a pausing task does not count as active
  // and is left as it is.
  if (foldedAhead_.erase(conversationID) > 0 && !runningNow) co_return;
  // A task that is still pausing would hold up the caller, so it is cancelled, removed from the
  // map and scheduled anew. The entry must be erased before the new schedule, and the map is
  // searched again below because the old iterator is then invalid.
  if (scheduled != summaryTasks_.end() && scheduled->second.pausing) {
    scheduled->second.task.cancel();
    summaryTasks_.erase(scheduled);
    scheduleSummaryRefresh(request, false);
  }
  if (const auto running = summaryTasks_.find(conversationID); running != summaryTasks_.end()) {
    // The awaitable is taken from the map entry before suspending, and the iterator is not used
    // afterwards, as other work may change the map during the wait.
    auto waiting = running->second.task.value();
    const auto outcome = co_await waiting;
    foldedAhead_.erase(conversationID);
    // Only a result thrown away because of newer messages leads to another run. That second run is
    // awaited once and its outcome is not looked at, so a steady flow of messages cannot keep the
    // caller here without end.
    if (outcome != Outcome::discardedForNewMessages) co_return;
    scheduleSummaryRefresh(request, false);
    if (const auto again = summaryTasks_.find(conversationID); again != summaryTasks_.end()) {
      auto waitingAgain = again->second.task.value();
      co_await waitingAgain;
      foldedAhead_.erase(conversationID);
    }
    co_return;
  }
  auto refreshing = refreshSummary(std::move(request));
  co_await std::move(refreshing);
}

std::optional<platform::async::TaskHandle<std::vector<LLMContextProvider::UUID>>>
LLMContextProvider::readyCompactionRow(const Request& request, const DialogueWindow& window) const {
  // Starts the search for earlier rows on a worker and hands back its handle, which
  // recordCompaction can await in place of reading the history itself. Prewarm requests write no
  // row, and a conversation already marked as read needs no second search, so both get nullopt.
  if (request.mode == Mode::prewarm) return std::nullopt;
  if (const auto rows = compactionRows_.find(request.conversationID); rows != compactionRows_.end() && rows->second.read)
    return std::nullopt;
  auto look = [stored = window.stored()] {
    // The row's text is looked up once per process; the first lookup reads the text table.
    (void)compactionRowText();
    return recordedFolds(*stored);
  };
  return platform::async::spawn([look = std::move(look)]() mutable -> Task<std::vector<UUID>> {
    co_return co_await platform::async::runBlocking(std::move(look), platform::async::WorkPriority::userInitiated);
  });
}

Task<void> LLMContextProvider::recordCompaction(Request request, std::int64_t estimateBefore,
                                                std::int64_t estimateAfter, Reason reason,
                                                std::optional<platform::async::TaskHandle<std::vector<UUID>>> earlierRows) {
  auto self = shared_from_this();
  if (request.mode == Mode::prewarm) co_return;
  const UUID conversationID = request.conversationID;
  const auto found = compactionMeta().find(conversationID);
  if (found == compactionMeta().end()) co_return;
  // Copied rather than referenced, because the waits below let other work change the map this
  // entry lives in.
  const auto meta = found->second;
  const UUID source = meta.sourceLastMessageID;
  // An early way out that spares the history read when the fold is already noted. It does not
  // decide alone: the insert at the end makes the final check after the waits.
  if (compactionRows_[conversationID].sourceIDs.contains(source)) co_return;
  if (!compactionRows_[conversationID].read) {
    // The rows an earlier run of the server wrote stand; the history is read for them once, and
    // what this run writes is noted as it goes. The preparation's own history serves, looked at
    // while the fold was made: what this run wrote since is noted already.
    std::vector<UUID> recorded;
    if (earlierRows) {
      auto looking = earlierRows->value();
      recorded = co_await looking;
    } else {
      auto reading = messages_->sharedMessagesSnapshot(conversationID);
      const auto stored = co_await std::move(reading);
      recorded = recordedFolds(*stored);
    }
    // Looked up again after the wait instead of keeping a reference across it. Inserting merges
    // with ids noted meanwhile, and read is set only after the ids are in, so a set marked as read
    // already holds the earlier rows.
    auto& rows = compactionRows_[conversationID];
    rows.sourceIDs.insert(recorded.begin(), recorded.end());
    rows.read = true;
  }
  // Two calls for the same fold can both pass the first check and wait for the history. The first
  // to get here inserts the id and writes the row; the second finds it present and stops. No
  // suspension lies between this insert and the message insert.
  if (!compactionRows_[conversationID].sourceIDs.insert(source).second) co_return;
  messages_->insertMessage(compactionRow(request, meta, estimateBefore, estimateAfter, reason), conversationID);
}

provider_message::Message LLMContextProvider::compactionRow(const Request& request,
                                                            const llm_context_summary::CompactionMeta& meta,
                                                            std::int64_t estimateBefore, std::int64_t estimateAfter,
                                                            Reason reason) const {
  using Event = MessageTimelineEvent;
  const auto& budget = request.budget;
  // The row is a system message with a fresh id, so its own id does not identify the fold. That is
  // the job of the source message id in the metadata, which recordedFolds reads back in a later
  // run.
  Message row{.id = UUID::random(),
              .conversationID = request.conversationID,
              .role = MessageRole::system,
              .content = compactionRowText(),
              .createdAt = Date::now()};
  row.providerID = request.providerID();
  row.modelName = request.modelName();
  row.renderKind = "context-compaction";
  row.preferredRendererID = "core-context-compaction";

  auto& metadata = row.metadata;
  const auto put = [&metadata](std::string_view key, std::string value) {
    metadata.insert_or_assign(std::string(key), std::move(value));
  };
  put(Event::metadataKey, "context-compaction");
  put(Event::actualContextCompactionKey, std::string(Event::actualContextCompactionValue));
  put(Event::contextCompactionSchemaVersionKey, "1");
  put(Event::contextCompactionReasonKey, std::string(Event::toString(reason)));
  // Written only when the model's window is known. CompactionTimelineRow::windowText takes the
  // missing key as its sign to show the effective window, marked as a fallback, so a substitute
  // value must not be stored under this key.
  if (budget.contextWindowTokens)
    put(Event::contextCompactionContextWindowTokensKey, std::to_string(*budget.contextWindowTokens));
  put(Event::contextCompactionEffectiveWindowTokensKey, std::to_string(budget.effectiveContextWindowTokens()));
  put(Event::contextCompactionInputTokenLimitKey, std::to_string(budget.inputTokenLimit()));
  put(Event::contextCompactionEstimateSourceKey, budget.usesFallbackWindow() ? "fallback" : "estimated");
  put(Event::contextCompactionOriginalEstimateKey, std::to_string(estimateBefore));
  put(Event::contextCompactionCompactedEstimateKey, std::to_string(estimateAfter));
  put(Event::contextCompactionSourceLastMessageIDKey, meta.sourceLastMessageID.uuidString());
  if (meta.providerID) put(Event::contextCompactionSummaryProviderIDKey, *meta.providerID);
  if (meta.modelName) put(Event::contextCompactionSummaryModelNameKey, *meta.modelName);
  if (const auto& usage = meta.usage) {
    // One known count is enough for a total, with the other taken as 0: 1200 input and no output
    // count give "1200". With neither known the key stays out, which keeps unknown usage apart
    // from a cost of zero. The cache counts below are stored separately and not added.
    if (usage->inputTokenCount || usage->outputTokenCount) {
      put(Event::contextCompactionSpentTokensKey,
          std::to_string(usage->inputTokenCount.value_or(0) + usage->outputTokenCount.value_or(0)));
      put(Event::contextCompactionSpentIsEstimatedKey, usage->isEstimated ? "true" : "false");
    }
    if (usage->inputTokenCount) put(Event::contextCompactionInputTokensKey, std::to_string(*usage->inputTokenCount));
    if (usage->outputTokenCount) put(Event::contextCompactionOutputTokensKey, std::to_string(*usage->outputTokenCount));
    if (usage->cachedInputTokenCount)
      put(Event::contextCompactionCachedInputTokensKey, std::to_string(*usage->cachedInputTokenCount));
    if (usage->cacheWriteInputTokenCount)
      put(Event::contextCompactionCacheWriteTokensKey, std::to_string(*usage->cacheWriteInputTokenCount));
    if (usage->cacheTotalInputTokenCount)
      put(Event::contextCompactionCacheTotalTokensKey, std::to_string(*usage->cacheTotalInputTokenCount));
  }
  return row;
}

}  // namespace kivo::plugin_llm_context
