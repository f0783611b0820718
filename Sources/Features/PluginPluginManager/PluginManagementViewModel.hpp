#pragma once

// The state behind the plugin manager page: the user-switchable plugins with their enabled state,
// the search text and the category and state filters, the selection, and switching one plugin or
// all of them off. The kernel is reached only through the two capabilities below.

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "KernelCore/PluginMetadata.hpp"
#include "KivoUICore/ObservableObject.hpp"
#include "Platform/Async/Task.hpp"
#include "ProviderDocsView/DocsViewProviding.hpp"
#include "ProviderPluginManaging/PluginManaging.hpp"

namespace kivo::plugin_plugin_manager {

using kernel_core::PluginCategory;
using kernel_core::PluginMetadata;

// One listed plugin: its metadata and whether it was enabled when the list was built.
struct PluginManagementItem {
  PluginMetadata metadata;
  bool isEnabled = false;
  const std::string& id() const noexcept { return metadata.id; }
  bool operator==(const PluginManagementItem&) const = default;
};

enum class PluginManagementFilter { all, enabled, disabled };
inline constexpr std::array allPluginManagementFilters{PluginManagementFilter::all, PluginManagementFilter::enabled,
                                                       PluginManagementFilter::disabled};

// How the page shows a category: a fixed Chinese name, a symbol, and its place (lowest first).
std::string_view displayName(PluginCategory category) noexcept;
std::string_view systemImage(PluginCategory category) noexcept;
int sortRank(PluginCategory category) noexcept;

// The plugin list, enabled states, switching and change events. Main actor.
class PluginManagementCapability {
 public:
  virtual ~PluginManagementCapability() = default;
  // Every registered plugin in the kernel's order; empty once the kernel is gone.
  virtual std::vector<provider_plugin_managing::PluginPtr> plugins() const = 0;
  virtual std::optional<std::string> lastErrorDescription() const = 0;
  virtual bool isPluginEnabled(const std::string& pluginID) const = 0;
  virtual platform::async::Task<bool> enablePlugin(std::string pluginID) = 0;
  virtual platform::async::Task<bool> disablePlugin(std::string pluginID) = 0;
  [[nodiscard]] virtual std::shared_ptr<provider_plugin_managing::PluginManagingObserverHandle> observe(
      std::function<void(const provider_plugin_managing::PluginManagingEvent&)> callback) = 0;
};

// The about pages. Main actor.
class PluginManagerDocsCapability {
 public:
  virtual ~PluginManagerDocsCapability() = default;
  virtual std::optional<provider_docs_view::DocsEntry> aboutEntry(const std::string& pluginID) const = 0;
  // Whether that page is one the plugin manager made for a plugin without its own.
  virtual bool isDefaultAboutProvider(const std::string& pluginID) const = 0;
};

// Main actor. Writing a published field (the set of switching plugins included) with the value it
// holds announces nothing. A switch or a
// disable-all runs in a main-actor task that holds the model weakly; the guards are set before the
// task starts, so a second request of the same kind in the meantime is ignored.
class PluginManagementViewModel final : public ui_core::ObservableObject,
                                        public std::enable_shared_from_this<PluginManagementViewModel> {
 public:
  PluginManagementViewModel(std::shared_ptr<PluginManagementCapability> capability,
                            std::shared_ptr<PluginManagerDocsCapability> docsCapability);

  const std::vector<PluginManagementItem>& plugins() const noexcept { return plugins_; }
  const std::string& searchText() const noexcept { return searchText_; }
  const std::optional<PluginCategory>& selectedCategory() const noexcept { return selectedCategory_; }
  PluginManagementFilter statusFilter() const noexcept { return statusFilter_; }
  const std::optional<std::string>& selectedPluginID() const noexcept { return selectedPluginID_; }
  bool isDisablingAll() const noexcept { return isDisablingAll_; }
  const std::optional<std::string>& errorMessage() const noexcept { return errorMessage_; }
  const std::shared_ptr<PluginManagerDocsCapability>& docsCapability() const noexcept { return docsCapability_; }

  // Setting these changes nothing else; a view that sets one calls ensureSelection() afterwards.
  void setSearchText(std::string text) { assign(searchText_, std::move(text)); }
  void setSelectedCategory(std::optional<PluginCategory> category) { assign(selectedCategory_, category); }
  void setStatusFilter(PluginManagementFilter filter) { assign(statusFilter_, filter); }
  // The error banner's "got it".
  void clearErrorMessage() { assign(errorMessage_, std::nullopt); }

  // The items that pass the search text (trimmed; name, id or description, letter case ignored)
  // and both filters, in list order.
  std::vector<PluginManagementItem> filteredPlugins() const;
  // The categories of all items, by rank.
  std::vector<PluginCategory> availableCategories() const;
  // The selected item; else the first filtered one; else the first one; none only for no items.
  std::optional<PluginManagementItem> selectedPlugin() const;
  std::size_t enabledCount() const;
  bool isUpdating(const std::string& pluginID) const { return updatingPluginIDs_.contains(pluginID); }

  // Lists the configurable plugins again (policy enabledByDefault or disabledByDefault, in the
  // kernel's order) and keeps the selection visible.
  void refresh();
  // Moves the selection to the first visible item unless it is visible; to the first item when
  // the filters leave nothing.
  void ensureSelection();
  // Selects a listed plugin, visible or not; an unknown id changes nothing.
  void select(const std::string& pluginID);
  // Switches one plugin; ignored while a switch of the same plugin runs.
  void setEnabled(bool enabled, const std::string& pluginID);
  // Disables every plugin enabled now, one after the other; a failure does not stop the others
  // and the last one's text is shown. Ignored while one runs.
  void disableAll();

 private:
  template <class T, class U>
  void assign(T& field, U&& value) {
    if (field == value) return;
    publish(field, std::forward<U>(value));
  }
  static platform::async::Task<void> runSwitch(std::weak_ptr<PluginManagementViewModel> weak, bool enabled, std::string pluginID);
  static platform::async::Task<void> runDisableAll(std::weak_ptr<PluginManagementViewModel> weak, std::vector<std::string> ids);

  std::vector<PluginManagementItem> plugins_;
  std::string searchText_;
  std::optional<PluginCategory> selectedCategory_;
  PluginManagementFilter statusFilter_ = PluginManagementFilter::all;
  std::optional<std::string> selectedPluginID_;
  bool isDisablingAll_ = false;
  std::optional<std::string> errorMessage_;
  std::shared_ptr<PluginManagementCapability> capability_;
  std::shared_ptr<PluginManagerDocsCapability> docsCapability_;
  std::set<std::string> updatingPluginIDs_;
};

}  // namespace kivo::plugin_plugin_manager
