/*
 * Connects the project provider to the two rules view models. Each make() builds an observer,
 * pushes the provider's present state into the model and then subscribes, so the model is filled
 * before the first event arrives. Each observer reacts to one kind of event and ignores the
 * others.
 */
#include "PluginAgentRules/AgentRulesObservers.hpp"

#include "PluginAgentRules/AgentRulesViewModels.hpp"

namespace kivo::plugin_agent_rules {

using provider_project::CurrentProjectChanged;
using provider_project::ProjectProvidingEvent;
using provider_project::ProjectsChanged;

std::shared_ptr<AgentRulesProjectObserver> AgentRulesProjectObserver::make(
    const std::shared_ptr<provider_project::ProjectProviding>& projectProvider,
    std::shared_ptr<AgentRulesViewModel> viewModel) {
  // Starting is separate from construction because weak_from_this() is empty until a shared_ptr
  // owns the object; started in the constructor, the callback would never find its observer.
  auto observer = std::make_shared<AgentRulesProjectObserver>(std::move(viewModel));
  observer->start(projectProvider);
  return observer;
}

void AgentRulesProjectObserver::start(const std::shared_ptr<provider_project::ProjectProviding>& projectProvider) {
  std::vector<provider_project::ProjectInfo> projects;
  if (projectProvider) projects = projectProvider->projects();
  // The list goes in first, so that the selection is settled against the new projects. Without a
  // provider the model gets an empty list.
  viewModel_->setProjects(std::move(projects));
  viewModel_->ensureValidSelection();
  if (!projectProvider) return;
  // The observer keeps the handle, so a strong pointer in the callback could keep both alive in a
  // cycle.
  std::weak_ptr<AgentRulesProjectObserver> weak = weak_from_this();
  handle_ = projectProvider->observe([weak](const ProjectProvidingEvent& event) {
    const auto* changed = std::get_if<ProjectsChanged>(&event);
    const auto self = weak.lock();
    if (!changed || !self) return;
    self->viewModel_->setProjects(changed->projects);
    self->viewModel_->ensureValidSelection();
  });
}

void AgentRulesProjectObserver::cancel() {
  // Emptying the member first makes a second cancel() do nothing.
  if (auto handle = std::exchange(handle_, nullptr)) handle->cancel();
}

std::shared_ptr<AgentRulesToolbarProjectObserver> AgentRulesToolbarProjectObserver::make(
    const std::shared_ptr<provider_project::ProjectProviding>& projectProvider,
    std::shared_ptr<AgentRulesToolbarViewModel> viewModel) {
  auto observer = std::make_shared<AgentRulesToolbarProjectObserver>(std::move(viewModel));
  observer->start(projectProvider);
  return observer;
}

void AgentRulesToolbarProjectObserver::start(
    const std::shared_ptr<provider_project::ProjectProviding>& projectProvider) {
  viewModel_->setCurrentProjectPath(projectProvider ? projectProvider->currentProjectPath() : std::nullopt);
  if (!projectProvider) return;
  std::weak_ptr<AgentRulesToolbarProjectObserver> weak = weak_from_this();
  handle_ = projectProvider->observe([weak](const ProjectProvidingEvent& event) {
    const auto* changed = std::get_if<CurrentProjectChanged>(&event);
    const auto self = weak.lock();
    if (!changed || !self) return;
    // Stays empty when the event carries no project, which clears the toolbar's path instead of
    // leaving the previous one.
    std::optional<std::string> next;
    if (changed->project) next = changed->project->path;
    self->viewModel_->setCurrentProjectPath(std::move(next));
  });
}

void AgentRulesToolbarProjectObserver::cancel() {
  if (auto handle = std::exchange(handle_, nullptr)) handle->cancel();
}

}  // namespace kivo::plugin_agent_rules
