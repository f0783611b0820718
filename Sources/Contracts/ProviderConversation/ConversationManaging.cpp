/*
 * Supplies the default behaviour of the conversation service, built on the operations an
 * implementation must provide, plus two free helpers for project paths. Asynchronous defaults that
 * do their own work pack it in a closure and run it on the main actor, where one call to
 * conversations() gives the list they search, count or delete from. Richer overloads hand over to
 * simpler ones through virtual calls, so replacing a simple form also changes the defaults that
 * end in it. The closures capture the manager as a plain pointer, so it must stay alive until the
 * task finishes.
 */
#include "ProviderConversation/ConversationManaging.hpp"

#include <algorithm>
#include <set>

#include "KitLLM/Records/LLMModelID.hpp"
#include "Platform/Async/MainActorRun.hpp"
#include "Platform/Foundation/Calendar.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::provider_conversation {

namespace {

using platform::async::runOnMainActor;
using Summaries = ConversationManaging::Summaries;
using UUID = platform::foundation::UUID;

// Holds both parts or neither, as parsedModelID fills it, so callers pass the two on without
// checking for half a pair.
struct ProviderAndModel {
  std::optional<std::string> providerID;
  std::optional<std::string> modelName;
};

// Absent and unparsable text give the same empty result, so creation goes on without a model
// instead of failing.
ProviderAndModel parsedModelID(const std::optional<std::string>& modelID) {
  if (!modelID) return {};
  const auto parsed = kit_llm::LLMModelID::fromRawValue(*modelID);
  if (!parsed) return {};
  return {parsed->providerID(), parsed->modelID()};
}

Summaries firstEntries(Summaries list, std::int64_t limit) {
  // Clamping comes before the cast, because a negative limit converted to an unsigned size would
  // become huge: -1 becomes 0 and yields an empty list, while 5 on a list of 3 leaves it whole.
  const auto count = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0));
  if (list.size() > count) list.resize(count);
  return list;
}

// The conversations the clean-up takes, in list order.
std::vector<UUID> expiredConversations(const Summaries& list, platform::foundation::Date createdBefore,
                                       const std::optional<std::string>& projectPath,
                                       bool includingChildConversations) {
  std::vector<UUID> ids;
  for (const ConversationSummary& summary : list) {
    // The bound is exclusive: a conversation created exactly at createdBefore stays out of the
    // clean-up.
    if (!(summary.createdAt < createdBefore)) continue;
    if (!includingChildConversations && summary.parentConversationID) continue;
    if (projectPath && summary.projectPath != projectPath) continue;
    ids.push_back(summary.id);
  }
  return ids;
}

}  // namespace

Summaries ConversationManaging::sortedConversations() { return conversations(); }

bool ConversationManaging::isLoadingConversations() { return false; }

// The two cursor parameters are unnamed and unused: this default returns the head of the list
// whatever the cursor. The other page overloads end here unless an implementation replaces one on
// the way.
ConversationManaging::Task<Summaries> ConversationManaging::fetchConversationPage(std::int64_t limit,
                                                                                  std::optional<Date>,
                                                                                  std::optional<UUID>) {
  auto onMain = [this, limit] { return firstEntries(conversations(), limit); };
  co_return co_await runOnMainActor(std::move(onMain));
}

ConversationManaging::Task<Summaries> ConversationManaging::fetchConversationPage(std::int64_t limit,
                                                                                  std::optional<Date> beforeUpdatedAt,
                                                                                  std::optional<UUID> beforeID, bool) {
  co_return co_await fetchConversationPage(limit, beforeUpdatedAt, beforeID);
}

// Drops the project path and passes the rest on; the next overload drops the child flag in turn.
// With limit 20 and a path, the chain goes from five arguments to four to three and returns the
// first 20 listed conversations.
ConversationManaging::Task<Summaries> ConversationManaging::fetchConversationPage(std::int64_t limit,
                                                                                  std::optional<Date> beforeUpdatedAt,
                                                                                  std::optional<UUID> beforeID,
                                                                                  bool includingChildConversations,
                                                                                  std::string) {
  co_return co_await fetchConversationPage(limit, beforeUpdatedAt, beforeID, includingChildConversations);
}

