#pragma once

// Keep the two rules view models in step with the workspace's projects. The subscriptions hold
// the observer weakly; cancel() ends them. Main actor.

#include <memory>

#include "ProviderProject/ProjectProviding.hpp"

namespace kivo::plugin_agent_rules {

class AgentRulesToolbarViewModel;
class AgentRulesViewModel;

// Feeds the settings page the project list at start and on every change, then lets the model
// settle its selection.
class AgentRulesProjectObserver final : public std::enable_shared_from_this<AgentRulesProjectObserver> {
 public:
  static std::shared_ptr<AgentRulesProjectObserver> make(
      const std::shared_ptr<provider_project::ProjectProviding>& projectProvider,
      std::shared_ptr<AgentRulesViewModel> viewModel);
  explicit AgentRulesProjectObserver(std::shared_ptr<AgentRulesViewModel> viewModel)
      : viewModel_(std::move(viewModel)) {}
  void cancel();

 private:
  void start(const std::shared_ptr<provider_project::ProjectProviding>& projectProvider);

  std::shared_ptr<AgentRulesViewModel> viewModel_;
  std::shared_ptr<provider_project::ProjectProvidingObserverHandle> handle_;
};

// Passes the current project's path to the toolbar model at start and on every switch.
class AgentRulesToolbarProjectObserver final : public std::enable_shared_from_this<AgentRulesToolbarProjectObserver> {
 public:
  static std::shared_ptr<AgentRulesToolbarProjectObserver> make(
      const std::shared_ptr<provider_project::ProjectProviding>& projectProvider,
      std::shared_ptr<AgentRulesToolbarViewModel> viewModel);
  explicit AgentRulesToolbarProjectObserver(std::shared_ptr<AgentRulesToolbarViewModel> viewModel)
      : viewModel_(std::move(viewModel)) {}
  void cancel();

 private:
  void start(const std::shared_ptr<provider_project::ProjectProviding>& projectProvider);

  std::shared_ptr<AgentRulesToolbarViewModel> viewModel_;
  std::shared_ptr<provider_project::ProjectProvidingObserverHandle> handle_;
};

}  // namespace kivo::plugin_agent_rules
