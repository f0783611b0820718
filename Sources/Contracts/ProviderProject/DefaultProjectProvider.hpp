#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Observation/WeakObserverList.hpp"
#include "ProviderProject/ProjectProviding.hpp"

namespace kivo::provider_project {

// The project service of the process, in memory only: every run starts with no current project,
// no known projects, no open files and no current file, and nothing is saved. Projects become
// known through selectProject (one at a time) and setProjects (the whole list); refreshProjects
// has no source to read and only logs. No operation fails or rejects input.
//
// Listeners are held weakly: the caller's handle is the only strong reference to its callback,
// so releasing the handle ends delivery at once. Events go out in registration order to the
// listeners registered when the delivery began, each only while not cancelled.
//
// Logs to "com.vorlane.kivo.provider-project" / "Project". Main actor only; create with
// std::make_shared.
class DefaultProjectProvider final : public ProjectProviding,
                                     public logging_kit::SuperLog<DefaultProjectProvider>,
                                     public std::enable_shared_from_this<DefaultProjectProvider> {
 public:
  static std::string emoji() { return "📁"; }

  DefaultProjectProvider() = default;

  using ProjectProviding::closeProject;
  using ProjectProviding::selectProject;

  std::optional<ProjectInfo> currentProject() const override { return currentProject_; }
  std::vector<std::filesystem::path> openFileURLs() const override { return openFileURLs_; }
  std::optional<std::filesystem::path> currentFileURL() const override { return currentFileURL_; }
  std::vector<ProjectInfo> projects() const override { return projects_; }

  // Named after the path's last component (trailing separators ignored; "/" for the root, empty
  // for the empty path), without language, also when the known entry of that path has another
  // name or a language. projectsChanged (when the path was new), then currentProjectChanged (when
  // the current project differs), both after the state is stored.
  Task<void> selectProject(std::string path, ProjectChangeReason reason) override;
  void setCurrentFile(std::optional<std::filesystem::path> url) override;
  void setOpenFiles(std::vector<std::filesystem::path> urls) override;
  // The new current file is the one that moved into the closed one's place, else the new last one;
  // the last open file when the closed current file was not open; none when nothing is open.
  void closeFile(std::filesystem::path url) override;
  // Logs an error line on every call: cleaning up a project goes no further than this state.
  Task<void> closeProject(ProjectChangeReason reason) override;
  // Logs an error line and changes nothing.
  Task<void> refreshProjects() override;
  void setProjects(std::vector<ProjectInfo> projects) override;
  [[nodiscard]] std::shared_ptr<ProjectProvidingObserverHandle> observe(Observer callback) override;

  // The name a selected project gets from its path.
  static std::string projectName(const std::string& path);

 private:
  void deliver(const ProjectProvidingEvent& event) { observers_.notify(event); }
  void selectOnMainActor(const std::string& path, ProjectChangeReason reason);
  void closeOnMainActor(ProjectChangeReason reason);

  std::optional<ProjectInfo> currentProject_;
  std::vector<ProjectInfo> projects_;
  std::vector<std::filesystem::path> openFileURLs_;
  std::optional<std::filesystem::path> currentFileURL_;
  platform::observation::WeakObserverList<ProjectProvidingEvent> observers_;
};

}  // namespace kivo::provider_project
