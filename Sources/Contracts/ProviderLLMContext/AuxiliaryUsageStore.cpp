/*
 * Maps usage entries to rows of one database table and back, and runs the reads and writes on
 * them. The Column values index the row's value list in both directions, so the enum, the entity's
 * attribute list, rowValues and toEntry must change together. Each operation packs its work into a
 * closure that holds the store alive, hands it to the serial executor and awaits it there. Inside
 * the closure a fresh ModelContext does the work, and changes are written by an explicit save.
 */
#include "ProviderLLMContext/AuxiliaryUsageStore.hpp"

#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Persistence/Connection.hpp"
#include "Platform/Persistence/ModelContainer.hpp"
#include "Platform/Persistence/ModelContext.hpp"
#include "Platform/Persistence/StoredValueDecoding.hpp"

namespace kivo::provider_llm_context {

namespace fs = std::filesystem;
using platform::async::Task;
using platform::foundation::Date;
using platform::foundation::UUID;
using namespace platform::persistence;

namespace {

// The attributes of AuxiliaryUsageModel in declaration order; each column is "Z" + the name in
// upper case.
enum Column : std::size_t {
  // Numbering starts at 0 and must follow the attribute list in usageEntity position by position.
  // A column added in just one of the two places shifts the values after it onto the wrong
  // attributes.
  idColumn,
  conversationIDColumn,
  purposeRawColumn,
  providerIDColumn,
  modelNameColumn,
  inputTokenCountColumn,
  outputTokenCountColumn,
  cachedInputTokenCountColumn,
  cacheWriteInputTokenCountColumn,
  cacheTotalInputTokenCountColumn,
  isEstimatedColumn,
  dateColumn,
  sourceLastMessageIDColumn,
  clearedTokenCountColumn,
  avoidedCompactionColumn,
  schemaVersionColumn,
};

// Built at the first call and kept until the process ends, so the returned reference stays valid
// for schemas, fetches and inserts alike. Initialisation of a function-local static is
// thread-safe.
const EntitySchema& usageEntity() {
  // The attributes with a true third field are exactly those whose entry field is a std::optional.
  // The avoidedCompaction attribute instead carries a default value of false.
  static const EntitySchema entity("AuxiliaryUsageModel",
                                   {
                                       {"id", AttributeType::text},
                                       {"conversationID", AttributeType::text},
                                       {"purposeRaw", AttributeType::text},
                                       {"providerID", AttributeType::text, true},
                                       {"modelName", AttributeType::text, true},
                                       {"inputTokenCount", AttributeType::integer, true},
                                       {"outputTokenCount", AttributeType::integer, true},
                                       {"cachedInputTokenCount", AttributeType::integer, true},
                                       {"cacheWriteInputTokenCount", AttributeType::integer, true},
                                       {"cacheTotalInputTokenCount", AttributeType::integer, true},
                                       {"isEstimated", AttributeType::integer},
                                       {"date", AttributeType::real},
                                       {"sourceLastMessageID", AttributeType::text, true},
                                       {"clearedTokenCount", AttributeType::integer, true},
                                       {"avoidedCompaction", AttributeType::integer, false, Value(false)},
                                       {"schemaVersion", AttributeType::integer},
                                   });
  return entity;
}

// Builds one value per attribute, placed by column number and not by the order of the assignments.
// The ids are written as their uuidString text, which the predicates below must match.
std::vector<Value> rowValues(const LLMAuxiliaryUsageEntry& entry) {
  // Sized from the schema, so a slot that gets no assignment holds a default Value.
  std::vector<Value> values(usageEntity().attributes().size());
  values[idColumn] = entry.id.uuidString();
  values[conversationIDColumn] = entry.conversationID.uuidString();
  // Stores the purpose by name, so the order of the enum's cases can change without touching
  // stored rows, while a renamed case would no longer match them.
  values[purposeRawColumn] = std::string(toString(entry.purpose));
  values[providerIDColumn] = Value(entry.providerID);
  values[modelNameColumn] = Value(entry.modelName);
  values[inputTokenCountColumn] = Value(entry.inputTokenCount);
  values[outputTokenCountColumn] = Value(entry.outputTokenCount);
  values[cachedInputTokenCountColumn] = Value(entry.cachedInputTokenCount);
  values[cacheWriteInputTokenCountColumn] = Value(entry.cacheWriteInputTokenCount);
  values[cacheTotalInputTokenCountColumn] = Value(entry.cacheTotalInputTokenCount);
  values[isEstimatedColumn] = Value(entry.isEstimated);
  // Kept as a number of seconds, which lets the database sort entries by time.
  values[dateColumn] = Value(entry.date.timeIntervalSinceReferenceDate());
  // An absent message id leaves its slot at the default Value.
  if (entry.sourceLastMessageID) values[sourceLastMessageIDColumn] = entry.sourceLastMessageID->uuidString();
  values[clearedTokenCountColumn] = Value(entry.clearedTokenCount);
  values[avoidedCompactionColumn] = Value(entry.avoidedCompaction);
  // The same number goes into each row; toEntry does not read it back.
  values[schemaVersionColumn] = Value(std::int64_t{1});
  return values;
}

// None for a row whose purpose, id or conversation does not read back.
std::optional<LLMAuxiliaryUsageEntry> toEntry(const Record& row) {
  const auto& values = row.values;
  const auto purpose = auxiliaryPurposeFromString(values[purposeRawColumn].text().value_or(""));
  const auto id = decodeStoredUUID(values[idColumn]);
  const auto conversationID = decodeStoredUUID(values[conversationIDColumn]);
  // Must come before the dereferences below. These three fields have no usable substitute, so the
  // row is given up, while the remaining fields fall back to absent or to a default.
  if (!purpose || !id || !conversationID) return std::nullopt;
  LLMAuxiliaryUsageEntry entry;
  entry.id = *id;
  entry.conversationID = *conversationID;
  entry.purpose = *purpose;
  entry.providerID = values[providerIDColumn].text();
  entry.modelName = values[modelNameColumn].text();
  entry.inputTokenCount = values[inputTokenCountColumn].integer();
  entry.outputTokenCount = values[outputTokenCountColumn].integer();
  entry.cachedInputTokenCount = values[cachedInputTokenCountColumn].integer();
  entry.cacheWriteInputTokenCount = values[cacheWriteInputTokenCountColumn].integer();
  entry.cacheTotalInputTokenCount = values[cacheTotalInputTokenCountColumn].integer();
  entry.isEstimated = decodeStoredBool(values[isEstimatedColumn]).value_or(false);
  // A date that does not decode becomes a default Date, so the entry still counts in the totals.
  entry.date = decodeStoredDate(values[dateColumn]).value_or(Date());
  entry.sourceLastMessageID = decodeStoredUUID(values[sourceLastMessageIDColumn]);
  entry.clearedTokenCount = values[clearedTokenCountColumn].integer();
  entry.avoidedCompaction = decodeStoredBool(values[avoidedCompactionColumn]).value_or(false);
  return entry;
}

// Compares with the same text form that rowValues writes; reads and deletes share it, so both
// select the same rows.
Predicate ofConversation(const UUID& conversationID) {
  return Predicate::equal("conversationID", conversationID.uuidString());
}

}  // namespace

std::shared_ptr<AuxiliaryUsageStore> AuxiliaryUsageStore::open(const fs::path& directory) {
  // Comes first because SQLite creates a missing database file but not a missing directory.
  platform::paths::createDirectories(directory);
  const fs::path file = directory / fileName;
  // One row per id, also against a second writer of the file; both indexes made with the table.
  Schema schema{"1.0.0",
                {usageEntity()},
                {{.name = "ZAUXILIARYUSAGE_ID", .entity = usageEntity().name(), .attributes = {"id"}, .unique = true},
                 {.name = "ZAUXILIARYUSAGE_CONVERSATION",
                  .entity = usageEntity().name(),
                  .attributes = {"conversationID", "date"}}}};
  auto container = ModelContainer::open(file, std::move(schema));
  // The constructor is private, out of reach of std::make_shared, hence the plain new. The result
  // must be owned by a shared_ptr, since each operation calls shared_from_this.
  return std::shared_ptr<AuxiliaryUsageStore>(new AuxiliaryUsageStore(std::move(container)));
}

// Each store gets its own executor, so the one-at-a-time order holds within one store object, not
// between two stores opened on the same file.
AuxiliaryUsageStore::AuxiliaryUsageStore(std::shared_ptr<ModelContainer> container)
    : container_(std::move(container)), executor_(platform::async::SerialExecutor::make("AuxiliaryUsageStore")) {}

AuxiliaryUsageStore::~AuxiliaryUsageStore() = default;

Task<void> AuxiliaryUsageStore::insert(LLMAuxiliaryUsageEntry entry) {
  auto work = [self = shared_from_this(), entry = std::move(entry)] {
    ModelContext context(self->container_);
    // Makes a repeated insert harmless: the second one for an id counts 1 and returns without a
    // save, leaving the first row as it was. Work on this store cannot slip in between the count
    // and the insert, because both run in one closure on the serial executor.
    if (context.fetchCount(usageEntity(), Predicate::equal("id", entry.id.uuidString())) > 0) return;
    context.insert(usageEntity(), rowValues(entry));
    context.save();
  };
  auto hop = executor_->perform(std::move(work));
  co_await hop;
}

Task<std::vector<LLMAuxiliaryUsageEntry>> AuxiliaryUsageStore::entries(UUID conversationID) {
  auto work = [self = shared_from_this(), conversationID] {
    ModelContext context(self->container_);
    // Orders by date alone; rows with equal dates get no further order here, and the ledger
    // settles those by id when it sorts.
    FetchDescriptor descriptor{.predicate = ofConversation(conversationID), .sortBy = {{"date", SortOrder::forward}}};
    std::vector<LLMAuxiliaryUsageEntry> found;
    for (const auto& row : context.fetch(usageEntity(), descriptor)) {
      // Rows that do not convert are skipped, so the result can be shorter than the number of rows
      // fetched.
      if (auto entry = toEntry(row)) found.push_back(std::move(*entry));
    }
    return found;
  };
  auto hop = executor_->perform(std::move(work));
  auto found = co_await hop;
  co_return found;
}

Task<void> AuxiliaryUsageStore::deleteEntries(UUID conversationID) {
  auto work = [self = shared_from_this(), conversationID] {
    ModelContext context(self->container_);
    // Marks by predicate without reading the entries, so rows that toEntry would leave out are
    // deleted too.
    context.removeAll(usageEntity(), ofConversation(conversationID));
    context.save();
  };
  auto hop = executor_->perform(std::move(work));
  co_await hop;
}

}  // namespace kivo::provider_llm_context