ConversationManaging::Task<Summaries> ConversationManaging::loadConversationPage(std::int64_t limit,
                                                                                 std::optional<Date> beforeUpdatedAt,
                                                                                 std::optional<UUID> beforeID,
                                                                                 bool includingChildConversations) {
  co_return co_await fetchConversationPage(limit, beforeUpdatedAt, beforeID, includingChildConversations);
}

ConversationManaging::Task<Summaries> ConversationManaging::loadConversationPage(std::int64_t limit,
                                                                                 std::optional<Date> beforeUpdatedAt,
                                                                                 std::optional<UUID> beforeID,
                                                                                 bool includingChildConversations,
                                                                                 std::string projectPath) {
  co_return co_await fetchConversationPage(limit, beforeUpdatedAt, beforeID, includingChildConversations,
                                           std::move(projectPath));
}

ConversationManaging::Task<std::optional<ConversationSummary>> ConversationManaging::fetchConversation(UUID id) {
  auto onMain = [this, id]() -> std::optional<ConversationSummary> {
    for (ConversationSummary& summary : conversations()) {
      // The list was returned by value and lives just for this loop, so the match can be moved out
      // without touching the manager's state.
      if (summary.id == id) return std::move(summary);
    }
    return std::nullopt;
  };
  co_return co_await runOnMainActor(std::move(onMain));
}

ConversationManaging::Task<std::vector<UUID>> ConversationManaging::untitledConversationIDs(std::int64_t limit) {
  auto onMain = [this, limit] {
    std::vector<UUID> ids;
    if (limit <= 0) return ids;
    for (const ConversationSummary& summary : conversations()) {
      // Tested before adding, so the scan stops at the limit: with limit 2 and untitled
      // conversations at positions 1, 3 and 4, it collects 1 and 3 and breaks on reaching 4.
      if (static_cast<std::int64_t>(ids.size()) >= limit) break;
      if (!summary.hasCustomTitle()) ids.push_back(summary.id);
    }
    return ids;
  };
  co_return co_await runOnMainActor(std::move(onMain));
}

ConversationManaging::Task<std::int64_t> ConversationManaging::conversationCount(std::optional<std::string>) {
  co_return co_await runOnMainActor([this] { return static_cast<std::int64_t>(conversations().size()); });
}

ConversationManaging::Task<std::int64_t> ConversationManaging::conversationCount(std::optional<std::string> projectPath,
                                                                                 bool) {
  co_return co_await conversationCount(std::move(projectPath));
}

ConversationManaging::Task<std::int64_t> ConversationManaging::conversationProjectCount() {
  co_return co_await runOnMainActor([this] {
    // The set removes duplicates by exact text: paths /a, /a, /b and one conversation without a
    // project give 2. Nothing is normalised, so /a and /a/ count as two, and a present but empty
    // path counts as one.
    std::set<std::string> paths;
    for (const ConversationSummary& summary : conversations()) {
      if (summary.projectPath) paths.insert(*summary.projectPath);
    }
    return static_cast<std::int64_t>(paths.size());
  });
}

ConversationManaging::Task<ConversationDailyCountSeries> ConversationManaging::fetchDailyCountSeries(
    std::int64_t days, std::optional<std::string> projectPath, bool includingChildConversations) {
  auto onMain = [this, days, projectPath, includingChildConversations] {
    std::vector<ConversationCreationRecord> records;
    for (const ConversationSummary& summary : conversations()) {
      records.push_back({summary.createdAt, summary.projectPath, summary.parentConversationID.has_value()});
    }
    // The calendar and the current time are read when the closure runs on the main actor, so the
    // last point is the day of that moment, not of the request.
    return ConversationDailyCountSeries::build(records, days, projectPath, includingChildConversations,
                                               platform::foundation::Calendar::current(), Date::now());
  };
  co_return co_await runOnMainActor(std::move(onMain));
}

