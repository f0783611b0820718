/*
 * Runs each ledger operation as a coroutine that alternates short closures on the main actor with
 * awaited store calls. The cache, the loaded marks and the in-flight numbers are touched only
 * inside those closures, so other calls that run between the steps find them consistent. Recording
 * and reading go through ensureLoaded first; removal takes the conversation out of all three,
 * which also voids a fetch still under way.
 */
#include "ProviderLLMContext/AuxiliaryUsageLedger.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_set>

#include "Platform/Async/MainActorRun.hpp"

namespace kivo::provider_llm_context {

using platform::async::runOnMainActor;
using platform::async::Task;
using platform::foundation::UUID;

bool AuxiliaryUsageLedger::ledgerOrder(const LLMAuxiliaryUsageEntry& a, const LLMAuxiliaryUsageEntry& b) {
  if (a.date != b.date) return a.date < b.date;
  // The canonical text orders as the id's bytes do.
  return a.id < b.id;
}

Task<void> AuxiliaryUsageLedger::ensureLoaded(UUID conversationID) {
  // Keeps the ledger alive across the suspensions below.
  auto self = shared_from_this();
  auto mark = [self, conversationID]() -> std::optional<std::uint64_t> {
    if (self->loadedConversationIDs_.contains(conversationID)) return std::nullopt;
    self->loadedConversationIDs_.insert(conversationID);
    // With no store the mark alone is enough: there is nothing to fetch, and later calls stop at
    // the check above.
    if (!self->store_) return std::nullopt;
    // The number tells two loads of one conversation apart. If load 1 is fetching, a removal
    // clears it and a new access starts load 2, then load 1 comes back, finds 2 in the map and
    // adds nothing.
    const std::uint64_t load = ++self->lastLoad_;
    self->loadsInFlight_[conversationID] = load;
    return load;
  };
  auto marking = runOnMainActor(std::move(mark));
  const std::optional<std::uint64_t> load = co_await marking;
  if (!load) co_return;

  std::vector<LLMAuxiliaryUsageEntry> fetched;
  try {
    fetched = co_await store_->entries(conversationID);
  } catch (...) {
    // The conversation counts as loaded with what is in memory.
  }
  auto merge = [self, conversationID, load = *load, fetched = std::move(fetched)]() mutable {
    // A removal since the fetch began wins: what the fetch read is gone.
    const auto inFlight = self->loadsInFlight_.find(conversationID);
    if (inFlight == self->loadsInFlight_.end() || inFlight->second != load) return;
    self->loadsInFlight_.erase(inFlight);
    auto& list = self->cache_[conversationID];
    // An entry recorded during the fetch can be both in the list and among the fetched rows, so
    // ids already in memory are skipped and the copy in memory stays.
    std::unordered_set<UUID> known;
    for (const auto& entry : list) known.insert(entry.id);
    for (auto& entry : fetched) {
      if (!known.contains(entry.id)) list.push_back(std::move(entry));
    }
  };
  auto merging = runOnMainActor(std::move(merge));
  co_await merging;
}

Task<void> AuxiliaryUsageLedger::record(LLMAuxiliaryUsageEntry entry) {
  auto self = shared_from_this();
  co_await ensureLoaded(entry.conversationID);
  // Captures a copy, because the insert further down moves from the entry.
  auto append = [self, entry] { self->cache_[entry.conversationID].push_back(entry); };
  auto appending = runOnMainActor(std::move(append));
  co_await appending;
  if (!store_) co_return;
  try {
    auto inserting = store_->insert(std::move(entry));
    co_await std::move(inserting);
  } catch (...) {
    // The entry stays in memory for the rest of the process.
  }
}

Task<std::vector<LLMAuxiliaryUsageEntry>> AuxiliaryUsageLedger::entries(UUID conversationID) {
  auto self = shared_from_this();
  co_await ensureLoaded(conversationID);
  auto copy = [self, conversationID] {
    const auto found = self->cache_.find(conversationID);
    auto list = found == self->cache_.end() ? std::vector<LLMAuxiliaryUsageEntry>{} : found->second;
    // Sorts the copy; the cached list keeps the order in which entries joined it.
    std::stable_sort(list.begin(), list.end(), ledgerOrder);
    return list;
  };
  auto copying = runOnMainActor(std::move(copy));
  auto list = co_await copying;
  co_return list;
}

Task<void> AuxiliaryUsageLedger::removeEntries(UUID conversationID) {
  auto self = shared_from_this();
  auto forget = [self, conversationID] {
    self->cache_.erase(conversationID);
    self->loadedConversationIDs_.erase(conversationID);
    self->loadsInFlight_.erase(conversationID);
  };
  auto forgetting = runOnMainActor(std::move(forget));
  co_await forgetting;
  if (!store_) co_return;
  try {
    co_await store_->deleteEntries(conversationID);
  } catch (...) {
    // The rows stay in the file and come back at the next load.
  }
}

}  // namespace kivo::provider_llm_context
