/*
 * Holds the list of plugins the user may switch, together with the search, the filters, the
 * selection and the last error. refresh rebuilds the list from the capability and then repairs the
 * selection, which depends on the filtered list. Switching runs in spawned tasks: the entry
 * methods mark the work as busy, and the tasks call the capability, refresh, publish the error and
 * clear the mark last.
 */
#include "PluginPluginManager/PluginManagementViewModel.hpp"

#include <algorithm>
#include <utility>

#include "KernelCore/SuperPlugin.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Unicode/LocalizedComparison.hpp"

namespace kivo::plugin_plugin_manager {

using platform::async::Task;

namespace {

// The lists of categories are sorted by rank, lowest first.
struct CategoryPresentation {
  PluginCategory category;
  std::string_view name;
  std::string_view symbol;
  int rank;
};

// The rows are not in rank order; sortRank supplies the order. The general entry must stay last,
// because presentation falls back to the final row.
constexpr CategoryPresentation categories[] = {
    {PluginCategory::core, "核心", "cube", 10},
    {PluginCategory::chat, "聊天", "bubble.left.and.bubble.right", 15},
    {PluginCategory::llm, "模型", "cpu", 20},
    {PluginCategory::editor, "编辑器", "chevron.left.forwardslash.chevron.right", 35},
    {PluginCategory::project, "项目", "folder", 30},
    {PluginCategory::feature, "功能", "square.grid.2x2", 32},
    {PluginCategory::system, "系统", "desktopcomputer", 25},
    {PluginCategory::design, "设计", "paintbrush", 45},
    {PluginCategory::integration, "集成", "arrow.up.right.square", 40},
    {PluginCategory::general, "通用", "puzzlepiece.extension", 50},
};

// A category missing from the table gets the last entry, so the lookup always returns a valid
// reference into static data.
const CategoryPresentation& presentation(PluginCategory category) {
  for (const auto& entry : categories)
    if (entry.category == category) return entry;
  return categories[std::size(categories) - 1];
}

// Returns a view into the given text, so that text must outlive the result. For "  git " the first
// character kept is at 2 and the last at 4, which gives a length of 3.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\n\r\v\f";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::string_view displayName(PluginCategory category) noexcept { return presentation(category).name; }
std::string_view systemImage(PluginCategory category) noexcept { return presentation(category).symbol; }
int sortRank(PluginCategory category) noexcept { return presentation(category).rank; }

PluginManagementViewModel::PluginManagementViewModel(std::shared_ptr<PluginManagementCapability> capability,
                                                     std::shared_ptr<PluginManagerDocsCapability> docsCapability)
    : capability_(std::move(capability)), docsCapability_(std::move(docsCapability)) {}

// An item must pass the category, the status and the search together. The search is met by a match
// in the name, the id or the description, and a blank search lets everything through.
std::vector<PluginManagementItem> PluginManagementViewModel::filteredPlugins() const {
  const std::string_view query = trimmed(searchText_);
  std::vector<PluginManagementItem> out;
  for (const auto& item : plugins_) {
    if (selectedCategory_ && *selectedCategory_ != item.metadata.category) continue;
    if (statusFilter_ == PluginManagementFilter::enabled && !item.isEnabled) continue;
    if (statusFilter_ == PluginManagementFilter::disabled && item.isEnabled) continue;
    using platform::unicode::localizedCaseInsensitiveContains;
    if (!query.empty() && !localizedCaseInsensitiveContains(item.metadata.name, query) &&
        !localizedCaseInsensitiveContains(item.metadata.id, query) &&
        !localizedCaseInsensitiveContains(item.metadata.description, query))
      continue;
    out.push_back(item);
  }
  return out;
}

// Reads the full list, not the filtered one, so choosing a category does not remove the others
// from the choice.
std::vector<PluginCategory> PluginManagementViewModel::availableCategories() const {
  std::vector<PluginCategory> out;
  for (const auto& item : plugins_)
    if (std::find(out.begin(), out.end(), item.metadata.category) == out.end()) out.push_back(item.metadata.category);
  std::sort(out.begin(), out.end(), [](PluginCategory a, PluginCategory b) { return sortRank(a) < sortRank(b); });
  return out;
}

// A stored selection wins even while the filters hide it. Otherwise the first filtered item is
// used, then the first of all, and none only when the list is empty.
std::optional<PluginManagementItem> PluginManagementViewModel::selectedPlugin() const {
  if (selectedPluginID_)
    for (const auto& item : plugins_)
      if (item.id() == *selectedPluginID_) return item;
  if (auto filtered = filteredPlugins(); !filtered.empty()) return filtered.front();
  if (!plugins_.empty()) return plugins_.front();
  return std::nullopt;
}

std::size_t PluginManagementViewModel::enabledCount() const {
  return static_cast<std::size_t>(std::count_if(plugins_.begin(), plugins_.end(), [](const auto& item) { return item.isEnabled; }));
}

void PluginManagementViewModel::refresh() {
  std::vector<PluginManagementItem> items;
  for (const auto& plugin : capability_->plugins()) {
    if (!plugin) continue;
    auto metadata = plugin->metadata();
    // Plugins whose policy gives the user no say are left out, so they do not appear in counts, in
    // selections or in disableAll.
    if (!kernel_core::allowsUserOverride(metadata.policy)) continue;
    const bool enabled = capability_->isPluginEnabled(metadata.id);
    items.push_back({std::move(metadata), enabled});
  }
  assign(plugins_, std::move(items));
  // Must follow the assignment, because it searches the new list.
  ensureSelection();
}

// Stricter than selectedPlugin: a selection the filters hide is replaced by the first filtered
// item. If the filters hide everything, the first plugin of all is taken.
void PluginManagementViewModel::ensureSelection() {
  const auto filtered = filteredPlugins();
  if (selectedPluginID_ &&
      std::any_of(filtered.begin(), filtered.end(), [&](const auto& item) { return item.id() == *selectedPluginID_; }))
    return;
  std::optional<std::string> next;
  if (!filtered.empty()) next = filtered.front().id();
  else if (!plugins_.empty()) next = plugins_.front().id();
  assign(selectedPluginID_, std::move(next));
}

// An id that is not in the list is ignored and the selection stays.
void PluginManagementViewModel::select(const std::string& pluginID) {
  if (std::any_of(plugins_.begin(), plugins_.end(), [&](const auto& item) { return item.id() == pluginID; }))
    assign(selectedPluginID_, std::optional(pluginID));
}

// A second request for a plugin still being switched is dropped. The object must be owned by a
// shared_ptr, since the task reaches it through weak_from_this.
void PluginManagementViewModel::setEnabled(bool enabled, const std::string& pluginID) {
  if (updatingPluginIDs_.contains(pluginID)) return;
  // Announced, so the switch shows itself disabled at once, not only at the next other change.
  auto updating = updatingPluginIDs_;
  updating.insert(pluginID);
  assign(updatingPluginIDs_, std::move(updating));
  platform::async::spawn(runSwitch(weak_from_this(), enabled, pluginID));
}

// The id is taken by value because the coroutine outlives the caller's string.
Task<void> PluginManagementViewModel::runSwitch(std::weak_ptr<PluginManagementViewModel> weak, bool enabled, std::string pluginID) {
  // Held across the awaits, so the object stays alive until the switch has finished.
  const auto self = weak.lock();
  if (!self) co_return;
  bool succeeded = false;
  if (enabled) {
    succeeded = co_await self->capability_->enablePlugin(pluginID);
  } else {
    succeeded = co_await self->capability_->disablePlugin(pluginID);
  }
  // Refreshed after failures too, so the switch shows the state the capability reports. A success
  // clears the previous error.
  self->refresh();
  self->assign(self->errorMessage_, succeeded ? std::nullopt : self->capability_->lastErrorDescription());
  // Copied again after the await, because other plugins may have been added or removed meanwhile;
  // an older copy would undo their marks.
  auto updating = self->updatingPluginIDs_;
  updating.erase(pluginID);
  self->assign(self->updatingPluginIDs_, std::move(updating));
}

void PluginManagementViewModel::disableAll() {
  if (isDisablingAll_) return;
  assign(isDisablingAll_, true);
  std::vector<std::string> ids;
  // The ids are collected up front, so changes to the list during the task do not disturb the
  // loop.
  for (const auto& item : plugins_)
    if (item.isEnabled) ids.push_back(item.id());
  platform::async::spawn(runDisableAll(weak_from_this(), std::move(ids)));
}

Task<void> PluginManagementViewModel::runDisableAll(std::weak_ptr<PluginManagementViewModel> weak, std::vector<std::string> ids) {
  const auto self = weak.lock();
  if (!self) co_return;
  std::optional<std::string> lastError;
  // One after another, and a failure does not stop the rest. If the first and third fail, the
  // third one's message is shown; if none fails, the error is cleared.
  for (const auto& id : ids)
    if (!co_await self->capability_->disablePlugin(id)) lastError = self->capability_->lastErrorDescription();
  self->refresh();
  self->assign(self->errorMessage_, std::move(lastError));
  // Cleared last, so a new disableAll is refused until the list and the error are up to date.
  self->assign(self->isDisablingAll_, false);
}

}  // namespace kivo::plugin_plugin_manager
