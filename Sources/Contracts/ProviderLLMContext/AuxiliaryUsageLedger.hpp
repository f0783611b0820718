#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Platform/Foundation/UUID.hpp"
#include "ProviderLLMContext/AuxiliaryUsageStore.hpp"
#include "ProviderLLMContext/LLMAuxiliaryUsage.hpp"

namespace kivo::provider_llm_context {

// The usage service: per conversation an in-memory list that the stored entries join the first
// time the conversation is touched (fetched once per load), with every new entry written through
// to the store. Without a store it keeps the entries for the life of the process. Reads come in
// ledger order: by date, equal dates by the id's text. Main actor; it awaits the store between its
// steps, so other calls may run meanwhile. Nothing fails and nothing is logged: a failed fetch,
// insert or delete is dropped. Made with std::make_shared only.
class AuxiliaryUsageLedger final : public LLMAuxiliaryUsageProviding,
                                   public std::enable_shared_from_this<AuxiliaryUsageLedger> {
 public:
  explicit AuxiliaryUsageLedger(std::shared_ptr<AuxiliaryUsageStore> store) : store_(std::move(store)) {}

  // Loads the conversation, appends the entry (before the store has it) and stores it.
  platform::async::Task<void> record(LLMAuxiliaryUsageEntry entry) override;
  // Loads the conversation and returns a sorted copy of its list.
  platform::async::Task<std::vector<LLMAuxiliaryUsageEntry>> entries(
      platform::foundation::UUID conversationID) override;
  // Forgets the conversation (a later access loads it again) and deletes its rows. A load of the
  // conversation still fetching when this starts adds nothing.
  platform::async::Task<void> removeEntries(platform::foundation::UUID conversationID);

  // Ascending date, equal dates by the id's canonical text.
  static bool ledgerOrder(const LLMAuxiliaryUsageEntry& a, const LLMAuxiliaryUsageEntry& b);

 private:
  // Marks the conversation loaded before fetching, so that a second caller meanwhile does not fetch
  // again, then merges the fetched entries not yet in its list.
  platform::async::Task<void> ensureLoaded(platform::foundation::UUID conversationID);

  const std::shared_ptr<AuxiliaryUsageStore> store_;
  std::map<platform::foundation::UUID, std::vector<LLMAuxiliaryUsageEntry>> cache_;
  std::set<platform::foundation::UUID> loadedConversationIDs_;
  // The fetch under way per conversation, by its number; a removal takes it out.
  std::map<platform::foundation::UUID, std::uint64_t> loadsInFlight_;
  std::uint64_t lastLoad_ = 0;
};

}  // namespace kivo::provider_llm_context