ConversationManaging::Task<std::int64_t> ConversationManaging::conversationCount(Date createdBefore,
                                                                                 std::optional<std::string> projectPath,
                                                                                 bool includingChildConversations) {
  // Uses the same selection as deleteConversations, so the number matches what that default would
  // delete as long as the list does not change in between.
  auto onMain = [this, createdBefore, projectPath, includingChildConversations] {
    return static_cast<std::int64_t>(
        expiredConversations(conversations(), createdBefore, projectPath, includingChildConversations).size());
  };
  co_return co_await runOnMainActor(std::move(onMain));
}

ConversationManaging::Task<std::vector<UUID>> ConversationManaging::deleteConversations(
    Date createdBefore, std::optional<std::string> projectPath, bool includingChildConversations) {
  auto onMain = [this, createdBefore, projectPath, includingChildConversations] {
    // The ids are fixed before the first deletion, because deleteConversation changes the list and
    // may call observers at once, which can change it further. Selection and deletions share one
    // closure, so no suspension falls between them.
    const std::vector<UUID> ids =
        expiredConversations(conversations(), createdBefore, projectPath, includingChildConversations);
    for (const UUID& id : ids) deleteConversation(id);
    return ids;
  };
  co_return co_await runOnMainActor(std::move(onMain));
}

ConversationManaging::Task<std::vector<std::string>> ConversationManaging::conversationIDs(
    std::string projectPath, std::optional<Date> updatedSince) {
  auto onMain = [this, projectPath, updatedSince] {
    std::vector<std::string> ids;
    for (const ConversationSummary& summary : conversations()) {
      if (summary.projectPath != projectPath) continue;
      // The bound is inclusive: an update exactly at updatedSince is kept, unlike the exclusive
      // createdBefore of the clean-up.
      if (updatedSince && summary.updatedAt < *updatedSince) continue;
      ids.push_back(summary.id.uuidString());
    }
    return ids;
  };
  co_return co_await runOnMainActor(std::move(onMain));
}

ConversationManaging::Task<UUID> ConversationManaging::createConversationAndWait(
    std::optional<std::string> title, std::optional<std::string> projectPath, std::optional<std::string> modelID,
    std::optional<UUID> parentConversationID) {
  // The closure holds its own copies of the arguments and is not mutable, so it passes them on as
  // copies. createConversationWithModelID parses the model id and ends in the pure creation form
  // with a parent.
  auto onMain = [this, title, projectPath, modelID, parentConversationID] {
    return createConversationWithModelID(title, projectPath, modelID, parentConversationID);
  };
  co_return co_await runOnMainActor(std::move(onMain));
}

ConversationManaging::Task<UUID> ConversationManaging::createConversationAndWait(
    std::optional<std::string> title, ProjectBinding binding, std::optional<std::string> modelID,
    std::optional<UUID> parentConversationID) {
  auto onMain = [this, title, binding, modelID, parentConversationID] {
    // Parsed here rather than through createConversationWithModelID, which has no form that takes
    // both a binding and a parent.
    ProviderAndModel parts = parsedModelID(modelID);
    return createConversation(title, binding, std::move(parts.providerID), std::move(parts.modelName),
                              parentConversationID);
  };
  co_return co_await runOnMainActor(std::move(onMain));
}

UUID ConversationManaging::createConversation(std::optional<std::string> title, ProjectBinding binding,
                                              std::optional<std::string> providerID,
                                              std::optional<std::string> modelName) {
  // The explicit nullopt selects the five-argument overload; without it this call would come back
  // to itself.
  return createConversation(std::move(title), std::move(binding), std::move(providerID), std::move(modelName),
                            std::nullopt);
}

UUID ConversationManaging::createConversation(std::optional<std::string> title, ProjectBinding binding,
                                              std::optional<std::string> providerID,
                                              std::optional<std::string> modelName,
                                              std::optional<UUID> parentConversationID) {
  // Defaults know no current project: inheritCurrent gives none.
  return createConversation(std::move(title), binding.resolvedProjectPath(std::nullopt), std::move(providerID),
                            std::move(modelName), parentConversationID);
}

std::shared_ptr<ConversationObserverHandle> ConversationManaging::addConversationObserver(EventCallback) {
  // The callback is discarded, yet the caller gets a real handle rather than null and can hold it
  // like any other.
  return std::make_shared<NoopConversationObserverHandle>();
}

