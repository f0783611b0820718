#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "ProviderConversation/AutomationLevel.hpp"
#include "ProviderConversation/ConversationDailyCountSeries.hpp"
#include "ProviderConversation/ConversationEvent.hpp"
#include "ProviderConversation/ConversationLanguage.hpp"
#include "ProviderConversation/ConversationObserverHandles.hpp"
#include "ProviderConversation/ConversationSummary.hpp"
#include "ProviderConversation/ProjectBinding.hpp"
#include "ProviderConversation/ReasoningEffort.hpp"
#include "ProviderConversation/ResponseVerbosity.hpp"

namespace kivo::provider_conversation {

// The service through which every part of the system reaches conversations: the list and its
// pages, the selection and its title, creation and deletion, titles, the model of a conversation,
// the four preferences with their global defaults, statistics, the clean-up of old conversations
// and change notification. Implemented by reference types held as std::shared_ptr; every member,
// callback and cancel() runs on the main actor, and async operations switch to the main actor
// before they touch state. Observers are called synchronously inside the operation that changed
// the state, after the change. A manager holds observer registrations weakly: releasing a handle
// ends its registration as cancel() does.
//
// The numbered operations are those of the contract, in its order. Non-pure ones have a default
// defined through the others, which an implementation may replace. Operations marked "may fail"
// throw; the in-memory manager and the defaults never do.
//
// Other descriptions of this service use other names or numbers; they map onto these:
// - pages: where `loadConversationPage(limit:before:…)` is the form that never fails and
//   `fetchConversationPage(…)` the one that may, the names are the other way round here:
//   fetchConversationPage (6–8) never fails, loadConversationPage (9, 10) may. `before:` and
//   `beforeDate:` are beforeUpdatedAt; `includeChildConversations` is includingChildConversations.
// - `conversation(withID:)` -> fetchConversation; `projectCount()`, `distinctProjectCount()` ->
//   conversationProjectCount; `dailyConversationCounts(days:…)` -> fetchDailyCountSeries.
// - `expiredConversationCount(before:/olderThan:…)` -> conversationCount(createdBefore, …).
//   `expiredConversationIDs(before:…)` and `deleteExpiredConversations(olderThan:…)` ->
//   deleteConversations(createdBefore, …), which deletes what it finds (one deleteConversation
//   each) and returns the ids; a persistent manager's store-first batch deletion with descendants
//   is that manager's own rule.
// - `conversationIDs(projectPath:since:)` -> conversationIDs; `projectBinding:` -> binding.
// - `selectConversation(_:)` -> selectConversation; `clearSelection()` -> deselectConversation.
// - `deleteConversation(_:)`, `markConversationActive(_:at:)` / `(_:lastMessageAt:)` ->
//   deleteConversation, markConversationActive.
// - `forwardObservers(to:)` -> transferObservers. The handle the other manager returns is kept
//   with the observer's own handle (the forwarded registration lasts as long as that handle and
//   is cancelled with it), not released at once.
// - `stubFlag()`, `constantFalseQuery()` -> isSending (always false).
// - `setModelID(_:for:)` -> selectModel; `setModel(providerID:modelName:for:)` -> selectProvider.
// - reasoning effort: the read that falls back to high (`effectiveReasoningEffort(for:)`) is
//   reasoningEffort here; the optional read that the agent loop takes as "reasoning off" when
//   absent (`reasoningEffort(for:)` returning an optional, `explicitReasoningEffort(for:)`) is
//   reasoningEffortOptional. Both fall back to the global value first.
class ConversationManaging {
 public:
  using UUID = platform::foundation::UUID;
  using Date = platform::foundation::Date;
  template <class T>
  using Task = platform::async::Task<T>;
  using Summaries = std::vector<ConversationSummary>;
  using SelectionCallback = std::function<void(const std::optional<UUID>& selection)>;
  using EventCallback = std::function<void(const ConversationEvent& event)>;

  virtual ~ConversationManaging() = default;

