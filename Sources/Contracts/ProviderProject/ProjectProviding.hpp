#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Platform/Async/Task.hpp"
#include "Platform/Observation/NoopObservationHandle.hpp"
#include "Platform/Observation/ObservationHandle.hpp"
#include "ProviderProject/ProjectInfo.hpp"

namespace kivo::provider_project {

// Why the current project changed. The project service gives it no meaning of its own: it hands
// the caller's reason to the listeners. Not stored or serialised.
enum class ProjectChangeReason {
  userSelected,        // the user picked the project
  conversationSwitch,  // switching to a conversation that belongs to the project
  appRestore,          // restoring the previous state at start
  externalOpen,        // a request from outside the workbench to open the project
  projectRemoved,      // the project was removed
  settingsChange,      // a change of settings
};

std::string_view toString(ProjectChangeReason reason) noexcept;

// Open files are file URLs, held as paths. Their standard form drops every "." component and every
// ".." together with the component before it (lexically: links are not followed); repeated
// separators collapse. Two URLs are the same file when their standard forms are equal texts.
std::filesystem::path standardizedFileURL(const std::filesystem::path& url);

// The events of the project service, each posted only when its value really changed.
struct ProjectsChanged {
  std::vector<ProjectInfo> projects;  // the whole new list
  bool operator==(const ProjectsChanged&) const = default;
};
struct CurrentProjectChanged {
  std::optional<ProjectInfo> project;  // none: the project was closed
  ProjectChangeReason reason = ProjectChangeReason::userSelected;
  bool operator==(const CurrentProjectChanged&) const = default;
};
struct OpenFilesChanged {
  std::vector<std::filesystem::path> urls;  // the whole new list
  bool operator==(const OpenFilesChanged&) const = default;
};
struct CurrentFileChanged {
  std::optional<std::filesystem::path> url;
  bool operator==(const CurrentFileChanged&) const = default;
};
using ProjectProvidingEvent =
    std::variant<ProjectsChanged, CurrentProjectChanged, OpenFilesChanged, CurrentFileChanged>;

// Ends one observation on cancel(); cancelling again does nothing. With the project service,
// releasing the handle ends the observation too: the service holds its listeners weakly.
using ProjectProvidingObserverHandle = platform::observation::ObservationHandle;

// The handle of an observation that was never made: cancel() does nothing.
using NoopProjectProvidingObserverHandle = platform::observation::NoopObservationHandle;

// Which project is current, which projects are known, which files are open and which is current,
// with an event for every change. Main actor only: the synchronous members are called there, the
// asynchronous ones hop there before touching state, and listeners are called there, synchronously,
// inside the operation that caused the event (a listener that calls back in causes nested changes
// and deliveries before the outer operation goes on).
class ProjectProviding {
 public:
  using Observer = std::function<void(const ProjectProvidingEvent&)>;
  template <class T>
  using Task = platform::async::Task<T>;

  virtual ~ProjectProviding() = default;

  virtual std::optional<ProjectInfo> currentProject() const = 0;
  // The current project's path trimmed of white space and line breaks at both ends; none without a
  // current project or when nothing is left.
  virtual std::optional<std::string> currentProjectPath() const;
  virtual std::vector<std::filesystem::path> openFileURLs() const = 0;
  virtual std::optional<std::filesystem::path> currentFileURL() const = 0;
  virtual std::vector<ProjectInfo> projects() const = 0;

  // Makes the project of `path` (verbatim) current, adding it to the known projects when no entry
  // has that exact path. May fail in an implementation with a persistent project source.
  virtual Task<void> selectProject(std::string path, ProjectChangeReason reason) = 0;
  // The current file, standardized; it need not be open.
  virtual void setCurrentFile(std::optional<std::filesystem::path> url) = 0;
  // setCurrentFile with the URL.
  virtual void selectFile(std::filesystem::path url);
  // Appends the URL to the open files unless open already (openFilesChanged while the current file
  // is still the old one), then makes it current.
  virtual void openFile(std::filesystem::path url);
  // setCurrentFile with the URL.
  virtual void activateFile(std::filesystem::path url);
  // Replaces the open files with the standardized URLs, each once, first occurrence kept in order.
  virtual void setOpenFiles(std::vector<std::filesystem::path> urls) = 0;
  // Removes the URL from the open files; when it was current, its neighbour becomes current.
  virtual void closeFile(std::filesystem::path url) = 0;
  // Clears the current project; the known projects and the files stay.
  virtual Task<void> closeProject(ProjectChangeReason reason) = 0;
  // Reloads the known projects from the implementation's source, if it has one. May fail.
  virtual Task<void> refreshProjects() = 0;
  // Replaces the known projects as given (no sorting, no removal of duplicates).
  virtual void setProjects(std::vector<ProjectInfo> projects) = 0;
  [[nodiscard]] virtual std::shared_ptr<ProjectProvidingObserverHandle> observe(Observer callback) = 0;

  // selectProject / closeProject for a change the user asked for.
  Task<void> selectProject(std::string path);
  Task<void> closeProject();
};

// Whether `path` names a project the user works in: the current project, a known project or one of
// `otherProjectPaths` (the projects of open conversations, say). Paths are compared trimmed and in
// standard form (see Platform/Paths/PathContainment.hpp), so "/p/" and "/p/./" are "/p"; links are
// not followed. A blank path is never known.
bool isKnownProjectPath(std::string_view path, const ProjectProviding* projects,
                        const std::vector<std::string>& otherProjectPaths = {});

}  // namespace kivo::provider_project
