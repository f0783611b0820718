#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "ProviderLLMContext/LLMAuxiliaryUsage.hpp"

namespace kivo::platform::persistence {
class ModelContainer;
}

namespace kivo::provider_llm_context {

// The behind-the-scenes usage entries in "auxiliary-usage.sqlite": one row per entry id. An actor:
// its operations run one at a time on its own serial executor, each in a unit of work of its own,
// and pass up the file or database error that stops them. Nothing is moved aside or rebuilt when
// the file cannot be opened; the caller decides.
class AuxiliaryUsageStore : public std::enable_shared_from_this<AuxiliaryUsageStore> {
 public:
  static constexpr const char* fileName = "auxiliary-usage.sqlite";

  // Creates the directory with its parents and opens (or creates) the file in it; throws the
  // file-system or database error.
  static std::shared_ptr<AuxiliaryUsageStore> open(const std::filesystem::path& directory);

  // Stores the entry; an id already stored keeps its row.
  platform::async::Task<void> insert(LLMAuxiliaryUsageEntry entry);
  // The conversation's entries by date, earliest first; rows of an unknown purpose are left out.
  platform::async::Task<std::vector<LLMAuxiliaryUsageEntry>> entries(platform::foundation::UUID conversationID);
  // Deletes the conversation's rows (one save, also when none matched).
  platform::async::Task<void> deleteEntries(platform::foundation::UUID conversationID);

  AuxiliaryUsageStore(const AuxiliaryUsageStore&) = delete;
  AuxiliaryUsageStore& operator=(const AuxiliaryUsageStore&) = delete;
  ~AuxiliaryUsageStore();

 private:
  explicit AuxiliaryUsageStore(std::shared_ptr<platform::persistence::ModelContainer> container);

  const std::shared_ptr<platform::persistence::ModelContainer> container_;
  const platform::async::SerialExecutorPtr executor_;
};

}  // namespace kivo::provider_llm_context
