#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "LLMContextStores/CompressionBlock.hpp"
#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/UUID.hpp"

namespace kivo::platform::persistence {
class ModelContainer;
}

namespace kivo::llm_context_stores {

// The compression blocks of every conversation in "compression-blocks.sqlite": one row per block id,
// absorbed (inactive) blocks included, so that any block's lineage can be followed back to the
// conversation's messages. An actor: its operations run one at a time on its own serial executor,
// each in a unit of work of its own that is dropped unsaved when it fails, and pass up the file or
// database error that stops them; nothing is logged and nothing is cached. A file that cannot be
// opened is neither moved aside nor rebuilt; the caller decides. The file is the user's alone (0600
// in a directory created 0700).
class CompressionBlockStore : public std::enable_shared_from_this<CompressionBlockStore> {
 public:
  using UUID = platform::foundation::UUID;

  static constexpr const char* fileName = "compression-blocks.sqlite";

  // Creates the directory with its parents and opens (or creates) the file in it; throws the
  // file-system or database error.
  static std::shared_ptr<CompressionBlockStore> open(const std::filesystem::path& directory);

  // Every block of the conversation, active or not, oldest first (by creation, then id); an id list
  // whose stored text does not read is empty.
  platform::async::Task<std::vector<CompressionBlock>> loadBlocks(UUID conversationID);
  // Writes the blocks in one save: a stored id has its row overwritten (keeping the row's
  // conversation), any other is inserted; of an id named twice the later block wins. Nothing of the
  // call is written when it fails. An empty list does nothing.
  platform::async::Task<void> upsert(std::vector<CompressionBlock> blocks);
  // Deletes every row of the conversation (success when there are none).
  platform::async::Task<void> deleteBlocks(UUID conversationID);

  // The message ids the block stands for, in first-seen order, each once: a tier-1 block's own
  // sources; a higher tier's, depth first through its source blocks. Blocks missing from `blocks`
  // add nothing, a block is visited once (so a cycle ends), and of two blocks with one id the first
  // counts. Empty when `blockID` is not in the list.
  static std::vector<UUID> expandedSourceMessageIDs(UUID blockID, const std::vector<CompressionBlock>& blocks);

  CompressionBlockStore(const CompressionBlockStore&) = delete;
  CompressionBlockStore& operator=(const CompressionBlockStore&) = delete;
  ~CompressionBlockStore();

 private:
  explicit CompressionBlockStore(std::shared_ptr<platform::persistence::ModelContainer> container);

  const std::shared_ptr<platform::persistence::ModelContainer> container_;
  const platform::async::SerialExecutorPtr executor_;
};

}  // namespace kivo::llm_context_stores
