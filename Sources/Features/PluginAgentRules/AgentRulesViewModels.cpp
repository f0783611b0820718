/*
 * Turns the listing and reading of rule documents into published state for the toolbar and the
 * settings page. The toolbar model starts each request as a task that holds the model only weakly
 * and carries a request number and the project generation; after the wait, a result that no longer
 * matches is dropped. The settings model instead stays alive through its load and compares only
 * the selected path. Both change their state on the main actor, so the checks after a wait and the
 * publishing that follows are not interleaved with other changes from there.
 */
#include "PluginAgentRules/AgentRulesViewModels.hpp"

#include <algorithm>

#include "KitAgentTool/ProjectConfigDirectory.hpp"
#include "Platform/Async/Cancellation.hpp"
#include "Platform/Async/MainActor.hpp"
#include "Platform/Paths/PathContainment.hpp"
#include "Platform/Unicode/LocalizedComparison.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "Platform/Workspace/Workspace.hpp"
#include "PluginAgentRules/AgentRulesService.hpp"

namespace kivo::plugin_agent_rules {

namespace fs = std::filesystem;
using kit_agent_tool::ProjectConfigDirectory;
using platform::async::Task;

// The closure captures nothing and asks for the shared service at each call, which keeps the
// loader free of any reference to a model.
RulesLoader sharedRulesLoader() {
  return [](std::string projectPath) { return AgentRulesService::shared()->listRules(std::move(projectPath)); };
}

RuleLoader sharedRuleLoader() {
  return [](std::string projectPath, std::string filename) {
    return AgentRulesService::shared()->readRule(std::move(projectPath), std::move(filename));
  };
}

// --- Toolbar model --------------------------------------------------------------------------------

std::shared_ptr<AgentRulesToolbarViewModel> AgentRulesToolbarViewModel::make(RulesLoader loadRules,
                                                                             RuleLoader loadRule) {
  auto model = std::make_shared<AgentRulesToolbarViewModel>(Passkey{}, std::move(loadRules), std::move(loadRule));
  // Registration has to wait until the shared pointer exists: inside the constructor
  // weak_from_this() would still be empty, and the observer could never reach the model.
  model->observeChanges();
  return model;
}

// make_shared needs a public constructor; the private Passkey type still leaves make() as the way
// to create a model.
AgentRulesToolbarViewModel::AgentRulesToolbarViewModel(Passkey, RulesLoader loadRules, RuleLoader loadRule)
    : loadRules_(std::move(loadRules)), loadRule_(std::move(loadRule)) {}

void AgentRulesToolbarViewModel::observeChanges() {
  // The model owns the observer token, so a strong pointer in the callback could form a cycle that
  // keeps the model alive.
  std::weak_ptr<AgentRulesToolbarViewModel> weak = weak_from_this();
  rulesDidChangeObserver_ = platform::notifications::NotificationCenter::defaultCenter().addObserver(
      AgentRulesChange::didChangeNotification, [weak](const platform::notifications::Notification& notification) {
        const auto* path = notification.userInfoValue<std::string>(AgentRulesChange::projectPathKey);
        if (!path) return;
        // The path is copied out of the notification because the posted job runs later. The model
        // is locked and its state read only on the main actor.
        platform::async::MainActor::post([weak, announced = *path] {
          const auto model = weak.lock();
          if (!model || !model->currentProjectPath_) return;
          // Both paths go through the same conversion before they are compared, so spelling
          // matters less: with /work as the working directory, "app" and "/work/app" match.
          const auto standard = [](const std::string& text) {
            return platform::paths::standardPath(fs::absolute(fs::path(text)));
          };
          if (standard(announced) == standard(*model->currentProjectPath_)) model->reloadRules();
        });
      });
}

void AgentRulesToolbarViewModel::cancelDetail() {
  // The number moves on before the cancel, so a read that finishes in spite of it no longer
  // matches and is ignored.
  ++detailRequestID_;
  if (detailTask_) detailTask_->cancel();
  detailTask_.reset();
}

void AgentRulesToolbarViewModel::setCurrentProjectPath(std::optional<std::string> path) {
  if (path) {
    path = platform::unicode::trimWhitespaceAndNewlines(*path);
    if (path->empty()) path.reset();
  }
  // Path and generation change before reloadRules(), which copies both into the new request.
  // Without a path, reloadRules() starts no task and only resets the list and the loading flag.
  publish(currentProjectPath_, std::move(path));
  ++projectGeneration_;
  publish(rules_, std::vector<AgentRuleMetadata>{});
  clearSelection();
  reloadRules();
}

void AgentRulesToolbarViewModel::reloadRules() {
  // Example: while request 4 runs, a reload makes the number 5. When 4 answers, 4 != 5, so it
  // changes neither the list nor the loading flag, which now belongs to 5. The old list stays in
  // place until 5 ends.
  const auto number = ++rulesRequestID_;
  if (rulesTask_) rulesTask_->cancel();
  if (!currentProjectPath_) {
    rulesTask_.reset();
    publish(rules_, std::vector<AgentRuleMetadata>{});
    publish(isLoading_, false);
    return;
  }
  publish(isLoading_, true);
  rulesTask_ = platform::async::spawn(
      runRulesRequest(weak_from_this(), loadRules_, *currentProjectPath_, number, projectGeneration_));
}

// Static, with parameters by value, so that the coroutine owns all it needs across the wait and a
// pending request does not keep the model alive.
Task<void> AgentRulesToolbarViewModel::runRulesRequest(std::weak_ptr<AgentRulesToolbarViewModel> weak,
                                                       RulesLoader loadRules, std::string path, std::int64_t number,
                                                       std::int64_t generation) {
  if (weak.expired()) co_return;
  // Stays empty when the loader throws; a current request that failed then publishes an empty
  // list, without an error message.
  std::optional<std::vector<AgentRuleMetadata>> listed;
  try {
    auto listing = loadRules(path);
    listed = co_await std::move(listing);
  } catch (...) {
  }
  const auto model = weak.lock();
  if (!model) co_return;
  const auto stillCurrent = [&] {
    return number == model->rulesRequestID_ && generation == model->projectGeneration_ &&
           model->currentProjectPath_ == path;
  };
  // Only a successful listing is tested for cancellation. A cancelled one that threw is stopped by
  // the next check, since each cancel in this model comes after a new request number.
  if (listed && platform::async::isCancelled()) co_return;
  if (!stillCurrent()) co_return;
  model->publish(model->rules_, listed ? std::move(*listed) : std::vector<AgentRuleMetadata>{});
  // Tested again so that the flag is left alone if publishing the list has led to a newer request.
  if (number == model->rulesRequestID_ && generation == model->projectGeneration_)
    model->publish(model->isLoading_, false);
}

void AgentRulesToolbarViewModel::selectRule(const AgentRuleMetadata& rule) {
  if (!currentProjectPath_) return;
  const auto number = ++detailRequestID_;
  if (detailTask_) detailTask_->cancel();
  // The earlier document is cleared at once, so the popover does not show it while the new one is
  // being read.
  publish(selectedRule_, std::nullopt);
  publish(isLoadingSelectedRule_, true);
  detailTask_ = platform::async::spawn(
      runDetailRequest(weak_from_this(), loadRule_, *currentProjectPath_, rule.filename, number, projectGeneration_));
}

Task<void> AgentRulesToolbarViewModel::runDetailRequest(std::weak_ptr<AgentRulesToolbarViewModel> weak,
                                                        RuleLoader loadRule, std::string path, std::string filename,
                                                        std::int64_t number, std::int64_t generation) {
  if (weak.expired()) co_return;
  std::optional<AgentRule> document;
  try {
    auto reading = loadRule(path, std::move(filename));
    document = co_await std::move(reading);
  } catch (...) {
  }
  const auto model = weak.lock();
  if (!model) co_return;
  // A failed read leaves no rule selected, so the popover stays on its list; only the loading flag
  // has to be reset, and only if no newer request owns it.
  if (!document) {
    if (number == model->detailRequestID_ && generation == model->projectGeneration_) {
      model->publish(model->isLoadingSelectedRule_, false);
    }
    co_return;
  }
  // An outdated read leaves the flag alone, because whatever replaced it, a new selection,
  // clearSelection() or stop(), has set the flag itself.
  if (platform::async::isCancelled() || number != model->detailRequestID_ || generation != model->projectGeneration_ ||
      model->currentProjectPath_ != path) {
    co_return;
  }
  model->publish(model->selectedRule_, std::move(document));
  if (number == model->detailRequestID_) model->publish(model->isLoadingSelectedRule_, false);
}

void AgentRulesToolbarViewModel::clearSelection() {
  cancelDetail();
  publish(selectedRule_, std::nullopt);
  publish(isLoadingSelectedRule_, false);
}

void AgentRulesToolbarViewModel::stop() {
  // The observer goes first, so no new announcement starts a reload. One already posted to the
  // main actor finds no current path and does nothing. Only make() registers the observer, so a
  // stopped model does not listen again.
  if (rulesDidChangeObserver_) rulesDidChangeObserver_->cancel();
  rulesDidChangeObserver_.reset();
  ++projectGeneration_;
  ++rulesRequestID_;
  if (rulesTask_) rulesTask_->cancel();
  rulesTask_.reset();
  cancelDetail();
  publish(currentProjectPath_, std::nullopt);
  publish(rules_, std::vector<AgentRuleMetadata>{});
  publish(selectedRule_, std::nullopt);
  publish(isLoading_, false);
  publish(isLoadingSelectedRule_, false);
}

// --- Settings model -------------------------------------------------------------------------------

std::optional<ProjectInfo> AgentRulesViewModel::selectedProject() const {
  if (!selectedProjectPath_) return std::nullopt;
  for (const auto& project : projects_) {
    if (project.path == *selectedProjectPath_) return project;
  }
  return std::nullopt;
}

std::vector<ProjectInfo> AgentRulesViewModel::sortedProjects() const {
  auto sorted = projects_;
  // Sorts a copy, because projects_ has to keep the workspace order from which the first project
  // is selected. Names that compare equal, such as "App" and "app", keep that order too.
  std::stable_sort(sorted.begin(), sorted.end(), [](const ProjectInfo& a, const ProjectInfo& b) {
    return platform::unicode::localizedCaseInsensitiveCompare(a.name, b.name) < 0;
  });
  return sorted;
}

// The model keeps no handle to this task; loadRules() decides by the path whether its result still
// counts.
void AgentRulesViewModel::startLoad() {
  platform::async::spawn([self = shared_from_this()]() -> Task<void> { co_await self->loadRules(); });
}

void AgentRulesViewModel::ensureValidSelection() {
  // A selection that is still listed returns without a load. With /a and /b listed and /c
  // selected, /a becomes the selection and is loaded.
  if (selectedProjectPath_ && selectedProject()) return;
  std::optional<std::string> first;
  if (!projects_.empty()) first = projects_.front().path;
  publish(selectedProjectPath_, first);
  if (!first) {
    publish(rules_, std::vector<AgentRuleMetadata>{});
    publish(errorMessage_, std::nullopt);
    return;
  }
  startLoad();
}

void AgentRulesViewModel::selectFirstProjectIfNeeded() {
  // Unlike ensureValidSelection(), this accepts any selected path, even one that is not in the
  // list.
  if (selectedProjectPath_) return;
  if (projects_.empty()) return;
  publish(selectedProjectPath_, projects_.front().path);
  startLoad();
}

Task<void> AgentRulesViewModel::loadRules() {
  // Keeps the model alive until the coroutine ends, since the code after the wait uses its
  // members.
  auto self = shared_from_this();
  publish(isLoading_, true);
  publish(errorMessage_, std::nullopt);
  if (!selectedProjectPath_) {
    publish(rules_, std::vector<AgentRuleMetadata>{});
    publish(isLoading_, false);
    co_return;
  }
  // Copied, because the selection can change during the wait and the copy is what the answer is
  // checked against.
  const auto path = *selectedProjectPath_;
  bool anyDirectory = false;
  for (const auto& candidate : ProjectConfigDirectory::confinedCandidateURLs(path, "rules")) {
    // With the error code, exists() does not throw; a candidate that cannot be checked counts as
    // absent.
    std::error_code error;
    if (fs::exists(candidate, error)) anyDirectory = true;
  }
  if (!anyDirectory) {
    publish(rules_, std::vector<AgentRuleMetadata>{});
    publish(isLoading_, false);
    co_return;
  }
  std::optional<std::vector<AgentRuleMetadata>> listed;
  std::optional<std::string> failure;
  try {
    auto listing = listRules_(path);
    listed = co_await std::move(listing);
  } catch (const std::exception& error) {
    failure = error.what();
  }
  // If /b was chosen while /a was loading, the answer for /a changes neither the list nor the
  // error.
  if (selectedProjectPath_ == path) {
    if (listed) {
      publish(rules_, std::move(*listed));
    } else {
      publish(errorMessage_, failure);
      publish(rules_, std::vector<AgentRuleMetadata>{});
    }
  }
  publish(isLoading_, false);
}

void AgentRulesViewModel::openRulesDirectory() {
  if (!selectedProjectPath_) return;
  const auto directory = ProjectConfigDirectory::directoryURL(*selectedProjectPath_, "rules");
  std::error_code ignored;
  // An existing directory is no error, and a failure to create one is ignored: the file manager is
  // asked to show the path either way.
  fs::create_directories(directory, ignored);
  platform::workspace::revealInFileManager(directory);
}

}  // namespace kivo::plugin_agent_rules
