#pragma once

// Keep the two skills view models in step with the workspace's projects and the registry's
// contributors. The subscriptions hold the observer weakly; cancel() ends them. Main actor.

#include <memory>

#include "ProviderProject/ProjectProviding.hpp"
#include "ProviderSkill/SkillProviding.hpp"

namespace kivo::plugin_skill {

class SkillChatToolbarViewModel;
class SkillSettingsViewModel;

// Pushes the current project and the base skills at start, on every change of the current project
// (dropping that project's cache entry) and on every registry change (dropping the whole cache).
class SkillChatToolbarObserver final : public std::enable_shared_from_this<SkillChatToolbarObserver> {
 public:
  static std::shared_ptr<SkillChatToolbarObserver> make(
      std::shared_ptr<provider_project::ProjectProviding> projectProvider,
      std::shared_ptr<provider_skill::SkillProviding> skillProvider,
      std::shared_ptr<SkillChatToolbarViewModel> viewModel);
  void cancel();

  SkillChatToolbarObserver(std::shared_ptr<provider_project::ProjectProviding> projectProvider,
                           std::shared_ptr<provider_skill::SkillProviding> skillProvider,
                           std::shared_ptr<SkillChatToolbarViewModel> viewModel);

 private:
  void start();
  void push(bool projectChanged, bool skillsChanged, std::optional<std::string> projectPath);
  std::optional<std::string> currentPath() const;

  std::shared_ptr<provider_project::ProjectProviding> projectProvider_;
  std::shared_ptr<provider_skill::SkillProviding> skillProvider_;
  std::shared_ptr<SkillChatToolbarViewModel> viewModel_;
  std::shared_ptr<provider_project::ProjectProvidingObserverHandle> projectHandle_;
  std::shared_ptr<provider_skill::SkillProvidingObserverHandle> skillHandle_;
};

// Feeds the settings page the project list (then reconciles its selection) and the base skills.
class SkillSettingsObserver final : public std::enable_shared_from_this<SkillSettingsObserver> {
 public:
  static std::shared_ptr<SkillSettingsObserver> make(
      const std::shared_ptr<provider_project::ProjectProviding>& projectProvider,
      std::shared_ptr<provider_skill::SkillProviding> skillProvider, std::shared_ptr<SkillSettingsViewModel> viewModel);
  void cancel();

  SkillSettingsObserver(std::shared_ptr<provider_skill::SkillProviding> skillProvider,
                        std::shared_ptr<SkillSettingsViewModel> viewModel);

 private:
  void start(const std::shared_ptr<provider_project::ProjectProviding>& projectProvider);

  std::shared_ptr<provider_skill::SkillProviding> skillProvider_;
  std::shared_ptr<SkillSettingsViewModel> viewModel_;
  std::shared_ptr<provider_project::ProjectProvidingObserverHandle> projectHandle_;
  std::shared_ptr<provider_skill::SkillProvidingObserverHandle> skillHandle_;
};

}  // namespace kivo::plugin_skill
