/*
 * Reads and deletes the single summary row a conversation may have. Both operations queue a
 * closure on the store's executor and await it; the load decodes the row through toRecord, the
 * delete goes through the helper shared with the block store. The Column numbers, the attribute
 * order in summaryEntity and the indexing in toRecord have to agree. The unique index requested in
 * open is what lets the load stop at the first row.
 */
#include "LLMContextStores/ContextSummaryStore.hpp"

#include <utility>
#include <vector>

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

// The attributes of ContextSummaryModel in declaration order; each column is "Z" + the name in
// upper case. Ids are upper-case UUID text, instants seconds since 2001-01-01 UTC.
enum Column : std::size_t {
  // These are positions in a row's values, so their order has to follow the attribute list in
  // summaryEntity; an entry added to just one of the two shifts every later column.
  conversationIDColumn,
  summaryColumn,
  coveredThroughMessageIDColumn,
  sourceLastMessageIDColumn,
  providerIDColumn,
  modelNameColumn,
  sourceMessageCountColumn,
  updatedAtColumn,
  schemaVersionColumn,  // the row's layout version; not part of the record
};

const EntitySchema& summaryEntity() {
  // Constructed once, on the first call, and then shared by open, the load and the delete, so all
  // of them work from the same table description.
  static const EntitySchema entity("ContextSummaryModel", {
                                                              {"conversationID", AttributeType::text},
                                                              {"summary", AttributeType::text},
                                                              {"coveredThroughMessageID", AttributeType::text},
                                                              {"sourceLastMessageID", AttributeType::text},
                                                              {"providerID", AttributeType::text, true},
                                                              {"modelName", AttributeType::text, true},
                                                              {"sourceMessageCount", AttributeType::integer},
                                                              {"updatedAt", AttributeType::real},
                                                              {"schemaVersion", AttributeType::integer},
                                                          });
  return entity;
}

// None for a row whose ids do not read as ids (no row an earlier version wrote).
std::optional<ContextSummaryRecord> toRecord(const Record& row) {
  const auto& values = row.values;
  const auto conversationID = decodeStoredUUID(values[conversationIDColumn]);
  const auto coveredThrough = decodeStoredUUID(values[coveredThroughMessageIDColumn]);
  const auto sourceLast = decodeStoredUUID(values[sourceLastMessageIDColumn]);
  // A summary that cannot be tied to its conversation and to both message positions is unusable,
  // so one bad id rejects the whole row. The fields below are more lenient: missing text becomes
  // empty, a missing count 0, a missing date the default Date, and the provider and model stay
  // unset.
  if (!conversationID || !coveredThrough || !sourceLast) return std::nullopt;
  return ContextSummaryRecord{.conversationID = *conversationID,
                              .text = values[summaryColumn].text().value_or(""),
                              .coveredThroughMessageID = *coveredThrough,
                              .sourceLastMessageID = *sourceLast,
                              .providerID = values[providerIDColumn].text(),
                              .modelName = values[modelNameColumn].text(),
                              .sourceMessageCount = values[sourceMessageCountColumn].integer().value_or(0),
                              .updatedAt = decodeStoredDate(values[updatedAtColumn]).value_or(Date())};
}

}  // namespace

std::shared_ptr<ContextSummaryStore> ContextSummaryStore::open(const fs::path& directory) {
  // The unique index on conversationID holds the table to one row per conversation and also serves
  // the look-up by conversation, so no further index is listed.
  auto container = openPrivateStore(directory, fileName, Schema{"1.0.0", {summaryEntity()}},
                                    "ZCONTEXTSUMMARY_CONVERSATION", "conversationID");
  // The constructor is private, so std::make_shared cannot be used here.
  return std::shared_ptr<ContextSummaryStore>(new ContextSummaryStore(std::move(container)));
}

ContextSummaryStore::ContextSummaryStore(std::shared_ptr<ModelContainer> container)
    : container_(std::move(container)), executor_(platform::async::SerialExecutor::make("ContextSummaryStore")) {}

ContextSummaryStore::~ContextSummaryStore() = default;

Task<std::optional<ContextSummaryRecord>> ContextSummaryStore::loadSummary(UUID conversationID) {
  // The return type is spelled out because the two returns differ, std::nullopt_t and an optional,
  // and a lambda cannot deduce one type from both. The captured self keeps the store alive until
  // the work has run.
  auto work = [self = shared_from_this(), conversationID]() -> std::optional<ContextSummaryRecord> {
    ModelContext context(self->container_);
    const auto rows = context.fetch(summaryEntity(), {.predicate = ofConversation(conversationID), .fetchLimit = 1});
    if (rows.empty()) return std::nullopt;
    // A row whose ids do not decode gives none as well, so the caller cannot tell it from a
    // conversation without a summary; the row itself stays in the table.
    return toRecord(rows.front());
  };
  auto hop = executor_->perform(std::move(work));
  auto record = co_await hop;
  co_return record;
}

Task<void> ContextSummaryStore::deleteSummary(UUID conversationID) {
  // The closure returns nothing, so the awaiting caller learns only that the delete ended or which
  // error stopped it.
  auto work = [self = shared_from_this(), conversationID] {
    deleteConversationRows(self->container_, summaryEntity(), conversationID);
  };
  auto hop = executor_->perform(std::move(work));
  co_await hop;
}

}  // namespace kivo::llm_context_stores
