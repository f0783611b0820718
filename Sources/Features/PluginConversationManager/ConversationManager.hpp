#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Log/Logger.hpp"
#include "PluginConversationManager/ConversationObserverHandleImpl.hpp"
#include "PluginConversationManager/ConversationState.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderProject/ProjectProviding.hpp"

namespace kivo::kernel_core {
class KernelCoreEventBus;
}
namespace kivo::provider_agent_loop {
class AgentLoopProviding;
}
namespace kivo::provider_llm_manager {
class LLMManaging;
}
namespace kivo::provider_message {
class MessageManaging;
}
namespace kivo::provider_tool_manager {
class ToolManagerProviding;
}

namespace kivo::plugin_conversation_manager {

class ConversationStore;
struct NewConversation;

// A service the manager needs only later, found at each use: what the resolver gives (the kernel's
// current service), else the service captured at construction.
template <class T>
struct LateBoundService {
  std::shared_ptr<T> captured;
  std::function<std::shared_ptr<T>()> resolver;

  std::shared_ptr<T> current() const {
    if (resolver) {
      if (auto service = resolver()) return service;
    }
    return captured;
  }
};

// A conversation's own setting, given or not, in one byte (0: not given, else the enumerator's
// value + 1) where an optional of the enumeration takes eight: three of them beside the model's
// pointer make the entry every conversation keeps 16 bytes instead of 32, one allocator size less.
// Outside the manager's class: used by a member while that class is defined, clang 16 emits none
// of its inline functions.
template <typename Enum>
class OwnSetting {
 public:
  OwnSetting& operator=(Enum value) {
    code_ = static_cast<std::uint8_t>(static_cast<int>(value) + 1);
    return *this;
  }
  OwnSetting& operator=(const std::optional<Enum>& value) {
    code_ = value ? static_cast<std::uint8_t>(static_cast<int>(*value) + 1) : 0;
    return *this;
  }
  void reset() { code_ = 0; }
  explicit operator bool() const { return code_ != 0; }
  Enum operator*() const { return static_cast<Enum>(code_ - 1); }
  operator std::optional<Enum>() const { return code_ == 0 ? std::nullopt : std::optional<Enum>(**this); }

