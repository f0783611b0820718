/*
 * Supplies the parts of the project contract that need no state of their own: the default methods
 * are built on the pure virtual getters and setters, so an implementation of those inherits
 * working versions. Files are compared by their lexically normal text, projects by their trimmed
 * standard path. Opening a file updates the open list first and the current file second.
 */
#include "ProviderProject/ProjectProviding.hpp"

#include <algorithm>

#include "Platform/Paths/PathContainment.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::provider_project {

std::string_view toString(ProjectChangeReason reason) noexcept {
  switch (reason) {
    case ProjectChangeReason::userSelected:
      return "userSelected";
    case ProjectChangeReason::conversationSwitch:
      return "conversationSwitch";
    case ProjectChangeReason::appRestore:
      return "appRestore";
    case ProjectChangeReason::externalOpen:
      return "externalOpen";
    case ProjectChangeReason::projectRemoved:
      return "projectRemoved";
    case ProjectChangeReason::settingsChange:
      return "settingsChange";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast. The switch has no
  // default label, so a compiler can warn when a new reason is left out.
  return "userSelected";
}

std::filesystem::path standardizedFileURL(const std::filesystem::path& url) { return url.lexically_normal(); }

std::optional<std::string> ProjectProviding::currentProjectPath() const {
  const auto project = currentProject();
  if (!project) return std::nullopt;
  std::string path = platform::unicode::trimWhitespaceAndNewlines(project->path);
  if (path.empty()) return std::nullopt;
  return path;
}

void ProjectProviding::selectFile(std::filesystem::path url) { setCurrentFile(std::move(url)); }

void ProjectProviding::activateFile(std::filesystem::path url) { setCurrentFile(std::move(url)); }

void ProjectProviding::openFile(std::filesystem::path url) {
  const auto standardized = standardizedFileURL(url);
  std::vector<std::filesystem::path> open;
  // Entries are normalized again, so the comparison does not depend on how an implementation
  // stores them: with "/p/./a.cpp" open, a request for "/p/b/../a.cpp" compares "/p/a.cpp" with
  // itself and appends nothing.
  for (const auto& entry : openFileURLs()) open.push_back(standardizedFileURL(entry));
  const auto same = [&](const std::filesystem::path& entry) { return entry.native() == standardized.native(); };
  if (std::none_of(open.begin(), open.end(), same)) {
    open.push_back(standardized);
    setOpenFiles(std::move(open));
  }
  setCurrentFile(standardized);
}

ProjectProviding::Task<void> ProjectProviding::selectProject(std::string path) {
  // A class that overrides the two-argument form hides this overload by name, so it is called
  // through the base type or needs a using-declaration there.
  return selectProject(std::move(path), ProjectChangeReason::userSelected);
}

ProjectProviding::Task<void> ProjectProviding::closeProject() {
  return closeProject(ProjectChangeReason::userSelected);
}

bool isKnownProjectPath(std::string_view path, const ProjectProviding* projects,
                        const std::vector<std::string>& otherProjectPaths) {
  const auto standard = [](std::string_view text) {
    return platform::paths::standardPath(platform::unicode::trimWhitespaceAndNewlines(text));
  };
  const auto wanted = standard(path);
  // Blank input has to stop here: a blank candidate would reduce to the same text and count as a
  // match.
  if (wanted.empty()) return false;
  std::vector<std::string> candidates = otherProjectPaths;
  if (projects) {
    // The current project is added on its own, so it counts even when the known list lacks it; a
    // duplicate costs just one more comparison. With a null `projects` only the other paths are
    // searched.
    if (const auto current = projects->currentProject()) candidates.push_back(current->path);
    for (const auto& project : projects->projects()) candidates.push_back(project.path);
  }
  return std::any_of(candidates.begin(), candidates.end(),
                     [&](const std::string& candidate) { return standard(candidate) == wanted; });
}

}  // namespace kivo::provider_project
