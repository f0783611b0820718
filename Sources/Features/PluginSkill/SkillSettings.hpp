#pragma once

// The skills page of the settings window: the workspace's projects on the left, the selected
// project's own skills and the shared skills on the right. The drawing comes with the view
// library; the values below hold what it shows.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivoUICore/ObservableObject.hpp"
#include "Platform/Async/Task.hpp"
#include "ProviderProject/ProjectInfo.hpp"
#include "ProviderSkill/SkillMetadata.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::plugin_skill {

class SkillService;
using provider_project::ProjectInfo;
using provider_skill::SkillMetadata;

// Main actor. Loads publish only while the selection they were made for still stands.
class SkillSettingsViewModel final : public ui_core::ObservableObject,
                                     public std::enable_shared_from_this<SkillSettingsViewModel> {
 public:
  explicit SkillSettingsViewModel(std::shared_ptr<SkillService> service) : service_(std::move(service)) {}

  const std::vector<ProjectInfo>& projects() const noexcept { return projects_; }
  const std::optional<std::string>& selectedProjectPath() const noexcept { return selectedProjectPath_; }
  const std::vector<SkillMetadata>& projectSkills() const noexcept { return projectSkills_; }
  const std::vector<SkillMetadata>& baseSkills() const noexcept { return baseSkills_; }
  bool isLoading() const noexcept { return isLoading_; }
  const std::optional<std::string>& errorMessage() const noexcept { return errorMessage_; }

  void setProjects(std::vector<ProjectInfo> projects) { publish(projects_, std::move(projects)); }
  void setSelectedProjectPath(std::optional<std::string> path) { publish(selectedProjectPath_, std::move(path)); }
  void setBaseSkills(std::vector<SkillMetadata> skills) { publish(baseSkills_, std::move(skills)); }
  void setErrorMessage(std::optional<std::string> message) { publish(errorMessage_, std::move(message)); }

  // The project of the selected path (exact text), if listed.
  std::optional<ProjectInfo> selectedProject() const;
  // By name, letter case ignored, stable.
  std::vector<ProjectInfo> sortedProjects() const;
  // The project's skills plus the shared skills of names the project does not use.
  std::size_t totalSkillCount() const;

  // After the project list changed: keeps a selection that is still listed, else selects the first
  // project (workspace order) and loads its skills.
  void reconcileSelection();
  // When the page is shown without a selection: selects the first project and loads.
  void selectFirstProjectIfNeeded();
  // Choosing a project row.
  void chooseProject(const std::string& path);
  platform::async::Task<void> loadProjectSkills();
  // Drops the selected project's cache entry, then loads.
  platform::async::Task<void> refresh();
  // Creates `<project>/.kivo/skills` if needed and shows it in the file manager.
  void openSkillsDirectory();

 private:
  void startLoad();

  std::vector<ProjectInfo> projects_;
  std::optional<std::string> selectedProjectPath_;
  std::vector<SkillMetadata> projectSkills_;
  std::vector<SkillMetadata> baseSkills_;
  bool isLoading_ = false;
  std::optional<std::string> errorMessage_;
  std::shared_ptr<SkillService> service_;
};

// The settings entry's detail view over the model.
struct SkillSettingsView {
  enum class SkillsColumn { loading, error, sections, noSkills, selectProject };

  std::shared_ptr<SkillSettingsViewModel> viewModel;

  SkillsColumn skillsColumn() const;
  // What the page does each time it is shown.
  void onAppear() const;
  bool operator==(const SkillSettingsView&) const = default;
  // The projects column and the skills column under a header bar with Refresh and Open Skills
  // Directory, in the settings content scaffold.
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::plugin_skill