  // 1. The listed conversations (never child conversations) in the implementation's order.
  virtual Summaries conversations() = 0;
  // 2. The same by `lastMessageAt`, newest first, equal times by `createdAt`, newest first.
  // Default: conversations unchanged.
  virtual Summaries sortedConversations();
  // 3.
  virtual std::optional<UUID> selectedConversationID() = 0;
  // 4. The display title of the selected listed conversation, else "No conversation".
  virtual std::string currentTitle() = 0;
  // 5. Default: false.
  virtual bool isLoadingConversations();
  // 6–8. A page: top-level conversations unless `includingChildConversations`; only those of a
  // non-empty `projectPath`; newest first as sortedConversations; only those updated before
  // `beforeUpdatedAt`; at most `limit`. Defaults: the first `limit` conversations (8 and 7 fall
  // back to 7 and 6, ignoring the filters).
  virtual Task<Summaries> fetchConversationPage(std::int64_t limit, std::optional<Date> beforeUpdatedAt,
                                                std::optional<UUID> beforeID);
  virtual Task<Summaries> fetchConversationPage(std::int64_t limit, std::optional<Date> beforeUpdatedAt,
                                                std::optional<UUID> beforeID, bool includingChildConversations);
  virtual Task<Summaries> fetchConversationPage(std::int64_t limit, std::optional<Date> beforeUpdatedAt,
                                                std::optional<UUID> beforeID, bool includingChildConversations,
                                                std::string projectPath);
  // 9–10. The same pages; may fail (ConversationPageLoadError when a persistent manager has no
  // store, or its store's error). Defaults: 7 and 8.
  virtual Task<Summaries> loadConversationPage(std::int64_t limit, std::optional<Date> beforeUpdatedAt,
                                               std::optional<UUID> beforeID, bool includingChildConversations);
  virtual Task<Summaries> loadConversationPage(std::int64_t limit, std::optional<Date> beforeUpdatedAt,
                                               std::optional<UUID> beforeID, bool includingChildConversations,
                                               std::string projectPath);
  // 11. Default: the first listed conversation with that id.
  virtual Task<std::optional<ConversationSummary>> fetchConversation(UUID id);
  // 12. Ids of conversations whose title is absent or blank, at most `limit` (none for 0 or
  // less). Default: over conversations in their order.
  virtual Task<std::vector<UUID>> untitledConversationIDs(std::int64_t limit);
  // 13–14. Top-level conversations (children too with the flag), of the project when a path is
  // given (an empty path matches only an empty path). Default: all listed, filters ignored.
  virtual Task<std::int64_t> conversationCount(std::optional<std::string> projectPath);
  virtual Task<std::int64_t> conversationCount(std::optional<std::string> projectPath,
                                               bool includingChildConversations);
  // 15. Distinct non-empty project paths of top-level conversations. Default: distinct present
  // paths of conversations.
  virtual Task<std::int64_t> conversationProjectCount();
  // 16. Conversations created per day. Default: the series of the listed conversations in the
  // user's current calendar, ending now.
  virtual Task<ConversationDailyCountSeries> fetchDailyCountSeries(std::int64_t days,
                                                                   std::optional<std::string> projectPath,
                                                                   bool includingChildConversations);
  // 17. How many conversations the clean-up would delete: created before `createdBefore`,
  // top-level unless the flag is set, of the project when a path is given (a conversation without
  // one never matches). Default: over conversations.
  virtual Task<std::int64_t> conversationCount(Date createdBefore, std::optional<std::string> projectPath,
                                               bool includingChildConversations);
  // 18. Deletes them, in list order, through deleteConversation; returns their ids.
  virtual Task<std::vector<UUID>> deleteConversations(Date createdBefore, std::optional<std::string> projectPath,
                                                      bool includingChildConversations);
  // 19. Ids (upper-case text) of the conversations of exactly that project, updated at or after
  // `updatedSince` when given. Default: over conversations in their order.
  virtual Task<std::vector<std::string>> conversationIDs(std::string projectPath, std::optional<Date> updatedSince);
  // 20. Where the implementation keeps its files.
  virtual std::filesystem::path dataDirectory() = 0;
  // 21. Creates a conversation (may fail): the title trimmed (blank: none); the model id of the
  // pair when both parts are present and non-empty; the current global settings copied into it.
  // Without a parent it is listed, selected and announced with `created`.
  virtual UUID createConversation(std::optional<std::string> title, std::optional<std::string> projectPath,
                                  std::optional<std::string> providerID, std::optional<std::string> modelName) = 0;
  // 22. From a model id text, returning once the conversation is stored (may fail). Default: the
  // text parsed into provider and model (none when it does not parse), then 24, on the main actor.
  virtual Task<UUID> createConversationAndWait(std::optional<std::string> title, std::optional<std::string> projectPath,
                                               std::optional<std::string> modelID,
                                               std::optional<UUID> parentConversationID);
  // 23. From a project binding and a model id text (may fail). Default: parsed likewise, then 26.
  virtual Task<UUID> createConversationAndWait(std::optional<std::string> title, ProjectBinding binding,
                                               std::optional<std::string> modelID,
                                               std::optional<UUID> parentConversationID);
  // 24. With a parent (may fail). A child conversation is neither listed nor selected nor announced.
  virtual UUID createConversation(std::optional<std::string> title, std::optional<std::string> projectPath,
                                  std::optional<std::string> providerID, std::optional<std::string> modelName,
                                  std::optional<UUID> parentConversationID) = 0;
  // 25. From a project binding (may fail). Default: 26 without a parent.
  virtual UUID createConversation(std::optional<std::string> title, ProjectBinding binding,
                                  std::optional<std::string> providerID, std::optional<std::string> modelName);
  // 26. From a project binding with a parent (may fail). Default: 24 with the path of a
  // non-empty `project` binding (the other bindings give none).
  virtual UUID createConversation(std::optional<std::string> title, ProjectBinding binding,
                                  std::optional<std::string> providerID, std::optional<std::string> modelName,
                                  std::optional<UUID> parentConversationID);
  // 27. Selects `id` (also one that is not listed). A change recomputes currentTitle, calls the
  // selection observers with the new value, then posts `selected`, once each.
  virtual void selectConversation(UUID id) = 0;
  // 28. Selects nothing.
  virtual void deselectConversation() = 0;
  // 29. Called with the new selection after each change.
  virtual std::shared_ptr<SelectedConversationObserverHandle> addSelectedConversationObserver(
      SelectionCallback callback) = 0;
  // 30. Called with every event. Default: a NoopConversationObserverHandle; never called.
  virtual std::shared_ptr<ConversationObserverHandle> addConversationObserver(EventCallback callback);
  // 31. Registers on `other`, for every live registration of this manager (selection observers
  // first), a callback forwarding to it; the observer's handle keeps the handle `other` returns,
  // and cancelling or releasing it ends both. The registrations here stay. Default: nothing.
  virtual void transferObservers(ConversationManaging& other);
  // 32. Removes a listed conversation, moves the selection off it, posts `deleted`; an unlisted
  // id changes nothing.
  virtual void deleteConversation(UUID id) = 0;
  // 33. Sets the title (trimmed; blank removes it) and posts `updated` when it changed; false for
  // an unlisted id.
  virtual bool updateConversationTitle(std::string title, UUID id) = 0;
  // 34. The same, returning once the title is stored. Default: 33.
  virtual Task<bool> updateConversationTitleAndWait(std::string title, UUID id);
  // 35. Sets `lastMessageAt` to `messageDate` and `updatedAt` to now; posts `markedActive`.
  virtual void markConversationActive(UUID id, Date messageDate) = 0;
  // 36. False in every implementation; nothing calls it.
  virtual bool isSending(std::optional<UUID> id) = 0;
  // 37. The model id recorded by selectModel, else the summary's. Default: composed of
  // providerID and modelName when both are present and non-empty.
  virtual std::optional<std::string> modelID(std::optional<UUID> id);
  // 38. Records a model id text that parses, for the id (listed or not), and posts
  // `providerChanged`. Default: selectProvider with its parts.
  virtual void selectModel(std::string modelID, std::optional<UUID> id);
  // 39–40. The parts of modelID.
  virtual std::optional<std::string> providerID(std::optional<UUID> id) = 0;
  virtual std::optional<std::string> modelName(std::optional<UUID> id) = 0;
  // 41. selectModel with the pair, when `model` is present and both parts are non-empty.
  virtual void selectProvider(std::string providerID, std::optional<std::string> model, std::optional<UUID> id) = 0;
  // 42–46. Verbosity. Reads: the listed conversation's own value, else the global one (an absent
  // id reads the global one). Setters with an absent id set the global value and post with an
  // absent payload, only when it changes; per conversation they act only on a listed one and post
  // its id (verbosity only when it changes).
  virtual ResponseVerbosity globalVerbosity() = 0;
  virtual void setGlobalVerbosity(ResponseVerbosity verbosity) = 0;
  virtual void setVerbosity(ResponseVerbosity verbosity, std::optional<UUID> id) = 0;
  virtual ResponseVerbosity verbosity(std::optional<UUID> id) = 0;
  // Default: setVerbosity on the main actor.
  virtual Task<void> setVerbosityAndWait(ResponseVerbosity verbosity, std::optional<UUID> id);
  // 47–52. Reasoning effort; the global value may be absent.
  virtual std::optional<ReasoningEffort> globalReasoningEffort() = 0;
  virtual void setGlobalReasoningEffort(std::optional<ReasoningEffort> effort) = 0;
  // Own value, else global, else high.
  virtual ReasoningEffort reasoningEffort(std::optional<UUID> id) = 0;
  // Own value, else global (which may be absent).
  virtual std::optional<ReasoningEffort> reasoningEffortOptional(std::optional<UUID> id) = 0;
  virtual void setReasoningEffort(ReasoningEffort effort, std::optional<UUID> id) = 0;
  // Removes the conversation's own value, or the global one for an absent id.
  virtual void clearReasoningEffort(std::optional<UUID> id) = 0;
  // 53–56. Automation level.
  virtual AutomationLevel globalAutomationLevel() = 0;
  virtual void setGlobalAutomationLevel(AutomationLevel level) = 0;
  virtual AutomationLevel automationLevel(std::optional<UUID> id) = 0;
  virtual void setAutomationLevel(AutomationLevel level, std::optional<UUID> id) = 0;
  // 57–60. Language.
  virtual ConversationLanguage globalLanguage() = 0;
  virtual void setGlobalLanguage(ConversationLanguage language) = 0;
  virtual ConversationLanguage language(std::optional<UUID> id) = 0;
  virtual void setLanguage(ConversationLanguage language, std::optional<UUID> id) = 0;

  // Conveniences, never replaced: the model id text parsed into provider and model (neither when
  // absent or unparsable), then operation 21, 25 or 24. They pass on a failure.
  UUID createConversationWithModelID(std::optional<std::string> title, std::optional<std::string> projectPath,
                                     std::optional<std::string> modelID);
  UUID createConversationWithModelID(std::optional<std::string> title, ProjectBinding binding,
                                     std::optional<std::string> modelID);
  UUID createConversationWithModelID(std::optional<std::string> title, std::optional<std::string> projectPath,
                                     std::optional<std::string> modelID, std::optional<UUID> parentConversationID);
};

// The project paths of the listed conversations that have one, in list order (main actor).
std::vector<std::string> conversationProjectPaths(ConversationManaging& manager);

// The project path of one conversation, trimmed; nothing without a manager, for an unknown
// conversation, or when the conversation has no project or only blanks for one.
platform::async::Task<std::optional<std::string>> conversationProjectPath(std::shared_ptr<ConversationManaging> manager,
                                                                          platform::foundation::UUID conversationID);

}  // namespace kivo::provider_conversation
