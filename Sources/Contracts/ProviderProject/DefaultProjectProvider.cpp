/*
 * Keeps the current project, the known projects and the open files in memory and tells listeners
 * about real changes. A setter compares the new value with the stored one, returns silently if
 * they are equal, and otherwise stores first and delivers last, so a listener that reads the
 * provider sees the new state. The coroutine methods move to the main actor themselves; the plain
 * setters assert that they are already on it. File URLs go through standardizedFileURL before they
 * are compared, project paths are compared as given.
 */
#include "ProviderProject/DefaultProjectProvider.hpp"

#include <algorithm>
#include <cstddef>

#include "Platform/Async/MainActor.hpp"
#include "Platform/Async/MainActorRun.hpp"
#include "Platform/Log/Logger.hpp"

namespace kivo::provider_project {

namespace {

using platform::log::pub;
using Path = std::filesystem::path;

const platform::log::Logger& logger() {
  static const platform::log::Logger instance("com.vorlane.kivo.provider-project", "Project");
  return instance;
}

// Compares the stored text. The path type's own operator== works by components and would treat
// "a//b" and "a/b" as equal.
bool sameURL(const Path& a, const Path& b) { return a.native() == b.native(); }

bool sameURL(const std::optional<Path>& a, const std::optional<Path>& b) {
  // Two absent values are equal; an absent and a present one are not.
  if (!a || !b) return !a && !b;
  return sameURL(*a, *b);
}

bool sameURLs(const std::vector<Path>& a, const std::vector<Path>& b) {
  // Passing both end iterators makes lists of different length unequal instead of reading past the
  // shorter one. Order counts, so a reordered list is a change.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Path& x, const Path& y) { return sameURL(x, y); });
}

}  // namespace

// For "/work/app//" the last character that is not a slash is at index 8 and the slash before it
// at 5, so the name is the three characters from index 6, "app".
std::string DefaultProjectProvider::projectName(const std::string& path) {
  const auto end = path.find_last_not_of('/');
  // No such character means the path is empty or made of slashes only: "///" gives "/".
  if (end == std::string::npos) return path.empty() ? std::string() : std::string("/");
  const auto slash = path.rfind('/', end);
  const auto start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(start, end + 1 - start);
}

DefaultProjectProvider::Task<void> DefaultProjectProvider::selectProject(std::string path, ProjectChangeReason reason) {
  // Holds the provider until the work on the main actor is done; path and reason stay in this
  // coroutine's frame meanwhile, so the lambda may refer to them.
  auto self = shared_from_this();
  co_await platform::async::runOnMainActor([&] { self->selectOnMainActor(path, reason); });
}

void DefaultProjectProvider::selectOnMainActor(const std::string& path, ProjectChangeReason reason) {
  std::string name = projectName(path);
  const bool known =
      std::any_of(projects_.begin(), projects_.end(), [&](const ProjectInfo& project) { return project.path == path; });
  // Only an unknown path is added, at the end; a known entry keeps its name and language.
  if (!known) projects_.push_back(ProjectInfo{name, path, std::nullopt});
  ProjectInfo current{std::move(name), path, std::nullopt};
  // Selecting the current path again builds an equal value and sends no event, even with a
  // different reason.
  const bool currentChanged = currentProject_ != current;
  currentProject_ = current;
  if (!known) deliver(ProjectsChanged{projects_});
  if (currentChanged) deliver(CurrentProjectChanged{std::move(current), reason});
}

void DefaultProjectProvider::setCurrentFile(std::optional<Path> url) {
  platform::async::assertMainActor("DefaultProjectProvider.setCurrentFile");
  if (url) url = standardizedFileURL(*url);
  if (sameURL(url, currentFileURL_)) return;
  currentFileURL_ = url;
  deliver(CurrentFileChanged{std::move(url)});
}

void DefaultProjectProvider::setOpenFiles(std::vector<Path> urls) {
  platform::async::assertMainActor("DefaultProjectProvider.setOpenFiles");
  std::vector<Path> kept;
  kept.reserve(urls.size());
  for (const auto& url : urls) {
    auto standardized = standardizedFileURL(url);
    const auto same = [&](const Path& entry) { return sameURL(entry, standardized); };
    // The first occurrence wins and the order is kept, so A, B, A becomes A, B. Two spellings that
    // standardize to the same URL count as one file.
    if (std::none_of(kept.begin(), kept.end(), same)) kept.push_back(std::move(standardized));
  }
  if (sameURLs(kept, openFileURLs_)) return;
  openFileURLs_ = kept;
  deliver(OpenFilesChanged{std::move(kept)});
}

void DefaultProjectProvider::closeFile(Path url) {
  platform::async::assertMainActor("DefaultProjectProvider.closeFile");
  const auto closed = standardizedFileURL(url);
  const auto same = [&](const Path& entry) { return sameURL(entry, closed); };
  const auto found = std::find_if(openFileURLs_.begin(), openFileURLs_.end(), same);
  // Kept as an index because the erase below invalidates the iterator, and the index is still
  // needed to choose the successor.
  const std::optional<std::size_t> position =
      found == openFileURLs_.end()
          ? std::nullopt
          : std::optional<std::size_t>(static_cast<std::size_t>(found - openFileURLs_.begin()));
  const bool wasCurrent = currentFileURL_ && sameURL(*currentFileURL_, closed);
  // A file that is neither open nor current changes nothing and sends nothing.
  if (!position && !wasCurrent) return;

  std::erase_if(openFileURLs_, same);
  if (wasCurrent) {
    if (openFileURLs_.empty()) {
      currentFileURL_.reset();
    } else if (position) {
      // Closing B in A, B, C gives position 1 and leaves A, C, so C becomes current. Closing C
      // gives position 2, which is capped to 1 in A, B, so B does.
      currentFileURL_ = openFileURLs_[std::min(*position, openFileURLs_.size() - 1)];
    } else {
      currentFileURL_ = openFileURLs_.back();
    }
  }
  // Both fields are settled before the first event, so a listener told about the open files
  // already reads the new current file.
  if (position) deliver(OpenFilesChanged{openFileURLs_});
  if (wasCurrent) deliver(CurrentFileChanged{currentFileURL_});
}

DefaultProjectProvider::Task<void> DefaultProjectProvider::closeProject(ProjectChangeReason reason) {
  auto self = shared_from_this();
  co_await platform::async::runOnMainActor([&] { self->closeOnMainActor(reason); });
}

void DefaultProjectProvider::closeOnMainActor(ProjectChangeReason reason) {
  logger().error(pub(t()),
                 "DefaultProjectProvider.closeProject uses in-memory state only; complete project cleanup is not "
                 "implemented");
  // With no current project there is nothing to report, so closing twice sends one event.
  if (!currentProject_) return;
  currentProject_.reset();
  deliver(CurrentProjectChanged{std::nullopt, reason});
}

DefaultProjectProvider::Task<void> DefaultProjectProvider::refreshProjects() {
  // The lambda captures nothing and touches no member, so there is no need to hold the provider
  // here.
  co_await platform::async::runOnMainActor([] {
    logger().error(pub(t()),
                   "DefaultProjectProvider.refreshProjects is incomplete; no persistent project source is available");
  });
}

void DefaultProjectProvider::setProjects(std::vector<ProjectInfo> projects) {
  platform::async::assertMainActor("DefaultProjectProvider.setProjects");
  if (projects == projects_) return;
  // Only the list is replaced; the current project stays, even if the new list lacks it.
  projects_ = projects;
  deliver(ProjectsChanged{std::move(projects)});
}

std::shared_ptr<ProjectProvidingObserverHandle> DefaultProjectProvider::observe(Observer callback) {
  platform::async::assertMainActor("DefaultProjectProvider.observe");
  return observers_.add(std::move(callback));
}

}  // namespace kivo::provider_project