// The base class stores no registrations, so there is nothing to forward; an implementation that
// keeps observers has to replace this.
void ConversationManaging::transferObservers(ConversationManaging&) {}

ConversationManaging::Task<bool> ConversationManaging::updateConversationTitleAndWait(std::string title, UUID id) {
  auto onMain = [this, title, id] { return updateConversationTitle(title, id); };
  co_return co_await runOnMainActor(std::move(onMain));
}

// Half a pair counts as none: a provider without a model, or the reverse, gives nothing, as does a
// pair that LLMModelID::make rejects.
std::optional<std::string> ConversationManaging::modelID(std::optional<UUID> id) {
  const std::optional<std::string> provider = providerID(id);
  const std::optional<std::string> model = modelName(id);
  if (!provider || !model) return std::nullopt;
  const auto composed = kit_llm::LLMModelID::make(*provider, *model);
  return composed ? std::optional<std::string>(composed->rawValue()) : std::nullopt;
}

void ConversationManaging::selectModel(std::string modelID, std::optional<UUID> id) {
  const auto parsed = kit_llm::LLMModelID::fromRawValue(modelID);
  // Unparsable text returns before selectProvider is reached, so the current model stays as it
  // was, whereas creation treats such text as no model.
  if (!parsed) return;
  selectProvider(parsed->providerID(), parsed->modelID(), id);
}

ConversationManaging::Task<void> ConversationManaging::setVerbosityAndWait(ResponseVerbosity verbosity,
                                                                           std::optional<UUID> id) {
  auto onMain = [this, verbosity, id] { setVerbosity(verbosity, id); };
  co_await runOnMainActor(std::move(onMain));
}

// The three forms are not virtual and differ in the createConversation overload they reach, chosen
// by the type of the second argument and by whether a parent is passed.
UUID ConversationManaging::createConversationWithModelID(std::optional<std::string> title,
                                                         std::optional<std::string> projectPath,
                                                         std::optional<std::string> modelID) {
  ProviderAndModel parts = parsedModelID(modelID);
  return createConversation(std::move(title), std::move(projectPath), std::move(parts.providerID),
                            std::move(parts.modelName));
}

UUID ConversationManaging::createConversationWithModelID(std::optional<std::string> title, ProjectBinding binding,
                                                         std::optional<std::string> modelID) {
  ProviderAndModel parts = parsedModelID(modelID);
  return createConversation(std::move(title), std::move(binding), std::move(parts.providerID),
                            std::move(parts.modelName));
}

UUID ConversationManaging::createConversationWithModelID(std::optional<std::string> title,
                                                         std::optional<std::string> projectPath,
                                                         std::optional<std::string> modelID,
                                                         std::optional<UUID> parentConversationID) {
  ProviderAndModel parts = parsedModelID(modelID);
  return createConversation(std::move(title), std::move(projectPath), std::move(parts.providerID),
                            std::move(parts.modelName), parentConversationID);
}

// Keeps duplicates and the text as stored: conversations with /a, none and /a give two entries,
// where the default conversationProjectCount gives 1.
std::vector<std::string> conversationProjectPaths(ConversationManaging& manager) {
  std::vector<std::string> paths;
  for (const auto& summary : manager.conversations()) {
    if (summary.projectPath) paths.push_back(*summary.projectPath);
  }
  return paths;
}

// The manager is taken by value so that the coroutine shares its ownership until the lookup has
// finished; a reference could dangle once the caller moves on.
platform::async::Task<std::optional<std::string>> conversationProjectPath(std::shared_ptr<ConversationManaging> manager,
                                                                          UUID conversationID) {
  if (!manager) co_return std::nullopt;
  auto lookup = manager->fetchConversation(conversationID);
  const auto summary = co_await std::move(lookup);
  if (!summary || !summary->projectPath) co_return std::nullopt;
  // Blank text is treated as no project: two spaces trim to empty and give nothing, while /work
  // with a trailing newline gives /work.
  std::string path = platform::unicode::trimWhitespaceAndNewlines(*summary->projectPath);
  if (path.empty()) co_return std::nullopt;
  co_return path;
}

}  // namespace kivo::provider_conversation
