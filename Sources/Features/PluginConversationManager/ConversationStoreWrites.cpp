/*
 * Writes conversation records and keeps the count ledger in step with new ones. The direct writes
 * assert the store's isolation first, while enqueueInsert takes a mutex and hands its work to the
 * executor. Field updates go through updateConversation and, like deletes, report failure as
 * false; inserts and imports let errors out as exceptions. New records reach the database before
 * the ledger, so a failed save is not counted.
 */
#include <unordered_set>
#include <utility>

#include "Platform/Unicode/Whitespace.hpp"
#include "PluginConversationManager/ConversationStore.hpp"

namespace kivo::plugin_conversation_manager {

namespace persistence = platform::persistence;
using persistence::ContextIntent;
using persistence::ModelContext;
using persistence::PersistenceError;
using persistence::Predicate;
using persistence::Value;
using platform::foundation::Date;
using platform::foundation::UUID;
using platform::log::pub;
using provider_conversation::ConversationSummary;

namespace {

using Changes = std::vector<std::pair<std::string, Value>>;

}  // namespace

// The frame of the single-record updates: fetch by id in a writing unit, change the first record,
// stamp `updatedAt`, save under the label.
template <class Change>
bool ConversationStore::updateConversation(UUID id, std::string_view operation, Change change) {
  // False stands for a failed fetch, an unknown id or an unsuccessful save alike. The write intent
  // is set before the fetch so that reading and changing the record form one unit.
  ModelContext context(container_, ContextIntent::write);
  std::vector<ConversationModel> models;
  try {
    models = ConversationModel::fetch(context, {Predicate::equal("id", id.uuidString())});
  } catch (const PersistenceError&) {
    return false;
  }
  if (models.empty()) return false;
  // The callback returns just the fields it wants written; updatedAt is added here so that no
  // updater has to remember it.
  Changes changes = change(models.front());
  changes.emplace_back("updatedAt", Date::now().timeIntervalSince1970());
  models.front().update(context, changes);
  return save(context, operation);
}

void ConversationStore::insertConversation(const NewConversation& conversation) {
  assertIsolated("insertConversation");
  insertConversations({conversation});
}

void ConversationStore::insertConversations(const std::vector<NewConversation>& conversations) {
  assertIsolated("insertConversations");
  if (conversations.empty()) return;
  ModelContext context(container_);
  // Increments are gathered beside the inserts and applied after the single save for the whole
  // batch. If that save throws, control leaves before the ledger is touched.
  std::vector<ConversationCountLedger::Increment> increments;
  for (const auto& conversation : conversations) {
    const double createdAt = conversation.createdAt.timeIntervalSince1970();
    // A missing title and one of only whitespace both end up as an empty string.
    const ConversationModel model(
        conversation.id.uuidString(),
        conversation.title ? platform::unicode::trimWhitespaceAndNewlines(*conversation.title) : std::string(), "",
        createdAt, createdAt, std::nullopt, ConversationModel::code(conversation.verbosity),
        ConversationModel::code(conversation.reasoningEffort), ConversationModel::code(conversation.language),
        ConversationModel::code(conversation.automationLevel), conversation.modelID, std::nullopt, std::nullopt,
        conversation.projectPath,
        conversation.parentConversationID ? std::optional(conversation.parentConversationID->uuidString())
                                          : std::nullopt);
    model.insert(context);
    increments.push_back({ConversationCountLedger::dayKey(conversation.createdAt), conversation.projectPath,
                          conversation.parentConversationID.has_value(), 1});
  }
  context.save();
  ledger_.apply(increments);
}

// Gathers inserts that arrive close together into one save. The flag's previous value decides who
// posts: if three calls come before the batch runs, the first finds false and posts, the other two
// find true and only append, and one run stores all three.
void ConversationStore::enqueueInsert(NewConversation conversation, std::function<void(std::exception_ptr)> done) {
  bool schedule = false;
  {
    std::lock_guard lock(insertQueueMutex_);
    insertQueue_.push_back({std::move(conversation), std::move(done)});
    schedule = !std::exchange(insertBatchScheduled_, true);
  }
  // Posted after the lock is released; the captured shared pointer keeps the store alive until the
  // batch has run.
  if (schedule) executor_->post([self = shared_from_this()] { self->runInsertBatch(); });
}

void ConversationStore::runInsertBatch() {
  std::vector<QueuedInsert> batch;
  {
    // Taking the queue and clearing the flag must happen under one lock. Were the flag cleared
    // later, an insert queued in between would see true, post nothing and be left without a run.
    std::lock_guard lock(insertQueueMutex_);
    batch.swap(insertQueue_);
    insertBatchScheduled_ = false;
  }
  std::vector<NewConversation> conversations;
  conversations.reserve(batch.size());
  for (const auto& queued : batch) conversations.push_back(queued.conversation);
  // The batch succeeds or fails as a whole: each callback gets the same exception pointer, null on
  // success. The callbacks run without the lock, so one may enqueue another insert.
  std::exception_ptr error;
  try {
    insertConversations(conversations);
  } catch (...) {
    error = std::current_exception();
  }
  for (const auto& queued : batch) queued.done(error);
}

bool ConversationStore::updateTitle(UUID id, std::string_view title) {
  assertIsolated("updateTitle");
  return updateConversation(id, "更新标题", [&](const ConversationModel&) {
    return Changes{{"title", platform::unicode::trimWhitespaceAndNewlines(title)}};
  });
}

bool ConversationStore::updateLastMessageAt(UUID id, Date lastMessageAt) {
  assertIsolated("updateLastMessageAt");
  return updateConversation(id, "更新最后消息时间", [&](const ConversationModel&) {
    // The sort key is built from the id and this same time, so both fields are written together;
    // changing one alone would leave them in disagreement.
    const double seconds = lastMessageAt.timeIntervalSince1970();
    return Changes{{"lastMessageAt", seconds}, {"sortKey", ConversationModel::makeSortKey(id.uuidString(), seconds)}};
  });
}

bool ConversationStore::updateModelID(UUID id, const std::optional<std::string>& modelID) {
  assertIsolated("updateModelID");
  return updateConversation(id, "更新模型 ID", [&](const ConversationModel&) {
    // Nulling the two older fields along with the change keeps migrateModelIDs from selecting this
    // record.
    return Changes{
        {"modelID", ConversationModel::canonicalModelID(modelID)}, {"providerId", Value()}, {"modelName", Value()}};
  });
}

bool ConversationStore::updateVerbosity(UUID id, provider_conversation::ResponseVerbosity verbosity) {
  assertIsolated("updateVerbosity");
  return updateConversation(id, "更新对话偏好", [&](const ConversationModel&) {
    return Changes{{"verbosityRaw", provider_conversation::toString(verbosity)}};
  });
}

bool ConversationStore::updateReasoningEffort(UUID id, std::optional<provider_conversation::ReasoningEffort> effort) {
  assertIsolated("updateReasoningEffort");
  return updateConversation(id, "更新对话偏好", [&](const ConversationModel&) {
    return Changes{{"reasoningEffortRaw", ConversationModel::code(effort)}};
  });
}

bool ConversationStore::updateAutomationLevel(UUID id, provider_conversation::AutomationLevel level) {
  assertIsolated("updateAutomationLevel");
  return updateConversation(id, "更新对话偏好", [&](const ConversationModel&) {
    return Changes{{"automationLevelRaw", provider_conversation::toString(level)}};
  });
}

bool ConversationStore::updateLanguage(UUID id, provider_conversation::ConversationLanguage language) {
  assertIsolated("updateLanguage");
  return updateConversation(id, "更新对话偏好", [&](const ConversationModel&) {
    return Changes{{"languageRaw", provider_conversation::toString(language)}};
  });
}

bool ConversationStore::deleteConversations(const std::vector<UUID>& ids) {
  assertIsolated("deleteConversations");
  if (ids.empty()) return false;
  std::vector<Value> texts;
  for (const auto& id : ids) texts.emplace_back(id.uuidString());
  ModelContext context(container_, ContextIntent::write);
  std::vector<ConversationModel> models;
  try {
    // Ids without a record are passed over: of three ids with two stored, two records are removed.
    // Removal needs only the primary key, so id is the one field requested.
    models = ConversationModel::fetch(context, {Predicate::in("id", std::move(texts)), {}, std::nullopt, {"id"}});
  } catch (const PersistenceError&) {
    return false;
  }
  if (models.empty()) return false;
  for (const auto& model : models) context.remove(ConversationModel::entity(), model.primaryKey);
  return save(context, "删除对话");
}

void ConversationStore::recordLedgerIncrement(Date createdAt, const std::optional<std::string>& projectPath,
                                              const std::optional<UUID>& parentConversationID) {
  assertIsolated("recordLedgerIncrement");
  // Counts one conversation without writing a record, with the same day, project and has-parent
  // values that insertConversations uses.
  ledger_.apply({{ConversationCountLedger::dayKey(createdAt), projectPath, parentConversationID.has_value(), 1}});
}

std::int64_t ConversationStore::migrateModelIDs() {
  assertIsolated("migrateModelIDs");
  ModelContext context(container_, ContextIntent::write);
  std::vector<ConversationModel> models;
  try {
    // Either older field selects a record and both are nulled below, so a migrated record does not
    // match on a later run.
    models =
        ConversationModel::fetch(context, {Predicate::isNotNull("providerId") || Predicate::isNotNull("modelName")});
  } catch (const PersistenceError&) {
    return 0;
  }
  if (models.empty()) return 0;
  std::int64_t converted = 0;
  for (const auto& model : models) {
    Changes changes{{"providerId", Value()}, {"modelName", Value()}};
    // An existing modelID wins over the older pair. If one selected record has a modelID, one
    // yields a composed id and one yields none, all three are updated but the count is 1.
    if (!model.modelID) {
      if (auto composed = model.legacyModelID()) {
        changes.emplace_back("modelID", *composed);
        ++converted;
      }
    }
    model.update(context, changes);
  }
  return save(context, "迁移对话模型 ID") ? converted : 0;
}

std::int64_t ConversationStore::importMigrated(const std::vector<ConversationSummary>& summaries) {
  assertIsolated("importMigrated");
  if (summaries.empty()) return 0;
  // One writing unit from the read of the stored ids to the save: another process importing at the
  // same time waits, then sees these ids.
  ModelContext context(container_, ContextIntent::write);
  std::unordered_set<std::string> existing;
  try {
    for (auto& model : ConversationModel::fetch(context, {std::nullopt, {}, std::nullopt, {"id"}})) {
      existing.insert(std::move(model.id));
    }
  } catch (const PersistenceError& error) {
    // Without the stored ids every summary would look new and be stored twice.
    logger().error(pub(t()), "迁移导入会话失败：", pub(error.what()));
    throw;
  }
  std::vector<ConversationCountLedger::Increment> increments;
  for (const auto& summary : summaries) {
    // A stored record is skipped, not refreshed from its summary. Five summaries with two already
    // stored give three inserts, three increments and a result of 3, so an import can be repeated.
    if (existing.count(summary.id.uuidString())) continue;
    ConversationModel::fromSummary(summary).insert(context);
    increments.push_back({ConversationCountLedger::dayKey(summary.createdAt), summary.projectPath,
                          summary.parentConversationID.has_value(), 1});
  }
  if (increments.empty()) return 0;
  try {
    context.save();
  } catch (const PersistenceError& error) {
    logger().error(pub(t()), "迁移导入会话失败：", pub(error.what()));
    throw;
  }
  ledger_.apply(increments);
  return static_cast<std::int64_t>(increments.size());
}

}  // namespace kivo::plugin_conversation_manager
