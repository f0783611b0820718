/*
 * Stores compression blocks as database rows and traces a block's sources back to message ids. A
 * block becomes a row through rowValues and a row becomes a block through toBlock; both address
 * values by the Column numbers, which have to match the attribute order in blockEntity. Loading,
 * upserting and deleting each wrap their database work in a closure, run it on the store's
 * executor and await its end, with a context made for that closure alone. expandedSourceMessageIDs
 * stands apart: it works on a list the caller already holds and touches no database.
 */
#include "LLMContextStores/CompressionBlockStore.hpp"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "LLMContextStores/StoreSupport.hpp"
#include "Platform/Persistence/ModelContainer.hpp"
#include "Platform/Persistence/ModelContext.hpp"
#include "Platform/Persistence/StoredValueDecoding.hpp"

namespace kivo::llm_context_stores {

namespace fs = std::filesystem;
using platform::async::Task;
using platform::foundation::Date;
using platform::foundation::UUID;
using namespace platform::persistence;

namespace {

// The attributes of CompressionBlockModel in declaration order; each column is "Z" + the name in
// upper case. Ids are upper-case UUID text, instants seconds since 2001-01-01 UTC, Booleans 0 or 1.
enum Column : std::size_t {
  // Each number indexes both a row's values and the entity's attributes, so an entry moved here
  // has to move in blockEntity too, or values land under the wrong attribute. Id and conversation
  // come first because updatedValues starts copying at tierColumn.
  idColumn,
  conversationIDColumn,
  tierColumn,
  summaryColumn,
  sourceMessageIDsJSONColumn,
  sourceBlockIDsJSONColumn,
  coveredThroughMessageIDColumn,
  providerIDColumn,
  modelNameColumn,
  estimatedTokensColumn,
  createdAtColumn,
  activeColumn,
  schemaVersionColumn,
};

const EntitySchema& blockEntity() {
  // Built on the first call and shared by later ones; the language guards that first construction
  // against concurrent callers.
  static const EntitySchema entity("CompressionBlockModel", {
                                                                {"id", AttributeType::text},
                                                                {"conversationID", AttributeType::text},
                                                                {"tier", AttributeType::integer},
                                                                {"summary", AttributeType::text},
                                                                {"sourceMessageIDsJSON", AttributeType::text},
                                                                {"sourceBlockIDsJSON", AttributeType::text},
                                                                {"coveredThroughMessageID", AttributeType::text},
                                                                {"providerID", AttributeType::text, true},
                                                                {"modelName", AttributeType::text, true},
                                                                {"estimatedTokens", AttributeType::integer},
                                                                {"createdAt", AttributeType::real},
                                                                {"active", AttributeType::integer},
                                                                {"schemaVersion", AttributeType::integer},
                                                            });
  return entity;
}

std::vector<Value> rowValues(const CompressionBlock& block) {
  // Sized from the schema before anything is set, since the values are assigned by index rather
  // than appended.
  std::vector<Value> values(blockEntity().attributes().size());
  values[idColumn] = block.id.uuidString();
  values[conversationIDColumn] = block.conversationID.uuidString();
  values[tierColumn] = Value(block.tier);
  values[summaryColumn] = block.summary;
  values[sourceMessageIDsJSONColumn] = encodeIDList(block.sourceMessageIDs);
  values[sourceBlockIDsJSONColumn] = encodeIDList(block.sourceBlockIDs);
  values[coveredThroughMessageIDColumn] = block.coveredThroughMessageID.uuidString();
  values[providerIDColumn] = Value(block.providerID);
  values[modelNameColumn] = Value(block.modelName);
  values[estimatedTokensColumn] = Value(block.estimatedTokens);
  values[createdAtColumn] = Value(block.createdAt.timeIntervalSinceReferenceDate());
  values[activeColumn] = Value(block.active);
  values[schemaVersionColumn] = Value(block.schemaVersion);
  return values;
}

// Everything a stored row holds but its id and conversation, which an update leaves as stored.
std::vector<std::pair<std::string, Value>> updatedValues(const CompressionBlock& block) {
  auto values = rowValues(block);
  std::vector<std::pair<std::string, Value>> changes;
  const auto& attributes = blockEntity().attributes();
  // Starts at index 2, past id (0) and conversation (1), and ends with schemaVersion (12), which
  // gives 11 pairs. A column added ahead of tierColumn would be written on insert but left out of
  // updates.
  for (std::size_t column = tierColumn; column < attributes.size(); ++column) {
    changes.emplace_back(attributes[column].name, std::move(values[column]));
  }
  return changes;
}

// None for a row whose id, conversation or covered-through message does not read as an id (no row
// this store writes).
std::optional<CompressionBlock> toBlock(const Record& row) {
  const auto& values = row.values;
  const auto id = decodeStoredUUID(values[idColumn]);
  const auto conversationID = decodeStoredUUID(values[conversationIDColumn]);
  const auto coveredThrough = decodeStoredUUID(values[coveredThroughMessageIDColumn]);
  // The three ids have no sensible default, so one that cannot be decoded drops the row, while
  // every field below falls back to a default or stays unset.
  if (!id || !conversationID || !coveredThrough) return std::nullopt;
  CompressionBlock block;
  block.id = *id;
  block.conversationID = *conversationID;
  // A tier that does not read becomes 1, so expandedSourceMessageIDs takes the block's own message
  // ids and does not look for source blocks.
  block.tier = values[tierColumn].integer().value_or(1);
  block.summary = values[summaryColumn].text().value_or("");
  block.sourceMessageIDs = decodeIDList(values[sourceMessageIDsJSONColumn].text().value_or(""));
  block.sourceBlockIDs = decodeIDList(values[sourceBlockIDsJSONColumn].text().value_or(""));
  block.coveredThroughMessageID = *coveredThrough;
  block.providerID = values[providerIDColumn].text();
  block.modelName = values[modelNameColumn].text();
  block.estimatedTokens = values[estimatedTokensColumn].integer().value_or(0);
  block.createdAt = decodeStoredDate(values[createdAtColumn]).value_or(Date());
  // A flag that does not read counts as inactive.
  block.active = decodeStoredBool(values[activeColumn]).value_or(false);
  block.schemaVersion = values[schemaVersionColumn].integer().value_or(1);
  return block;
}

}  // namespace

std::shared_ptr<CompressionBlockStore> CompressionBlockStore::open(const fs::path& directory) {
  // A conversation's blocks are read by conversation in creation order.
  Schema schema{"1.0.0",
                {blockEntity()},
                {{"ZCOMPRESSIONBLOCK_CONVERSATION", "CompressionBlockModel", {"conversationID", "createdAt"}}}};
  // openPrivateStore adds the unique index on id to this schema, so the table gets two indexes:
  // that one holds the rule of one row per block id, the one above serves loadBlocks.
  auto container = openPrivateStore(directory, fileName, std::move(schema), "ZCOMPRESSIONBLOCK_ID", "id");
  // Plain new, because the constructor is private and std::make_shared could not reach it.
  return std::shared_ptr<CompressionBlockStore>(new CompressionBlockStore(std::move(container)));
}

CompressionBlockStore::CompressionBlockStore(std::shared_ptr<ModelContainer> container)
    : container_(std::move(container)), executor_(platform::async::SerialExecutor::make("CompressionBlockStore")) {}

CompressionBlockStore::~CompressionBlockStore() = default;

Task<std::vector<CompressionBlock>> CompressionBlockStore::loadBlocks(UUID conversationID) {
  // The closure owns a reference to the store, so the container outlives the work even if the
  // caller lets go of the store while it is queued.
  auto work = [self = shared_from_this(), conversationID] {
    ModelContext context(self->container_);
    // Blocks created at the same instant are ordered by id, which keeps their order the same from
    // one load to the next.
    const FetchDescriptor descriptor{.predicate = ofConversation(conversationID),
                                     .sortBy = {{"createdAt", SortOrder::forward}, {"id", SortOrder::forward}}};
    std::vector<CompressionBlock> blocks;
    for (const auto& row : context.fetch(blockEntity(), descriptor)) {
      // A row that does not decode is left out; the rest of the conversation still loads.
      if (auto block = toBlock(row)) blocks.push_back(std::move(*block));
    }
    return blocks;
  };
  auto hop = executor_->perform(std::move(work));
  auto blocks = co_await hop;
  co_return blocks;
}

Task<void> CompressionBlockStore::upsert(std::vector<CompressionBlock> blocks) {
  if (blocks.empty()) co_return;
  auto work = [self = shared_from_this(), blocks = std::move(blocks)] {
    // One transaction from the first look-up on, so the call is written whole or not at all; a
    // failure drops the context unsaved, which rolls it back.
    ModelContext context(self->container_, ContextIntent::write);
    // Blocks are looked up and written one by one, in list order. For an id named twice, the
    // second look-up has to find the row the first pass inserted and update it; a second insert
    // would break the unique index on id.
    for (const auto& block : blocks) {
      // Only the row's primary key is needed to update it, so the fetch asks for no more than the
      // id and stops at one row.
      const FetchDescriptor byID{
          .predicate = Predicate::equal("id", block.id.uuidString()), .fetchLimit = 1, .propertiesToFetch = {"id"}};
      const auto stored = context.fetch(blockEntity(), byID);
      if (stored.empty()) {
        context.insert(blockEntity(), rowValues(block));
      } else {
        // The conversation id is not among the updated values, so a stored block stays in its
        // conversation even if the given one names another.
        context.update(blockEntity(), stored.front().primaryKey, updatedValues(block));
      }
    }
    context.save();
  };
  auto hop = executor_->perform(std::move(work));
  co_await hop;
}

Task<void> CompressionBlockStore::deleteBlocks(UUID conversationID) {
  auto work = [self = shared_from_this(), conversationID] {
    deleteConversationRows(self->container_, blockEntity(), conversationID);
  };
  auto hop = executor_->perform(std::move(work));
  co_await hop;
}

std::vector<UUID> CompressionBlockStore::expandedSourceMessageIDs(UUID blockID,
                                                                  const std::vector<CompressionBlock>& blocks) {
  // Holds pointers into the caller's list, which is neither copied nor changed and has to outlive
  // only this call.
  std::unordered_map<UUID, const CompressionBlock*> byID;
  byID.reserve(blocks.size());
  for (const auto& block : blocks) byID.emplace(block.id, &block);  // the first of an id stays

  // Depth first with a stack of its own rather than recursion, so that a long chain of tiers read
  // from the file cannot exhaust the thread's stack. Sources are pushed in reverse, so they are
  // visited in their order, each subtree before the next source.
  std::unordered_set<UUID> visited;
  std::unordered_set<UUID> seenMessages;
  std::vector<UUID> messageIDs;
  std::vector<UUID> pending{blockID};
  while (!pending.empty()) {
    const UUID id = pending.back();
    pending.pop_back();
    // An id is marked when it is taken off the stack, not when pushed, so it may wait there twice
    // but is expanded once. Marking before the look-up also covers ids that are not in the list.
    if (!visited.insert(id).second) continue;
    const auto found = byID.find(id);
    if (found == byID.end()) continue;
    const CompressionBlock& block = *found->second;
    // Above tier 1 only the source blocks count and the block's own message ids are ignored; a
    // tier of 1 or lower ends the descent.
    if (block.tier > 1) {
      // With sources [B, C] the stack receives C, then B. B is popped first and whatever it pushes
      // lands above C, so B's whole subtree is finished before C is looked at.
      pending.insert(pending.end(), block.sourceBlockIDs.rbegin(), block.sourceBlockIDs.rend());
    } else {
      for (const auto& messageID : block.sourceMessageIDs) {
        // The set decides whether an id is new, the vector keeps the order: sources [m1, m2]
        // followed by [m2, m3] give m1, m2, m3.
        if (seenMessages.insert(messageID).second) messageIDs.push_back(messageID);
      }
    }
  }
  return messageIDs;
}

}  // namespace kivo::llm_context_stores
