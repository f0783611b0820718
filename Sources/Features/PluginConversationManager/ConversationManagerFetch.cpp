// Paging, lookups and counts: everything that reaches past the in-memory window. Pages and
// lookups by id feed what they find into the window (trimmed at once); counts and id lists leave
// memory alone.
#include <algorithm>
#include <limits>

#include "Platform/Async/MainActorRun.hpp"
#include "Platform/Foundation/Date.hpp"
#include "PluginConversationManager/ConversationManager.hpp"
#include "PluginConversationManager/ConversationStore.hpp"
#include "ProviderConversation/ConversationPageLoadError.hpp"

namespace kivo::plugin_conversation_manager {

using platform::async::runOnMainActor;
using platform::foundation::Date;
using platform::foundation::UUID;
using provider_conversation::ConversationDailyCountSeries;
using provider_conversation::ConversationPageLoadError;
using provider_conversation::ConversationSummary;
using Summaries = ConversationManager::Summaries;

namespace {

// Page limits arrive as 64-bit numbers while the store takes int, so out-of-range values saturate
// instead of wrapping. With a 32-bit int, 5,000,000,000 becomes 2,147,483,647, where a plain cast
// would give 705,032,704. Zero and negative limits within range go through unchanged.
int clampedInt(std::int64_t value) {
  return static_cast<int>(
      std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

// The rows of deletions under way or already done taken out; the rest enter the window in order.
Summaries ConversationManager::takePage(const Summaries& rows) {
  Summaries kept;
  for (const ConversationSummary& row : rows) {
    // Both sets are checked against the rows already read, so a conversation whose deletion began
    // while the store was reading cannot come back into the window. The page may therefore be
    // shorter than the limit: 20 rows with 3 under deletion give 17, so a short page alone does
    // not prove that the end was reached.
    if (!pendingDeletionIDs_.count(row.id) && !deletedConversationIDs_.count(row.id)) kept.push_back(row);
  }
  // The window trims itself as rows enter, but `kept` is a separate list. The caller receives the
  // whole filtered page even when some of its rows have already left the window again.
  for (const ConversationSummary& row : kept) upsertConversation(row);
  return kept;
}

ConversationManager::Task<Summaries> ConversationManager::fetchConversationPage(std::int64_t limit,
                                                                                std::optional<Date> beforeDate,
                                                                                std::optional<UUID> beforeID) {
  // The short form leaves child conversations out.
  co_return co_await fetchConversationPage(limit, beforeDate, beforeID, false);
}

// A store read on the store's queue; without a store, `withoutStore`.
template <class T, class Fetch>
ConversationManager::Task<T> ConversationManager::storeQuery(T withoutStore, Fetch fetch) {
  // The lambda below captures a bare `this`, and the coroutine suspends twice. Holding a strong
  // reference keeps the manager alive across both suspensions.
  const auto self = strongSelf();
  // `store_` is read on the main actor, like the other manager state. The local copy then keeps
  // the store alive for the query even if the field is reset meanwhile.
  auto store = co_await runOnMainActor([this] { return store_; });
  // A missing store is not an error here. The caller gets the neutral value it passed in, which
  // looks the same as the answer of an empty store.
  if (!store) co_return withoutStore;
  co_return co_await store->perform(std::move(fetch));
}

// A page from the store, filtered and fed into the window on the main actor. Without a store: an
// empty page, or ConversationPageLoadError for the forms that may fail.
template <class Fetch>
ConversationManager::Task<Summaries> ConversationManager::storePage(bool failsWithoutStore, Fetch fetch) {
  // The task may be spawned and outlive its caller's reference; the manager stays until it ends.
  const auto self = strongSelf();
  auto store = co_await runOnMainActor([this] { return store_; });
  if (!store) {
    // Only the load forms pass true, so only their callers can tell a missing store from a page
    // without rows.
    if (failsWithoutStore) throw ConversationPageLoadError(ConversationPageLoadError::Case::storageUnavailable);
    co_return Summaries{};
  }
  // The read runs away from the main actor, so the window and the deletion sets can change until
  // it completes. That is why the filtering waits for the next step.
  Summaries rows = co_await store->perform(std::move(fetch));
  // `rows` is captured by reference because it lives in this coroutine's frame, which stays
  // suspended until takePage has returned. Filtering and insertion happen in one visit to the main
  // actor, so no deletion can start between them.
  co_return co_await runOnMainActor([this, &rows] { return takePage(rows); });
}

ConversationManager::Task<Summaries> ConversationManager::fetchConversationPage(std::int64_t limit,
                                                                                std::optional<Date> beforeDate,
                                                                                std::optional<UUID> beforeID,
                                                                                bool includingChildConversations) {
  // The arguments are captured by value, since the query runs later on the store's queue. The same
  // holds for the queries in the functions below.
  auto query = [=](ConversationStore& s) {
    return s.fetchPage(clampedInt(limit), beforeDate, beforeID, includingChildConversations);
  };
  co_return co_await storePage(false, std::move(query));
}

ConversationManager::Task<Summaries> ConversationManager::fetchConversationPage(std::int64_t limit,
                                                                                std::optional<Date> beforeDate,
                                                                                std::optional<UUID> beforeID,
                                                                                bool includingChildConversations,
                                                                                std::string projectPath) {
  auto query = [=](ConversationStore& s) {
    return s.fetchProjectPage(clampedInt(limit), beforeDate, beforeID, includingChildConversations, projectPath);
  };
  // False makes a missing store yield an empty page, as in the form without a project.
  co_return co_await storePage(false, std::move(query));
}

ConversationManager::Task<Summaries> ConversationManager::loadConversationPage(std::int64_t limit,
                                                                               std::optional<Date> beforeDate,
                                                                               std::optional<UUID> beforeID,
                                                                               bool includingChildConversations) {
  auto query = [=](ConversationStore& s) {
    // The unchecked store call goes together with `true` below. Nothing in this path catches an
    // exception, so a caller of the load forms has to be ready for one.
    return s.fetchPageUnchecked(clampedInt(limit), beforeDate, beforeID, includingChildConversations);
  };
  co_return co_await storePage(true, std::move(query));
}

ConversationManager::Task<Summaries> ConversationManager::loadConversationPage(std::int64_t limit,
                                                                               std::optional<Date> beforeDate,
                                                                               std::optional<UUID> beforeID,
                                                                               bool includingChildConversations,
                                                                               std::string projectPath) {
  auto query = [=](ConversationStore& s) {
    return s.fetchProjectPageUnchecked(clampedInt(limit), beforeDate, beforeID, includingChildConversations,
                                       projectPath);
  };
  co_return co_await storePage(true, std::move(query));
}

// Memory is asked first and the store only on a miss, so a listed conversation costs no store
// read.
ConversationManager::Task<std::optional<ConversationSummary>> ConversationManager::fetchConversation(UUID id) {
  // Carries both results out of a single visit to the main actor, so the window lookup and the
  // store pointer belong to the same moment.
  struct Lookup {
    std::optional<ConversationSummary> listed;
    std::shared_ptr<ConversationStore> store;
  };
  const auto self = strongSelf();
  auto onMain = [this, id] {
    const ConversationSummary* listed = summary(id);
    // The summary is copied because the pointer refers to an entry of the window, which may be
    // changed or trimmed once the main actor is left.
    return Lookup{listed ? std::optional(*listed) : std::nullopt, store_};
  };
  Lookup lookup = co_await runOnMainActor(std::move(onMain));
  if (lookup.listed) co_return lookup.listed;
  if (!lookup.store) co_return std::nullopt;
  auto job = [id](ConversationStore& s) { return s.fetchSummary(id); };
  std::optional<ConversationSummary> stored = co_await lookup.store->perform(std::move(job));
  if (!stored) co_return std::nullopt;
  // A row found in the store joins the window on the main actor. The caller gets its own copy
  // below, whether or not the window keeps the row.
  co_await runOnMainActor([this, &stored] { upsertConversationNotifyingVerbosity(*stored); });
  co_return stored;
}

ConversationManager::Task<std::vector<UUID>> ConversationManager::untitledConversationIDs(std::int64_t limit) {
  auto query = [=](ConversationStore& s) { return s.untitledConversations(clampedInt(limit)); };
  co_return co_await storeQuery(std::vector<UUID>(), std::move(query));
}

ConversationManager::Task<std::int64_t> ConversationManager::conversationCount(std::optional<std::string> projectPath) {
  // Without the flag, child conversations are not counted, which matches the default of the short
  // page form.
  co_return co_await conversationCount(std::move(projectPath), false);
}

ConversationManager::Task<std::int64_t> ConversationManager::conversationCount(std::optional<std::string> projectPath,
                                                                               bool includingChildConversations) {
  auto query = [=](ConversationStore& s) { return s.countByProject(projectPath, includingChildConversations); };
  co_return co_await storeQuery(std::int64_t(0), std::move(query));
}

ConversationManager::Task<std::int64_t> ConversationManager::conversationProjectCount() {
  co_return co_await storeQuery(std::int64_t(0), [](ConversationStore& s) { return s.distinctProjectCount(); });
}

ConversationManager::Task<ConversationDailyCountSeries> ConversationManager::fetchDailyCountSeries(
    std::int64_t days, std::optional<std::string> projectPath, bool includingChildConversations) {
  // The moment is fixed before the query is queued. Time spent waiting behind other store work
  // therefore cannot move the series to another day, for example when the query is queued just
  // before midnight.
  const Date now = Date::now();
  auto query = [=](ConversationStore& s) {
    return s.dailyCountSeries(clampedInt(days), projectPath, includingChildConversations, now);
  };
  co_return co_await storeQuery(ConversationDailyCountSeries(), std::move(query));
}

// This overload is chosen by the leading Date. It counts against a creation cutoff, while the
// overloads above take no cutoff at all.
ConversationManager::Task<std::int64_t> ConversationManager::conversationCount(Date createdBefore,
                                                                               std::optional<std::string> projectPath,
                                                                               bool includingChildConversations) {
  auto query = [=](ConversationStore& s) {
    return s.expiredConversationCount(createdBefore, projectPath, includingChildConversations);
  };
  co_return co_await storeQuery(std::int64_t(0), std::move(query));
}

ConversationManager::Task<std::vector<std::string>> ConversationManager::conversationIDs(
    std::string projectPath, std::optional<Date> updatedSince) {
  auto query = [=](ConversationStore& s) { return s.conversationIDs(projectPath, updatedSince); };
  // The ids come back as strings, unlike the UUIDs of untitledConversationIDs. The list is empty
  // when there is no store.
  co_return co_await storeQuery(std::vector<std::string>(), std::move(query));
}

}  // namespace kivo::plugin_conversation_manager
