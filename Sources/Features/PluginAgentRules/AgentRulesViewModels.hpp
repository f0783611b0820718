#pragma once

// The presentation logic of the rules: the chat toolbar's model (the current project's rules and
// the one rule opened in the popover) and the settings page's model (the workspace's projects and
// the picked project's rules). Main actor.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivoUICore/ObservableObject.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"
#include "PluginAgentRules/AgentRuleRecords.hpp"
#include "ProviderProject/ProjectInfo.hpp"

namespace kivo::plugin_agent_rules {

using provider_project::ProjectInfo;

// Lists the rules of a project; reads one rule document. Neither may capture a model.
using RulesLoader = std::function<platform::async::Task<std::vector<AgentRuleMetadata>>(std::string projectPath)>;
using RuleLoader = std::function<platform::async::Task<AgentRule>(std::string projectPath, std::string filename)>;

// The shared rules service's listing and reading.
RulesLoader sharedRulesLoader();
RuleLoader sharedRuleLoader();

// Every request is tagged with its number and the project generation; its result is applied only
// while both are still current and the project is still the one it was made for. Reloads itself
// when a rules-changed announcement names the current project.
class AgentRulesToolbarViewModel final : public ui_core::ObservableObject,
                                         public std::enable_shared_from_this<AgentRulesToolbarViewModel> {
  struct Passkey {};

 public:
  // Registers for the rules-changed announcement.
  static std::shared_ptr<AgentRulesToolbarViewModel> make(RulesLoader loadRules = sharedRulesLoader(),
                                                          RuleLoader loadRule = sharedRuleLoader());
  AgentRulesToolbarViewModel(Passkey, RulesLoader loadRules, RuleLoader loadRule);

  const std::optional<std::string>& currentProjectPath() const noexcept { return currentProjectPath_; }
  const std::vector<AgentRuleMetadata>& rules() const noexcept { return rules_; }
  const std::optional<AgentRule>& selectedRule() const noexcept { return selectedRule_; }
  bool isLoading() const noexcept { return isLoading_; }
  bool isLoadingSelectedRule() const noexcept { return isLoadingSelectedRule_; }
  std::int64_t projectGeneration() const noexcept { return projectGeneration_; }
  std::int64_t rulesRequestID() const noexcept { return rulesRequestID_; }
  std::int64_t detailRequestID() const noexcept { return detailRequestID_; }
  bool isObservingChanges() const noexcept { return rulesDidChangeObserver_.has_value(); }

  // Trimmed; blank counts as none. Always starts over: clears the list and the opened rule.
  void setCurrentProjectPath(std::optional<std::string> path);
  void reloadRules();
  void selectRule(const AgentRuleMetadata& rule);
  void clearSelection();
  // Ends all activity: no announcements any more, running requests dropped, everything empty.
  void stop();

 private:
  static platform::async::Task<void> runRulesRequest(std::weak_ptr<AgentRulesToolbarViewModel> weak,
                                                     RulesLoader loadRules, std::string path, std::int64_t number,
                                                     std::int64_t generation);
  static platform::async::Task<void> runDetailRequest(std::weak_ptr<AgentRulesToolbarViewModel> weak,
                                                      RuleLoader loadRule, std::string path, std::string filename,
                                                      std::int64_t number, std::int64_t generation);
  void observeChanges();
  void cancelDetail();

  std::optional<std::string> currentProjectPath_;
  std::vector<AgentRuleMetadata> rules_;
  std::optional<AgentRule> selectedRule_;
  bool isLoading_ = false;
  bool isLoadingSelectedRule_ = false;
  RulesLoader loadRules_;
  RuleLoader loadRule_;
  std::int64_t projectGeneration_ = 0;
  std::int64_t rulesRequestID_ = 0;
  std::int64_t detailRequestID_ = 0;
  std::optional<platform::async::TaskHandle<void>> rulesTask_;
  std::optional<platform::async::TaskHandle<void>> detailTask_;
  std::optional<platform::notifications::ObserverToken> rulesDidChangeObserver_;
};

// The settings page's model. Loads are not tagged: a late answer is applied only while its project
// is still selected, and every load clears the loading flag when it ends.
class AgentRulesViewModel final : public ui_core::ObservableObject,
                                  public std::enable_shared_from_this<AgentRulesViewModel> {
 public:
  explicit AgentRulesViewModel(RulesLoader listRules = sharedRulesLoader()) : listRules_(std::move(listRules)) {}

  const std::vector<ProjectInfo>& projects() const noexcept { return projects_; }
  const std::optional<std::string>& selectedProjectPath() const noexcept { return selectedProjectPath_; }
  const std::vector<AgentRuleMetadata>& rules() const noexcept { return rules_; }
  bool isLoading() const noexcept { return isLoading_; }
  const std::optional<std::string>& errorMessage() const noexcept { return errorMessage_; }

  void setProjects(std::vector<ProjectInfo> projects) { publish(projects_, std::move(projects)); }
  void setSelectedProjectPath(std::optional<std::string> path) { publish(selectedProjectPath_, std::move(path)); }

  // The project of the selected path (exact text), if listed.
  std::optional<ProjectInfo> selectedProject() const;
  // By name, letter case ignored with the locale's rules, stable.
  std::vector<ProjectInfo> sortedProjects() const;

  // Keeps a selection that is still listed; else selects the first project (workspace order) and
  // loads its rules, or clears the list and the error without projects.
  void ensureValidSelection();
  // Without a selection: selects the first project and loads.
  void selectFirstProjectIfNeeded();
  // A project without either rules directory lists no rules and no error.
  platform::async::Task<void> loadRules();
  // Creates `<project>/.kivo/rules` if needed and shows it in the file manager.
  void openRulesDirectory();

 private:
  void startLoad();

  std::vector<ProjectInfo> projects_;
  std::optional<std::string> selectedProjectPath_;
  std::vector<AgentRuleMetadata> rules_;
  bool isLoading_ = false;
  std::optional<std::string> errorMessage_;
  RulesLoader listRules_;
};

}  // namespace kivo::plugin_agent_rules
