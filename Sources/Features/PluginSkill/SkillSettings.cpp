/*
 * Keeps the settings page's selection and the selected project's skills in step. Changes of
 * selection end in loadProjectSkills(), which asks SkillService for the project's skills alone;
 * the shared skills are held apart and joined in only for the total. State changes go through
 * publish(). The view maps that state to one of five column states and triggers the first load
 * when it appears.
 */
#include "PluginSkill/SkillSettings.hpp"

#include <algorithm>

#include "KitAgentTool/ProjectConfigDirectory.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Unicode/LocalizedComparison.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "Platform/Workspace/Workspace.hpp"
#include "PluginSkill/SkillService.hpp"

namespace kivo::plugin_skill {

using platform::async::Task;

std::optional<ProjectInfo> SkillSettingsViewModel::selectedProject() const {
  if (!selectedProjectPath_) return std::nullopt;
  for (const auto& project : projects_) {
    if (project.path == *selectedProjectPath_) return project;
  }
  return std::nullopt;
}

std::vector<ProjectInfo> SkillSettingsViewModel::sortedProjects() const {
  // Sorts a copy: projects_ has to keep its workspace order, since the default selection is its
  // first element.
  auto sorted = projects_;
  std::stable_sort(sorted.begin(), sorted.end(), [](const ProjectInfo& a, const ProjectInfo& b) {
    return platform::unicode::localizedCaseInsensitiveCompare(a.name, b.name) < 0;
  });
  return sorted;
}

std::size_t SkillSettingsViewModel::totalSkillCount() const {
  return SkillMergePolicy::merge(baseSkills_, projectSkills_).size();
}

void SkillSettingsViewModel::startLoad() {
  // The task holds a shared reference, so the model stays alive until the load ends. The model
  // must therefore be owned by a shared_ptr.
  platform::async::spawn([self = shared_from_this()]() -> Task<void> { co_await self->loadProjectSkills(); });
}

void SkillSettingsViewModel::reconcileSelection() {
  // A selected path that is no longer listed counts as no selection: with A selected and a new
  // list of B and C, B is chosen.
  if (selectedProjectPath_ && selectedProject()) return;
  std::optional<std::string> first;
  if (!projects_.empty()) first = projects_.front().path;
  publish(selectedProjectPath_, first);
  // Without projects no load follows, so the old project's skills and error are cleared here.
  if (!first) {
    publish(projectSkills_, std::vector<SkillMetadata>{});
    publish(errorMessage_, std::nullopt);
    return;
  }
  startLoad();
}

void SkillSettingsViewModel::selectFirstProjectIfNeeded() {
  if (selectedProjectPath_) return;
  if (projects_.empty()) return;
  publish(selectedProjectPath_, projects_.front().path);
  startLoad();
}

void SkillSettingsViewModel::chooseProject(const std::string& path) {
  publish(selectedProjectPath_, path);
  startLoad();
}

Task<void> SkillSettingsViewModel::loadProjectSkills() {
  auto self = shared_from_this();
  publish(isLoading_, true);
  publish(errorMessage_, std::nullopt);
  // Remembers which project this load is for, as the selection can change during the wait below.
  const auto path = selectedProjectPath_;
  if (!path) {
    publish(projectSkills_, std::vector<SkillMetadata>{});
    publish(isLoading_, false);
    co_return;
  }
  auto loading = service_->skills(*path, {});
  auto skills = co_await std::move(loading);
  // If the user has moved from A to B meanwhile, A's late result is dropped instead of appearing
  // under B.
  if (selectedProjectPath_ == path) publish(projectSkills_, std::move(skills));
  publish(isLoading_, false);
}

Task<void> SkillSettingsViewModel::refresh() {
  auto self = shared_from_this();
  if (selectedProjectPath_) {
    // The service keys its entries by trimmed path but invalidates by exact text, so an untrimmed
    // path would miss the entry and the load would return the cached skills.
    auto trimmed = platform::unicode::trimWhitespaceAndNewlines(*selectedProjectPath_);
    if (!trimmed.empty()) co_await service_->invalidate(std::move(trimmed));
  }
  co_await loadProjectSkills();
}

void SkillSettingsViewModel::openSkillsDirectory() {
  if (!selectedProjectPath_) return;
  const auto directory = kit_agent_tool::ProjectConfigDirectory::directoryURL(*selectedProjectPath_, "skills");
  std::error_code ignored;
  // A failure to create the directory is ignored, and the file manager is still asked to show the
  // path.
  std::filesystem::create_directories(directory, ignored);
  platform::workspace::revealInFileManager(directory);
}

SkillSettingsView::SkillsColumn SkillSettingsView::skillsColumn() const {
  // The order sets the priority: a running load hides an error, and an error hides the missing
  // selection.
  if (viewModel->isLoading()) return SkillsColumn::loading;
  if (viewModel->errorMessage()) return SkillsColumn::error;
  if (!viewModel->selectedProject()) return SkillsColumn::selectProject;
  return viewModel->totalSkillCount() == 0 ? SkillsColumn::noSkills : SkillsColumn::sections;
}

void SkillSettingsView::onAppear() const {
  viewModel->selectFirstProjectIfNeeded();
  platform::async::spawn([model = viewModel]() -> Task<void> { co_await model->loadProjectSkills(); });
}

}  // namespace kivo::plugin_skill
