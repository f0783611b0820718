/*
 * Answers the read side of the conversation store: pages, counts, the daily series, clean-up
 * candidates and the descendants of a conversation. Most queries open their own context on the
 * shared container and first turn empty parent ids into nulls, so that the top-level test can be a
 * plain null check. Paging also fills in missing sort keys, since both its cursor and its order
 * rest on them. The unchecked page methods let a persistence error through after logging it; the
 * other queries that read the container turn it into an empty or zero result or, for descendants,
 * the given id alone.
 */
#include <unordered_set>

#include "Platform/Foundation/Calendar.hpp"
#include "PluginConversationManager/ConversationStore.hpp"

namespace kivo::plugin_conversation_manager {

namespace persistence = platform::persistence;
using persistence::FetchDescriptor;
using persistence::ModelContext;
using persistence::PersistenceError;
using persistence::Predicate;
using persistence::SortOrder;
using platform::foundation::Date;
using platform::foundation::UUID;
using platform::log::pub;
using provider_conversation::ConversationSummary;

namespace {

// Holds for rows whose parent is null. An empty string is not null, which is why the queries
// normalise such rows first.
Predicate isTopLevel() { return Predicate::isNull("parentConversationID"); }

// "includeChildConversations or top-level", with the flag as a constant operand.
Predicate childFilter(bool includeChildConversations) {
  // With true the disjunction holds for each row and filters nothing; with false it comes down to
  // the top-level test.
  return Predicate::constant(includeChildConversations) || isTopLevel();
}

// Joins the parts with AND from left to right. No parts gives nullopt, which a fetch treats as no
// filter.
std::optional<Predicate> conjunction(std::vector<Predicate> parts) {
  if (parts.empty()) return std::nullopt;
  Predicate result = parts.front();
  for (std::size_t index = 1; index < parts.size(); ++index) result = std::move(result) && parts[index];
  return result;
}

// Ids that do not parse as a UUID are dropped, so the result can be shorter than the list of
// models.
std::vector<UUID> parsedIDs(const std::vector<ConversationModel>& models) {
  std::vector<UUID> ids;
  for (const auto& model : models) {
    if (auto id = UUID::parse(model.id)) ids.push_back(*id);
  }
  return ids;
}

}  // namespace

// Must run before a query that tests for a null parent. A row with an empty parent id would
// otherwise fail the top-level test and be absent from lists that leave out children. If the fetch
// fails, the rows stay as they are and the caller goes on.
void ConversationStore::clearEmptyParentIDs(ModelContext& context) {
  std::vector<ConversationModel> models;
  try {
    models =
        ConversationModel::fetch(context, {Predicate::equal("parentConversationID", ""), {}, std::nullopt, {"id"}});
  } catch (const PersistenceError&) {
    return;
  }
  // When no row needs the change, the call costs one fetch and no write.
  if (models.empty()) return;
  for (const auto& model : models) model.update(context, {{"parentConversationID", persistence::Value()}});
  try {
    context.save();
  } catch (const PersistenceError&) {
    // Ignored: the query that follows still runs.
  }
}

// A sort key of 0 marks a row whose key has not been computed. Such rows would tie with each other
// and be ordered by id alone instead of by time, so their keys are filled in before a page is
// read.
void ConversationStore::backfillSortKeys(ModelContext& context) {
  std::vector<ConversationModel> models;
  try {
    models = ConversationModel::fetch(
        context, {Predicate::equal("sortKey", 0), {}, std::nullopt, {"id", "createdAt", "lastMessageAt"}});
  } catch (const PersistenceError&) {
    return;
  }
  if (models.empty()) return;
  for (const auto& model : models) {
    // The key is built from the last message time, or from the creation time for a conversation
    // that has no message yet.
    model.update(context, {{"sortKey",
                            ConversationModel::makeSortKey(model.id, model.lastMessageAt.value_or(model.createdAt))}});
  }
  // Ignoring a failure lets the page query go on; rows that still hold 0 are picked up by the next
  // call.
  try {
    context.save();
  } catch (const PersistenceError&) {
  }
}

// Shared body of the page queries. The project path has two optional layers: an outer nullopt
// means no project filter, an outer value holding nullopt asks for conversations without a
// project, and one holding a string asks for that path. A limit below 1 returns before the store
// is touched.
std::vector<ConversationSummary> ConversationStore::fetchSummaries(
    int limit, std::optional<Date> afterLastMessageAt, std::optional<UUID> afterID, bool includeChildConversations,
    const std::optional<std::optional<std::string>>& projectPath, const char* failureText) {
  if (limit < 1) return {};
  ModelContext context(container_);
  clearEmptyParentIDs(context);
  backfillSortKeys(context);

  std::vector<Predicate> parts;
  // Both halves of the cursor are needed; with just one of them the query starts again at the
  // first page.
  if (afterLastMessageAt && afterID) {
    // The cursor is the previous page's last record; ties of the key are broken by the id text,
    // in the same order as the sort, so no record is skipped or repeated.
    const std::string idText = afterID->uuidString();
    const std::int64_t key = ConversationModel::makeSortKey(idText, afterLastMessageAt->timeIntervalSince1970());
    // With a cursor of key 500 and id "B", a row (499, "Z") passes by the first test and (500,
    // "A") by the second, while (500, "B") itself is left out.
    parts.push_back(Predicate::less("sortKey", key) ||
                    (Predicate::equal("sortKey", key) && Predicate::less("id", idText)));
  }
  if (projectPath) {
    parts.push_back(Predicate::identical("projectPath", *projectPath));
    parts.push_back(childFilter(includeChildConversations));
  } else if (!includeChildConversations) {
    // With no cursor, no project filter and children included, nothing is added to the parts, and
    // the fetch runs without a predicate.
    parts.push_back(isTopLevel());
  }

  // Both columns run in reverse because the cursor asks for smaller values. Changing a direction
  // here without the comparison above would make pages overlap or lose records.
  FetchDescriptor descriptor{
      conjunction(std::move(parts)), {{"sortKey", SortOrder::reverse}, {"id", SortOrder::reverse}}, limit};
  std::vector<ConversationModel> models;
  try {
    models = ConversationModel::fetch(context, descriptor);
  } catch (const PersistenceError& error) {
    // The error is logged here and rethrown, so a failure that reaches fetchPage or
    // fetchProjectPage is logged there once more.
    logger().error(pub(t()), pub(failureText), pub(error.what()));
    throw;
  }
  std::vector<ConversationSummary> summaries;
  for (const auto& model : models) {
    // A model that yields no summary is left out after the limit was applied. A page can therefore
    // hold fewer records than the limit although more follow.
    if (auto summary = model.toSummary()) summaries.push_back(std::move(*summary));
  }
  return summaries;
}

std::vector<ConversationSummary> ConversationStore::fetchPageUnchecked(int limit,
                                                                       std::optional<Date> afterLastMessageAt,
                                                                       std::optional<UUID> afterID,
                                                                       bool includeChildConversations) {
  assertIsolated("fetchPageUnchecked");
  // The nullopt is the outer layer of the project path, so conversations of all projects are paged
  // together.
  return fetchSummaries(limit, afterLastMessageAt, afterID, includeChildConversations, std::nullopt,
                        "查询对话分页失败：");
}

// Turns a persistence error into an empty page, which a caller can't tell from the end of the
// list. Callers that must know the difference use the unchecked variant.
std::vector<ConversationSummary> ConversationStore::fetchPage(int limit, std::optional<Date> afterLastMessageAt,
                                                              std::optional<UUID> afterID,
                                                              bool includeChildConversations) {
  try {
    return fetchPageUnchecked(limit, afterLastMessageAt, afterID, includeChildConversations);
  } catch (const PersistenceError& error) {
    logger().error(pub(t()), "查询对话分页失败：", pub(error.what()));
    return {};
  }
}

std::vector<ConversationSummary> ConversationStore::fetchProjectPageUnchecked(
    int limit, std::optional<Date> afterLastMessageAt, std::optional<UUID> afterID, bool includeChildConversations,
    const std::optional<std::string>& projectPath) {
  assertIsolated("fetchProjectPageUnchecked");
  // The wrapper sets the outer layer even when the path is nullopt, so a missing path filters for
  // conversations without a project instead of switching the filter off.
  return fetchSummaries(limit, afterLastMessageAt, afterID, includeChildConversations,
                        std::optional<std::optional<std::string>>(projectPath), "按项目查询对话分页失败：");
}

std::vector<ConversationSummary> ConversationStore::fetchProjectPage(int limit, std::optional<Date> afterLastMessageAt,
                                                                     std::optional<UUID> afterID,
                                                                     bool includeChildConversations,
                                                                     const std::optional<std::string>& projectPath) {
  try {
    return fetchProjectPageUnchecked(limit, afterLastMessageAt, afterID, includeChildConversations, projectPath);
  } catch (const PersistenceError& error) {
    logger().error(pub(t()), "按项目查询对话分页失败：", pub(error.what()));
    return {};
  }
}

std::vector<std::string> ConversationStore::conversationIDs(const std::optional<std::string>& projectPath,
                                                            std::optional<Date> updatedSince) {
  assertIsolated("conversationIDs");
  ModelContext context(container_);
  clearEmptyParentIDs(context);
  // This filter is present for nullopt too, which then selects conversations without a project.
  // Nothing tests the parent, so child conversations are included.
  std::vector<Predicate> parts{Predicate::identical("projectPath", projectPath)};
  // The bound is inclusive: a conversation updated exactly at updatedSince is returned.
  if (updatedSince) parts.push_back(Predicate::greaterOrEqual("updatedAt", updatedSince->timeIntervalSince1970()));
  std::vector<ConversationModel> models;
  try {
    models = ConversationModel::fetch(
        context, {conjunction(std::move(parts)), {{"updatedAt", SortOrder::reverse}}, std::nullopt, {"id"}});
  } catch (const PersistenceError& error) {
    logger().error(pub(t()), "按项目查询会话 ID 失败：", pub(error.what()));
    return {};
  }
  std::vector<std::string> ids;
  for (auto& model : models) ids.push_back(std::move(model.id));
  return ids;
}

// Here a nullopt path means all projects, unlike in conversationIDs, where it means no project.
std::int64_t ConversationStore::countByProject(const std::optional<std::string>& projectPath,
                                               bool includeChildConversations) {
  assertIsolated("countByProject");
  ModelContext context(container_);
  clearEmptyParentIDs(context);
  // Stays empty when there is no path and children are included, and the count then covers all
  // conversations.
  std::optional<Predicate> predicate;
  if (projectPath) {
    predicate = Predicate::identical("projectPath", *projectPath) && childFilter(includeChildConversations);
  } else if (!includeChildConversations) {
    predicate = isTopLevel();
  }
  try {
    return context.fetchCount(ConversationModel::entity(), predicate);
  } catch (const PersistenceError& error) {
    logger().error("按项目统计对话失败：", pub(error.what()));
    return 0;
  }
}

// Counts paths among top-level conversations, so a project used by child conversations alone adds
// nothing. The distinct step happens in memory: the paths /a, /a and /b give 2.
std::int64_t ConversationStore::distinctProjectCount() {
  assertIsolated("distinctProjectCount");
  ModelContext context(container_);
  clearEmptyParentIDs(context);
  std::vector<ConversationModel> models;
  try {
    models = ConversationModel::fetch(
        context, {Predicate::isNotNull("projectPath") && isTopLevel(), {}, std::nullopt, {"projectPath"}});
  } catch (const PersistenceError& error) {
    logger().error(pub(t()), "统计不同项目数失败：", pub(error.what()));
    return 0;
  }
  std::unordered_set<std::string> paths;
  // The dereference relies on the fetch having excluded null project paths.
  for (const auto& model : models) paths.insert(*model.projectPath);
  return static_cast<std::int64_t>(paths.size());
}

// Gives one point per calendar day in ascending order, ending with the day that contains endDate.
// The numbers come from the count ledger, not from a query on the container.
provider_conversation::ConversationDailyCountSeries ConversationStore::dailyCountSeries(
    int days, const std::optional<std::string>& projectPath, bool includeChildConversations, Date endDate) {
  assertIsolated("dailyCountSeries");
  provider_conversation::ConversationDailyCountSeries series;
  if (days < 1) return series;
  const auto calendar = platform::foundation::Calendar::current();
  const auto lastDay = calendar.startOfDay(endDate);
  if (!lastDay) return series;
  // The last day is itself one of the days: for days = 7 the offset is 1 - 7 = -6, which gives six
  // earlier days and the last one.
  const Date firstDay = calendar.startOfDay(*lastDay, 1 - static_cast<std::int64_t>(days)).value_or(*lastDay);
  const auto counts = ledger_.dailyCounts(projectPath, includeChildConversations);
  for (int index = 0; index < days; ++index) {
    // Each day is taken from the calendar by its offset. Adding 86400 seconds instead would drift
    // on days of 23 or 25 hours.
    const auto day = calendar.startOfDay(firstDay, index);
    if (!day) continue;
    const auto found = counts.find(ConversationCountLedger::dayKey(*day));
    // A day without a ledger entry gets a point of 0 instead of being left out.
    series.points.push_back({*day, found == counts.end() ? 0 : found->second});
  }
  return series;
}

namespace {

// Shared by the list and the count so that both apply the same rule. The cutoff is exclusive and
// compares the creation time, so an old conversation matches even if it was used recently. A
// nullopt path covers all projects.
Predicate expiredPredicate(Date cutoff, const std::optional<std::string>& projectPath, bool includeChildConversations) {
  Predicate predicate = Predicate::less("createdAt", cutoff.timeIntervalSince1970());
  if (projectPath) predicate = std::move(predicate) && Predicate::identical("projectPath", *projectPath);
  return std::move(predicate) && childFilter(includeChildConversations);
}

}  // namespace

std::vector<UUID> ConversationStore::expiredConversations(Date cutoff, const std::optional<std::string>& projectPath,
                                                          bool includeChildConversations) {
  assertIsolated("expiredConversations");
  ModelContext context(container_);
  clearEmptyParentIDs(context);
  try {
    return parsedIDs(ConversationModel::fetch(
        context, {expiredPredicate(cutoff, projectPath, includeChildConversations), {}, std::nullopt, {"id"}}));
  } catch (const PersistenceError& error) {
    logger().error(pub(t()), "查询待清理对话失败：", pub(error.what()));
    return {};
  }
}

std::int64_t ConversationStore::expiredConversationCount(Date cutoff, const std::optional<std::string>& projectPath,
                                                         bool includeChildConversations) {
  assertIsolated("expiredConversationCount");
  ModelContext context(container_);
  clearEmptyParentIDs(context);
  try {
    // Counts rows, not parsed ids, so the number can exceed the size of the list from
    // expiredConversations when a stored id is not a valid UUID.
    return context.fetchCount(ConversationModel::entity(),
                              expiredPredicate(cutoff, projectPath, includeChildConversations));
  } catch (const PersistenceError& error) {
    logger().error(pub(t()), "统计待清理对话失败：", pub(error.what()));
    return 0;
  }
}

// Returns nullopt alike for an unknown id, a row that yields no summary and a failed fetch; the
// last is not logged.
std::optional<ConversationSummary> ConversationStore::fetchSummary(UUID id) {
  assertIsolated("fetchSummary");
  ModelContext context(container_);
  try {
    auto models = ConversationModel::fetch(context, {Predicate::equal("id", id.uuidString())});
    if (models.empty()) return std::nullopt;
    return models.front().toSummary();
  } catch (const PersistenceError&) {
    return std::nullopt;
  }
}

std::vector<UUID> ConversationStore::untitledConversations(int limit) {
  assertIsolated("untitledConversations");
  if (limit < 1) return {};
  ModelContext context(container_);
  clearEmptyParentIDs(context);
  // The test for an empty parent id still matters after the clean-up, because that step ignores
  // its own failures and may leave such rows behind.
  const Predicate untitled =
      Predicate::equal("title", "") && (isTopLevel() || Predicate::equal("parentConversationID", ""));
  try {
    return parsedIDs(ConversationModel::fetch(context, {untitled, {}, limit, {"id"}}));
  } catch (const PersistenceError& error) {
    logger().error(pub(t()), "查询无标题对话失败：", pub(error.what()));
    return {};
  }
}

// Returns the given id first, even if no such row is stored, then its descendants at any depth.
// The parent links of all conversations are loaded once and followed in memory.
std::vector<UUID> ConversationStore::descendantConversationIDs(UUID id) {
  assertIsolated("descendantConversationIDs");
  std::vector<ConversationModel> models;
  try {
    ModelContext context(container_);
    models = ConversationModel::fetch(context, {std::nullopt, {}, std::nullopt, {"id", "parentConversationID"}});
  } catch (const PersistenceError&) {
    return {id};
  }
  std::vector<std::string> found{id.uuidString()};
  std::unordered_set<std::string> known(found.begin(), found.end());
  // Passes repeat until one adds nothing, because a child can be listed before its parent. For id
  // A and the rows C (parent B), B (parent A), the first pass skips C and adds B, the second adds
  // C and the third ends the loop. The known set admits each id once, so links that form a circle
  // end as well.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& model : models) {
      if (known.count(model.id) || !model.parentConversationID || !known.count(*model.parentConversationID)) continue;
      found.push_back(model.id);
      known.insert(model.id);
      grew = true;
    }
  }
  std::vector<UUID> ids;
  for (const auto& text : found) {
    if (auto parsed = UUID::parse(text)) ids.push_back(*parsed);
  }
  return ids;
}

}  // namespace kivo::plugin_conversation_manager
