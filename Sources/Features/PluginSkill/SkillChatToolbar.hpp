#pragma once

// The skills control of the chat toolbar: its model, the pill with the number of skills, the
// searchable list its popover shows and the one-skill row the settings page shares.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivoUICore/ObservableObject.hpp"
#include "Platform/Async/Spawn.hpp"
#include "ProviderSkill/SkillMetadata.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::plugin_skill {

class SkillService;
using provider_skill::SkillMetadata;

// The skills of the chat's current project: the base skills at once, then the project's skills
// laid over them once loaded. Every accepted push is numbered and only the latest push's load
// publishes. Main actor.
class SkillChatToolbarViewModel final : public ui_core::ObservableObject,
                                        public std::enable_shared_from_this<SkillChatToolbarViewModel> {
 public:
  explicit SkillChatToolbarViewModel(std::shared_ptr<SkillService> service) : service_(std::move(service)) {}

  const std::optional<std::string>& currentProjectPath() const noexcept { return currentProjectPath_; }
  const std::vector<SkillMetadata>& skills() const noexcept { return skills_; }
  bool isLoading() const noexcept { return isLoading_; }
  std::int64_t requestID() const noexcept { return requestID_; }
  // The load of the latest accepted push, while there is one.
  const std::optional<platform::async::TaskHandle<void>>& refreshTask() const noexcept { return refreshTask_; }

  // `projectChanged` drops the project's cache entry before the load, `skillsChanged` the whole
  // cache. A push equal to the last (same trimmed path, equal base list, no flag) changes nothing.
  void update(std::optional<std::string> projectPath, std::vector<SkillMetadata> baseSkills, bool projectChanged,
              bool skillsChanged);
  void reset();

 private:
  static platform::async::Task<void> load(std::weak_ptr<SkillChatToolbarViewModel> weak,
                                          std::shared_ptr<SkillService> service, std::string projectPath,
                                          std::int64_t requestID, std::vector<SkillMetadata> baseSkills,
                                          bool projectChanged, bool skillsChanged);
  bool isCurrentLoad(std::int64_t requestID) const;

  std::optional<std::string> currentProjectPath_;
  std::vector<SkillMetadata> skills_;
  bool isLoading_ = false;
  std::shared_ptr<SkillService> service_;
  std::vector<SkillMetadata> baseSkills_;
  std::int64_t requestID_ = 0;
  std::optional<platform::async::TaskHandle<void>> refreshTask_;
};

// The one-skill row: the title, and the description below it when there is one.
struct SkillRowView {
  SkillMetadata skill;
  bool showsDescription() const { return !skill.description.empty(); }
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The popover's list with its search field.
struct SkillListView {
  enum class Content { rows, noMatch, noSkills };

  std::vector<SkillMetadata> skills;
  std::string searchText;

  // All skills for an empty search; else those whose title, name or description contains the
  // search text, letter case ignored.
  std::vector<SkillMetadata> filteredSkills() const;
  Content content() const;
  // The search field over the rows or an empty state; `searchText` is where the field starts.
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The toolbar pill: the sparkles symbol with the number of skills, or "Skills" without any.
struct SkillChatToolbarView {
  std::shared_ptr<SkillChatToolbarViewModel> viewModel;
  bool isPopoverPresented = false;

  std::string label() const;
  std::string tooltip() const;
  void toggle() { isPopoverPresented = !isPopoverPresented; }
  SkillListView popoverContent() const { return SkillListView{viewModel->skills(), {}}; }
  bool operator==(const SkillChatToolbarView&) const = default;
  // The pill as a button that opens and closes the popover; whether it is open is the drawn
  // pill's own view state.
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::plugin_skill
