/*
 * Feeds two view models from the project and skill providers. make() builds an observer and starts
 * it, which pushes the present state once and subscribes afterwards. Later events arrive through
 * callbacks that lock a weak pointer first, and the handles are kept until cancel(). Either
 * provider may be null, which leaves out its data and its subscription.
 */
#include "PluginSkill/SkillObservers.hpp"

#include "PluginSkill/SkillChatToolbar.hpp"
#include "PluginSkill/SkillSettings.hpp"

namespace kivo::plugin_skill {

using provider_project::CurrentProjectChanged;
using provider_project::ProjectProvidingEvent;
using provider_project::ProjectsChanged;
using provider_skill::SkillProvidingEvent;

namespace {

// Empties the field before calling cancel(), so a repeated or re-entrant call finds null and does
// nothing.
template <class Handle>
void cancelHandle(std::shared_ptr<Handle>& handle) {
  if (auto held = std::exchange(handle, nullptr)) held->cancel();
}

}  // namespace

SkillChatToolbarObserver::SkillChatToolbarObserver(std::shared_ptr<provider_project::ProjectProviding> projectProvider,
                                                   std::shared_ptr<provider_skill::SkillProviding> skillProvider,
                                                   std::shared_ptr<SkillChatToolbarViewModel> viewModel)
    : projectProvider_(std::move(projectProvider)),
      skillProvider_(std::move(skillProvider)),
      viewModel_(std::move(viewModel)) {}

std::shared_ptr<SkillChatToolbarObserver> SkillChatToolbarObserver::make(
    std::shared_ptr<provider_project::ProjectProviding> projectProvider,
    std::shared_ptr<provider_skill::SkillProviding> skillProvider,
    std::shared_ptr<SkillChatToolbarViewModel> viewModel) {
  auto observer = std::make_shared<SkillChatToolbarObserver>(std::move(projectProvider), std::move(skillProvider),
                                                             std::move(viewModel));
  // Has to follow make_shared: in a constructor weak_from_this() would still be empty, and the
  // callbacks could never lock it.
  observer->start();
  return observer;
}

std::optional<std::string> SkillChatToolbarObserver::currentPath() const {
  return projectProvider_ ? projectProvider_->currentProjectPath() : std::nullopt;
}

// Reads the base skills anew on each call, so the view model gets the registry's present list with
// a project change too. The flags tell it which of the two changed.
void SkillChatToolbarObserver::push(bool projectChanged, bool skillsChanged, std::optional<std::string> projectPath) {
  std::vector<provider_skill::SkillMetadata> base;
  if (skillProvider_) base = skillProvider_->allSkills();
  viewModel_->update(std::move(projectPath), std::move(base), projectChanged, skillsChanged);
}

void SkillChatToolbarObserver::start() {
  // Both flags are false because this is the first state, not a change.
  push(false, false, currentPath());
  // The callbacks capture this weak pointer, so a subscription does not keep the observer alive.
  std::weak_ptr<SkillChatToolbarObserver> weak = weak_from_this();
  if (projectProvider_) {
    projectHandle_ = projectProvider_->observe([weak](const ProjectProvidingEvent& event) {
      // Null for the other kinds of project event, which are ignored here.
      const auto* changed = std::get_if<CurrentProjectChanged>(&event);
      const auto self = weak.lock();
      if (!changed || !self) return;
      std::optional<std::string> path;
      // The path is taken from the event, not asked of the provider; when no project is current it
      // stays nullopt and is pushed as such.
      if (changed->project) path = changed->project->path;
      self->push(true, false, std::move(path));
    });
  }
  if (skillProvider_) {
    skillHandle_ = skillProvider_->addObserver([weak](SkillProvidingEvent) {
      // This event brings no project, so the path is asked of the provider again.
      if (const auto self = weak.lock()) self->push(false, true, self->currentPath());
    });
  }
}

void SkillChatToolbarObserver::cancel() {
  cancelHandle(projectHandle_);
  cancelHandle(skillHandle_);
}

SkillSettingsObserver::SkillSettingsObserver(std::shared_ptr<provider_skill::SkillProviding> skillProvider,
                                             std::shared_ptr<SkillSettingsViewModel> viewModel)
    : skillProvider_(std::move(skillProvider)), viewModel_(std::move(viewModel)) {}

std::shared_ptr<SkillSettingsObserver> SkillSettingsObserver::make(
    const std::shared_ptr<provider_project::ProjectProviding>& projectProvider,
    std::shared_ptr<provider_skill::SkillProviding> skillProvider, std::shared_ptr<SkillSettingsViewModel> viewModel) {
  auto observer = std::make_shared<SkillSettingsObserver>(std::move(skillProvider), std::move(viewModel));
  observer->start(projectProvider);
  return observer;
}

// The project provider is used here but not stored: later project lists come with the event
// itself.
void SkillSettingsObserver::start(const std::shared_ptr<provider_project::ProjectProviding>& projectProvider) {
  std::vector<provider_project::ProjectInfo> projects;
  if (projectProvider) projects = projectProvider->projects();
  viewModel_->setProjects(std::move(projects));
  // Must come after setProjects(), so that the selection is checked against the new list; the
  // callback below keeps the same order.
  viewModel_->reconcileSelection();
  std::vector<provider_skill::SkillMetadata> base;
  if (skillProvider_) base = skillProvider_->allSkills();
  viewModel_->setBaseSkills(std::move(base));

  std::weak_ptr<SkillSettingsObserver> weak = weak_from_this();
  if (projectProvider) {
    projectHandle_ = projectProvider->observe([weak](const ProjectProvidingEvent& event) {
      const auto* changed = std::get_if<ProjectsChanged>(&event);
      const auto self = weak.lock();
      if (!changed || !self) return;
      self->viewModel_->setProjects(changed->projects);
      self->viewModel_->reconcileSelection();
    });
  }
  if (skillProvider_) {
    skillHandle_ = skillProvider_->addObserver([weak](SkillProvidingEvent) {
      // skillProvider_ needs no null test here: the subscription is made only when it is set, and
      // nothing in this class clears it.
      if (const auto self = weak.lock()) self->viewModel_->setBaseSkills(self->skillProvider_->allSkills());
    });
  }
}

// Ends the subscriptions only; the view model keeps the last values it was given.
void SkillSettingsObserver::cancel() {
  cancelHandle(projectHandle_);
  cancelHandle(skillHandle_);
}

}  // namespace kivo::plugin_skill
