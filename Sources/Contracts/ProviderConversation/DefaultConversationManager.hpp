#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "KivoLoggingKit/SuperLog.hpp"
#include "ProviderConversation/ConversationManaging.hpp"

namespace kivo::provider_conversation {

// The in-memory conversation manager, registered at boot until the conversation store replaces
// it (it then hands its observers over with transferObservers). It never reads or writes a file.
//
// It lists at most 80 conversations (plus the selected one when the cap would drop it), never a
// child conversation; it knows no current project, so `inheritCurrent` binds to none; new
// conversations copy the global verbosity, reasoning effort and automation level and take the
// language of the current selection. Its pages ignore `beforeID`. Operations 12 and 16 to 19 are
// the contract's defaults over its list; the waiting forms and the failing page forms run their
// plain counterparts on the main actor.
class DefaultConversationManager final : public ConversationManaging,
                                         public logging_kit::SuperLog<DefaultConversationManager> {
 public:
  static constexpr std::size_t maximumListedConversations = 80;
  static std::string emoji() { return "💬"; }

  // `dataDirectory`: what dataDirectory() answers; without one, standardDataDirectory(), which a
  // test process is refused (kit_test_isolation::IsolatedDirectoryGuard).
  explicit DefaultConversationManager(std::optional<std::filesystem::path> dataDirectory = std::nullopt);
  ~DefaultConversationManager() override;

  // "Conversations" in "KivoMinimal" in the user's data root (the temporary directory standing
  // in), computed once per process and never created.
  static const std::filesystem::path& standardDataDirectory();

  using ConversationManaging::conversationCount;
  using ConversationManaging::createConversation;

  Summaries conversations() override;
  Summaries sortedConversations() override;
  std::optional<UUID> selectedConversationID() override;
  std::string currentTitle() override;
  bool isLoadingConversations() override;
  Task<Summaries> fetchConversationPage(std::int64_t limit, std::optional<Date> beforeUpdatedAt,
                                        std::optional<UUID> beforeID) override;
  Task<Summaries> fetchConversationPage(std::int64_t limit, std::optional<Date> beforeUpdatedAt,
                                        std::optional<UUID> beforeID, bool includingChildConversations) override;
  Task<Summaries> fetchConversationPage(std::int64_t limit, std::optional<Date> beforeUpdatedAt,
                                        std::optional<UUID> beforeID, bool includingChildConversations,
                                        std::string projectPath) override;
  Task<std::optional<ConversationSummary>> fetchConversation(UUID id) override;
  Task<std::int64_t> conversationCount(std::optional<std::string> projectPath) override;
  Task<std::int64_t> conversationCount(std::optional<std::string> projectPath,
                                       bool includingChildConversations) override;
  Task<std::int64_t> conversationProjectCount() override;
  std::filesystem::path dataDirectory() override;
  UUID createConversation(std::optional<std::string> title, std::optional<std::string> projectPath,
                          std::optional<std::string> providerID, std::optional<std::string> modelName) override;
  UUID createConversation(std::optional<std::string> title, std::optional<std::string> projectPath,
                          std::optional<std::string> providerID, std::optional<std::string> modelName,
                          std::optional<UUID> parentConversationID) override;
  void selectConversation(UUID id) override;
  void deselectConversation() override;
  std::shared_ptr<SelectedConversationObserverHandle> addSelectedConversationObserver(
      SelectionCallback callback) override;
  std::shared_ptr<ConversationObserverHandle> addConversationObserver(EventCallback callback) override;
  void transferObservers(ConversationManaging& other) override;
  void deleteConversation(UUID id) override;
  bool updateConversationTitle(std::string title, UUID id) override;
  void markConversationActive(UUID id, Date messageDate) override;
  bool isSending(std::optional<UUID> id) override;
  std::optional<std::string> modelID(std::optional<UUID> id) override;
  void selectModel(std::string modelID, std::optional<UUID> id) override;
  std::optional<std::string> providerID(std::optional<UUID> id) override;
  std::optional<std::string> modelName(std::optional<UUID> id) override;
  void selectProvider(std::string providerID, std::optional<std::string> model, std::optional<UUID> id) override;
  ResponseVerbosity globalVerbosity() override;
  void setGlobalVerbosity(ResponseVerbosity verbosity) override;
  void setVerbosity(ResponseVerbosity verbosity, std::optional<UUID> id) override;
  ResponseVerbosity verbosity(std::optional<UUID> id) override;
  std::optional<ReasoningEffort> globalReasoningEffort() override;
  void setGlobalReasoningEffort(std::optional<ReasoningEffort> effort) override;
  ReasoningEffort reasoningEffort(std::optional<UUID> id) override;
  std::optional<ReasoningEffort> reasoningEffortOptional(std::optional<UUID> id) override;
  void setReasoningEffort(ReasoningEffort effort, std::optional<UUID> id) override;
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
  struct Observers;

  ConversationSummary* listed(const std::optional<UUID>& id);
  Summaries page(std::int64_t limit, const std::optional<Date>& beforeUpdatedAt, bool includingChildConversations,
                 const std::string& projectPath);
  void insert(ConversationSummary summary);
  // The one place the selection changes: on a change, the title, the selection observers and
  // then `selected`, once each.
  void changeSelection(std::optional<UUID> selection);
  void refreshCurrentTitle();
  void post(const ConversationEvent& event);

  Summaries conversations_;
  std::unordered_map<UUID, std::string> modelIDOverrides_;
  std::optional<UUID> selectedConversationID_;
  std::string currentTitle_ = "No conversation";
  ResponseVerbosity globalVerbosity_ = ResponseVerbosity::standard;
  std::optional<ReasoningEffort> globalReasoningEffort_ = ReasoningEffort::high;
  AutomationLevel globalAutomationLevel_ = AutomationLevel::build;
  ConversationLanguage globalLanguage_ = ConversationLanguage::chinese;
  std::optional<std::filesystem::path> injectedDataDirectory_;
  std::shared_ptr<Observers> observers_;
};

}  // namespace kivo::provider_conversation