 private:
  std::uint8_t code_ = 0;
};

// The persistent conversation manager: the ConversationManaging service over the conversation
// store. It keeps on the main actor what callers ask about without waiting (a window of recent
// top-level conversations, per-conversation settings, the selection and its title, the four
// global defaults) and writes every change through to the store; the selection and the global
// defaults live in "state.json" in its data directory.
//
// Two write-through styles. Most single-conversation changes are applied in memory and announced
// at once, and written to the store in the background (a deletion the store refuses is put back).
// The waiting creation, the waiting rename and the expired-conversation clean-up write the store
// first and change memory only on success. Every store write is submitted to the store's queue at
// the moment of the call, so writes land in call order.
//
// Window: at most 80 conversations after each insertion, plus the selected one when it is not
// among the 80 most recent; never a child conversation; insertion order (sortedConversations
// sorts). Observers are called synchronously, first; kernel events follow on the manager's bus.
//
// Readings of the contract chosen here: reasoningEffort(id) is the conversation's own value, else
// high, and reasoningEffortOptional(id) the conversation's own value (summary, then override),
// else none: neither falls back to the global value, which only new conversations copy.
// sortedConversations breaks ties of `lastMessageAt` by the greater id text. automationLevel(none)
// is build. `inheritCurrent` binds to the path of the project service's current project, taken as
// it is; without a project service or a current project it binds to none. The user's choice of
// another project (or an outside request to open one) clears the selection.
//
// Main actor only; asynchronous members may be awaited from any task.
class ConversationManager final : public provider_conversation::ConversationManaging,
                                  public logging_kit::SuperLog<ConversationManager>,
                                  public std::enable_shared_from_this<ConversationManager> {
 public:
  using ConversationSummary = provider_conversation::ConversationSummary;
  using ConversationEvent = provider_conversation::ConversationEvent;
  using ProjectBinding = provider_conversation::ProjectBinding;
  using ResponseVerbosity = provider_conversation::ResponseVerbosity;
  using ReasoningEffort = provider_conversation::ReasoningEffort;
  using AutomationLevel = provider_conversation::AutomationLevel;
  using ConversationLanguage = provider_conversation::ConversationLanguage;

  static constexpr std::size_t windowLimit = 80;
  static constexpr int initialPageSize = 40;
  static constexpr const char* noConversationTitle = "No conversation";

  static std::string emoji() { return "💬"; }
  // Subsystem "com.vorlane.kivo", category "plugin.conversation-manager".
  static const platform::log::Logger& logger();

  struct Dependencies {
    std::shared_ptr<ConversationStore> store;  // none: memory only
    std::filesystem::path dataDirectory;       // where "state.json" lives
    std::shared_ptr<provider_llm_manager::LLMManaging> llmProviderManager;
    std::shared_ptr<provider_message::MessageManaging> messageManager;
    std::shared_ptr<provider_tool_manager::ToolManagerProviding> toolManager;
    std::shared_ptr<provider_agent_loop::AgentLoopProviding> agentTurn;
    std::shared_ptr<kernel_core::KernelCoreEventBus> eventBus;    // none: no kernel events
    std::shared_ptr<provider_project::ProjectProviding> project;  // none: no current project
    std::function<std::shared_ptr<provider_message::MessageManaging>()> messageManagerResolver;
    std::function<std::shared_ptr<provider_agent_loop::AgentLoopProviding>()> agentTurnResolver;
    std::function<std::shared_ptr<provider_tool_manager::ToolManagerProviding>()> toolManagerResolver;
    std::function<std::shared_ptr<provider_llm_manager::LLMManaging>()> llmProviderManagerResolver;
    // How long the first save of "state.json" after a quiet spell waits for the saves after it
    // (zero: each save is queued at once). See ConversationStateFile.
    platform::async::Duration stateWriteCoalescing = platform::async::Duration::zero();
  };

  // Reads no file and touches no store. Create with std::make_shared.
  explicit ConversationManager(Dependencies dependencies);
  ~ConversationManager() override;

  // The first load of the window and the restoration of "state.json"; returns at once. A global
  // default changed before the load has applied keeps its new value over the stored one. Without a
  // store the window is empty and loading ends at the call, the file unread.
  void loadInitialConversations();

  const std::shared_ptr<ConversationStore>& store() const noexcept { return store_; }
  // Writes a save of "state.json" that still waits for its coalescing delay, and returns once it is
  // on disk. For the end of the process.
  void flushState() const { stateFile_.flush(); }
  // The services in effect now.
  std::shared_ptr<provider_message::MessageManaging> messageManager() const { return messageManager_.current(); }
  std::shared_ptr<provider_agent_loop::AgentLoopProviding> agentTurn() const { return agentTurn_.current(); }

  using ConversationManaging::conversationCount;
  using ConversationManaging::createConversation;
  using ConversationManaging::createConversationAndWait;
  using ConversationManaging::fetchConversationPage;
  using ConversationManaging::loadConversationPage;

  // --- Window, selection, title ------------------------------------------------------------------
  Summaries conversations() override;
  Summaries sortedConversations() override;
  std::optional<UUID> selectedConversationID() override;
  std::string currentTitle() override;
  bool isLoadingConversations() override;
  std::filesystem::path dataDirectory() override;
  void selectConversation(UUID id) override;
  void deselectConversation() override;

  // --- Paging, lookups, counts -------------------------------------------------------------------
  Task<Summaries> fetchConversationPage(std::int64_t limit, std::optional<Date> beforeDate,
                                        std::optional<UUID> beforeID) override;
  Task<Summaries> fetchConversationPage(std::int64_t limit, std::optional<Date> beforeDate,
                                        std::optional<UUID> beforeID, bool includingChildConversations) override;
  Task<Summaries> fetchConversationPage(std::int64_t limit, std::optional<Date> beforeDate,
                                        std::optional<UUID> beforeID, bool includingChildConversations,
                                        std::string projectPath) override;
  Task<Summaries> loadConversationPage(std::int64_t limit, std::optional<Date> beforeDate, std::optional<UUID> beforeID,
                                       bool includingChildConversations) override;
  Task<Summaries> loadConversationPage(std::int64_t limit, std::optional<Date> beforeDate, std::optional<UUID> beforeID,
                                       bool includingChildConversations, std::string projectPath) override;
  Task<std::optional<ConversationSummary>> fetchConversation(UUID id) override;
  Task<std::vector<UUID>> untitledConversationIDs(std::int64_t limit) override;
  Task<std::int64_t> conversationCount(std::optional<std::string> projectPath) override;
  Task<std::int64_t> conversationCount(std::optional<std::string> projectPath,
                                       bool includingChildConversations) override;
  Task<std::int64_t> conversationProjectCount() override;
  Task<provider_conversation::ConversationDailyCountSeries> fetchDailyCountSeries(
      std::int64_t days, std::optional<std::string> projectPath, bool includingChildConversations) override;
  // The expired-conversation count: created strictly before the cut-off.
  Task<std::int64_t> conversationCount(Date createdBefore, std::optional<std::string> projectPath,
                                       bool includingChildConversations) override;
  Task<std::vector<std::string>> conversationIDs(std::string projectPath, std::optional<Date> updatedSince) override;

  // --- Creation ----------------------------------------------------------------------------------
  UUID createConversation(std::optional<std::string> title, std::optional<std::string> projectPath,
                          std::optional<std::string> providerID, std::optional<std::string> modelName) override;
  UUID createConversation(std::optional<std::string> title, std::optional<std::string> projectPath,
                          std::optional<std::string> providerID, std::optional<std::string> modelName,
                          std::optional<UUID> parentConversationID) override;
  UUID createConversation(std::optional<std::string> title, ProjectBinding binding,
                          std::optional<std::string> providerID, std::optional<std::string> modelName) override;
  UUID createConversation(std::optional<std::string> title, ProjectBinding binding,
                          std::optional<std::string> providerID, std::optional<std::string> modelName,
                          std::optional<UUID> parentConversationID) override;
  // The immediate form every other immediate creation ends in: published in memory (root only)
  // before it returns, stored in the background. A failed insert is logged; the conversation stays
  // listed and can still be deleted.
  UUID createConversationWithEncodedModelID(std::optional<std::string> title, ProjectBinding binding,
                                            std::optional<std::string> modelID,
                                            std::optional<UUID> parentConversationID);
  // Stored first (its error reaches the caller, nothing changes in memory), then published.
  Task<UUID> createConversationAndWait(std::optional<std::string> title, std::optional<std::string> projectPath,
                                       std::optional<std::string> modelID,
                                       std::optional<UUID> parentConversationID) override;
  Task<UUID> createConversationAndWait(std::optional<std::string> title, ProjectBinding binding,
                                       std::optional<std::string> modelID,
                                       std::optional<UUID> parentConversationID) override;

  // --- Observers ---------------------------------------------------------------------------------
  std::shared_ptr<provider_conversation::SelectedConversationObserverHandle> addSelectedConversationObserver(
      SelectionCallback callback) override;
  std::shared_ptr<provider_conversation::ConversationObserverHandle> addConversationObserver(
      EventCallback callback) override;
  void transferObservers(ConversationManaging& other) override;
  bool isSending(std::optional<UUID> id) override;

  // --- Deletion, clean-up, titles, activity ------------------------------------------------------
  void deleteConversation(UUID id) override;
  // Store first: the expired conversations and all their descendants are deleted in one batch;
  // only then is their work stopped (turn, messages, tool work) and are they taken out of memory
  // and announced. A refused batch changes nothing and gives an empty list.
  Task<std::vector<UUID>> deleteConversations(Date createdBefore, std::optional<std::string> projectPath,
                                              bool includingChildConversations) override;
  bool updateConversationTitle(std::string title, UUID id) override;
  Task<bool> updateConversationTitleAndWait(std::string title, UUID id) override;
  void markConversationActive(UUID id, Date lastMessageAt) override;

  // --- Preferences -------------------------------------------------------------------------------
  std::optional<std::string> modelID(std::optional<UUID> id) override;
  void selectModel(std::string modelID, std::optional<UUID> id) override;
  std::optional<std::string> providerID(std::optional<UUID> id) override;
  std::optional<std::string> modelName(std::optional<UUID> id) override;
  void selectProvider(std::string providerID, std::optional<std::string> modelName, std::optional<UUID> id) override;
  ResponseVerbosity globalVerbosity() override;
  void setGlobalVerbosity(ResponseVerbosity verbosity) override;
  void setVerbosity(ResponseVerbosity verbosity, std::optional<UUID> id) override;
  ResponseVerbosity verbosity(std::optional<UUID> id) override;
  Task<void> setVerbosityAndWait(ResponseVerbosity verbosity, std::optional<UUID> id) override;
  std::optional<ReasoningEffort> globalReasoningEffort() override;
  void setGlobalReasoningEffort(std::optional<ReasoningEffort> effort) override;
  ReasoningEffort reasoningEffort(std::optional<UUID> id) override;
  std::optional<ReasoningEffort> reasoningEffortOptional(std::optional<UUID> id) override;
  void setReasoningEffort(ReasoningEffort effort, std::optional<UUID> id) override;
  // For an absent id: nothing (the global effort is changed with setGlobalReasoningEffort).
  void clearReasoningEffort(std::optional<UUID> id) override;
  AutomationLevel globalAutomationLevel() override;
  void setGlobalAutomationLevel(AutomationLevel level) override;
  AutomationLevel automationLevel(std::optional<UUID> id) override;
  void setAutomationLevel(AutomationLevel level, std::optional<UUID> id) override;
  ConversationLanguage globalLanguage() override;
  void setGlobalLanguage(ConversationLanguage language) override;
  ConversationLanguage language(std::optional<UUID> id) override;
  void setLanguage(ConversationLanguage language, std::optional<UUID> id) override;

 private:
  friend class ConversationObserverHandleImpl;
  friend class ConversationSelectedConversationObserverHandle;

  // The values of a conversation being created.
  struct ConversationDraft {
    UUID id;
    std::optional<std::string> title;
    Date createdAt;
    std::optional<std::string> projectPath;
    std::optional<std::string> modelID;
    ResponseVerbosity verbosity;
    std::optional<ReasoningEffort> reasoningEffort;
    AutomationLevel automationLevel;
    ConversationLanguage language;
    std::optional<UUID> parentConversationID;
  };

  // The settings a conversation was given, kept while it lives: one outside the list (an ACP
  // session's, made long ago) reads them from here. One entry a conversation, absent when it has none.
  // Kept for each conversation for as long as the process runs: the model id, which most
  // conversations share, points into modelIDs_.
  struct OwnSettings {
    const std::string* modelID = nullptr;
    OwnSetting<ConversationLanguage> language;
    OwnSetting<AutomationLevel> automationLevel;
    OwnSetting<ReasoningEffort> reasoningEffort;
  };

  // What a single deletion took out of memory, to put back when the store refuses.
  struct DeletionRestoreRecord {
    std::optional<ConversationSummary> removedSummary;
    std::optional<std::size_t> removedIndex;
    std::optional<OwnSettings> savedSettings;
    std::optional<UUID> previousSelection;
    std::optional<UUID> fallbackSelection;
  };

  // Core.
  Task<void> runInitialLoad(std::int64_t startGeneration, std::optional<UUID> startSelection);
  void applyInitialLoad(std::int64_t startGeneration, Summaries page, std::optional<UUID> restoredSelection,
                        std::optional<UUID> startSelection, const std::optional<ConversationState>& state);
  void setSelectedConversationID(std::optional<UUID> selection);
  void selectionDidChange(std::optional<UUID> previous);
  // refreshCurrentTitle, saveState and postSelectedConversationDidChange, in this order.
  void finishSelectionChange();
  void refreshCurrentTitle();
  void saveState();
  void postSelectedConversationDidChange();
  ConversationSummary* summary(const UUID& id);
  void upsertConversation(ConversationSummary summary);
  void upsertConversationNotifyingVerbosity(ConversationSummary summary);
  void notifyConversationObservers(const ConversationEvent& event);
  void notifySelectedConversationObservers();
  void notifyConversationsChanged();
  void scheduleConversationsChanged();
  void removeConversationObserver(const ConversationObserverHandleImpl* handle);
  void removeSelectedConversationObserver(const ConversationSelectedConversationObserverHandle* handle);

  // Paging.
  template <class T, class Fetch>
  Task<T> storeQuery(T withoutStore, Fetch fetch);
  template <class Fetch>
  Task<Summaries> storePage(bool failsWithoutStore, Fetch fetch);
  Summaries takePage(const Summaries& rows);

  // Creation.
  std::optional<std::string> resolveModelID(const std::optional<std::string>& providerID,
                                            const std::optional<std::string>& modelName) const;
  ConversationDraft makeDraft(std::optional<std::string> title, const ProjectBinding& binding,
                              const std::optional<std::string>& modelID,
                              std::optional<UUID> parentConversationID) const;
  static ConversationSummary makeSummary(const ConversationDraft& draft);
  static NewConversation storedRow(const ConversationDraft& draft);
  void publishCreated(const ConversationDraft& draft);
  void postConversationDidCreate(const UUID& id);

  // Deletion.
  Task<void> deleteConversationTask(UUID id, DeletionRestoreRecord record);
  Task<void> stopWork(UUID id, std::optional<UUID> announceDeletion);
  // Drops the settings kept for a conversation outside the list: a deleted one reads the defaults.
  void forgetSettings(const UUID& id);
  // The conversation's own settings; null when it has none.
  const OwnSettings* ownSettings(const UUID& id) const;
  // The one copy of a model id the settings point to.
  const std::string* sharedModelID(const std::string& modelID);

  // Titles.
  void applyTitle(std::optional<std::string> title, const UUID& id);

  // Preferences: the background write of one conversation's settings.
  template <class Write>
  void writeSettings(const UUID& id, Write write);

  std::shared_ptr<ConversationManager> strongSelf() { return shared_from_this(); }

  // Clears the selection when the user switched projects or one was opened from outside.
  void handleProjectEvent(const provider_project::ProjectProvidingEvent& event);

  Summaries conversations_;
  std::unordered_map<UUID, OwnSettings> ownSettings_;
  std::unordered_set<std::string> modelIDs_;
  std::unordered_set<UUID> pendingDeletionIDs_;
  // Conversations deleted during this run: a page read before its deletion was stored may still
  // hold the row when it comes back, after the deletion has ended.
  std::unordered_set<UUID> deletedConversationIDs_;
  // Conversations this manager created whose row the store refused: a deletion finding no row for
  // them counts as done.
  std::unordered_set<UUID> unstoredConversationIDs_;
  std::optional<UUID> selectedConversationID_;
  std::string currentTitle_ = noConversationTitle;
  bool isLoadingConversations_ = true;
  // Saves wait for the start-up load to read the state file, so that an early save cannot replace
  // the stored global defaults with the built-in ones.
  bool hasReadState_ = false;
  // Global defaults changed before the state file was read: the load keeps them over the stored
  // values, and its closing save writes them.
  struct EarlyGlobalChanges {
    bool verbosity = false;
    bool reasoningEffort = false;
    bool automationLevel = false;
    bool language = false;
  };
  EarlyGlobalChanges earlyGlobalChanges_;
  ResponseVerbosity globalVerbosity_ = ResponseVerbosity::standard;
  std::optional<ReasoningEffort> globalReasoningEffort_ = ReasoningEffort::high;
  AutomationLevel globalAutomationLevel_ = AutomationLevel::build;
  ConversationLanguage globalLanguage_ = ConversationLanguage::chinese;
  platform::async::TaskHandle<void> conversationsChangeTask_;
  std::int64_t conversationMutationGeneration_ = 0;

  std::shared_ptr<ConversationStore> store_;
  // The newest last-message time of each conversation whose write is queued but has not run: a
  // burst of messages costs one store write, not one each, and writes queued behind it (a new
  // conversation's) do not wait for the burst.
  struct QueuedLastMessageTimes {
    std::mutex mutex;
    std::unordered_map<UUID, Date> times;
  };
  std::shared_ptr<QueuedLastMessageTimes> queuedLastMessageTimes_ = std::make_shared<QueuedLastMessageTimes>();
  std::filesystem::path dataDirectory_;
  ConversationStateFile stateFile_;
  LateBoundService<provider_llm_manager::LLMManaging> llmProviderManager_;
  LateBoundService<provider_tool_manager::ToolManagerProviding> toolManager_;
  std::shared_ptr<kernel_core::KernelCoreEventBus> eventBus_;
  LateBoundService<provider_message::MessageManaging> messageManager_;
  LateBoundService<provider_agent_loop::AgentLoopProviding> agentTurn_;
  std::shared_ptr<provider_project::ProjectProviding> project_;
  std::shared_ptr<provider_project::ProjectProvidingObserverHandle> projectObserver_;

  std::vector<WeakSelectedConversationObserver> selectedConversationObservers_;
  std::vector<WeakConversationObserver> conversationObservers_;
};

}  // namespace kivo::plugin_conversation_manager
