/*
 * Keeps the toolbar's skill list in step with the chat's project and derives the texts and list
 * states the views draw. update() shows the base list at once and spawns load(), which drops cache
 * entries as asked, gets the merged list from the service and publishes it. requestID_ links the
 * two: update() and reset() raise it, so an earlier load finds another number after a suspension
 * and leaves without publishing.
 */
#include "PluginSkill/SkillChatToolbar.hpp"

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "Platform/Async/Cancellation.hpp"
#include "Platform/Unicode/LocalizedComparison.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "PluginSkill/SkillLocalization.hpp"
#include "PluginSkill/SkillService.hpp"

namespace kivo::plugin_skill {

using platform::async::Task;

void SkillChatToolbarViewModel::update(std::optional<std::string> projectPath, std::vector<SkillMetadata> baseSkills,
                                       bool projectChanged, bool skillsChanged) {
  if (projectPath) {
    // A path of nothing but blanks counts as no project: the base list is shown and no load
    // starts.
    projectPath = platform::unicode::trimWhitespaceAndNewlines(*projectPath);
    if (projectPath->empty()) projectPath.reset();
  }
  if (projectPath == currentProjectPath_ && baseSkills == baseSkills_ && !projectChanged && !skillsChanged) return;

  publish(currentProjectPath_, projectPath);
  baseSkills_ = baseSkills;
  // Cancelling below is not enough alone, since a load may already be past its last cancellation
  // point; the new number shuts it out too.
  const auto request = ++requestID_;
  if (refreshTask_) refreshTask_->cancel();
  publish(skills_, baseSkills);
  if (!projectPath) {
    refreshTask_.reset();
    publish(isLoading_, false);
    return;
  }
  publish(isLoading_, true);
  // The task holds the model weakly, so a load under way does not keep a closed toolbar's model
  // alive.
  refreshTask_ = platform::async::spawn(load(weak_from_this(), service_, std::move(*projectPath), request,
                                             std::move(baseSkills), projectChanged, skillsChanged));
}

void SkillChatToolbarViewModel::reset() {
  ++requestID_;
  if (refreshTask_) refreshTask_->cancel();
  refreshTask_.reset();
  publish(currentProjectPath_, std::nullopt);
  baseSkills_.clear();
  publish(skills_, std::vector<SkillMetadata>{});
  publish(isLoading_, false);
}

bool SkillChatToolbarViewModel::isCurrentLoad(std::int64_t requestID) const {
  return !platform::async::isCancelled() && requestID_ == requestID;
}

Task<void> SkillChatToolbarViewModel::load(std::weak_ptr<SkillChatToolbarViewModel> weak,
                                           std::shared_ptr<SkillService> service, std::string projectPath,
                                           std::int64_t requestID, std::vector<SkillMetadata> baseSkills,
                                           bool projectChanged, bool skillsChanged) {
  if (weak.expired()) co_return;
  // Dropping the whole cache covers the project's entry as well, so the two flags never need both
  // calls.
  if (skillsChanged) {
    co_await service->invalidateAll();
  } else if (projectChanged) {
    co_await service->invalidate(projectPath);
  }
  // The locked pointer ends with this statement, leaving the model free to go away while the
  // service works.
  if (const auto model = weak.lock(); !model || !model->isCurrentLoad(requestID)) co_return;
  auto loading = service->skills(projectPath, std::move(baseSkills));
  auto merged = co_await std::move(loading);
  const auto model = weak.lock();
  // A stale load leaves isLoading_ alone as well, because the flag by now belongs to the newer
  // push.
  if (!model || !model->isCurrentLoad(requestID) || model->currentProjectPath_ != projectPath) co_return;
  model->publish(model->skills_, std::move(merged));
  model->publish(model->isLoading_, false);
}

std::vector<SkillMetadata> SkillListView::filteredSkills() const {
  if (searchText.empty()) return skills;
  std::vector<SkillMetadata> matching;
  for (const auto& skill : skills) {
    for (const auto* field : {&skill.title, &skill.name, &skill.description}) {
      if (platform::unicode::localizedCaseInsensitiveContains(*field, searchText)) {
        matching.push_back(skill);
        // One matching field is enough; going on would add the skill again for the next one.
        break;
      }
    }
  }
  return matching;
}

SkillListView::Content SkillListView::content() const {
  // With three skills and a search that fits none the answer is noMatch; with no skills it is
  // noSkills, whatever was typed.
  if (!filteredSkills().empty()) return Content::rows;
  return skills.empty() ? Content::noSkills : Content::noMatch;
}

std::string SkillChatToolbarView::label() const {
  const auto count = viewModel->skills().size();
  if (count == 0) return localizedSkillString("Skills");
  return std::to_string(count);
}

std::string SkillChatToolbarView::tooltip() const {
  const auto count = viewModel->skills().size();
  if (count == 0) return "无可用技能";
  return localization_kit::KivoLocalization::withCount("%lld 个可用技能", static_cast<long long>(count));
}

}  // namespace kivo::plugin_skill
