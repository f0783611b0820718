#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "Platform/Observation/ObservationHandle.hpp"
#include "ProviderSettingView/SettingEntryItem.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::provider_setting_view {

// What settings-registry observers are told.
struct SettingViewEvent {
  enum class Kind { selectedEntryChanged, entriesChanged, projectDetailSectionsChanged };

  static SettingViewEvent selectedEntryChanged(std::optional<std::string> entryID) {
    return {Kind::selectedEntryChanged, std::move(entryID)};
  }
  static SettingViewEvent entriesChanged() { return {Kind::entriesChanged, std::nullopt}; }
  static SettingViewEvent projectDetailSectionsChanged() { return {Kind::projectDetailSectionsChanged, std::nullopt}; }

  Kind kind;
  // The new selected id (none when nothing is selected); selectedEntryChanged only.
  std::optional<std::string> entryID;

  bool operator==(const SettingViewEvent&) const = default;
};

// Ends an observation on cancel(). Releasing the handle does not: the callback stays until
// cancel() or until the registry goes away.
using SettingViewObserverHandle = platform::observation::ObservationHandle;

// The notification that asks the host to open the settings window, optionally at a page.
struct SettingViewNavigation {
  SettingViewNavigation() = delete;

  static constexpr const char* openSettingsNotification = "kivo.openSettings";
  // The user-info key of the page id (a string); without it the window opens with the selection
  // unchanged.
  static constexpr const char* entryIDUserInfoKey = "kivo.settings.entryID";
};

// The registry of the settings window's pages and of the sections of a project's detail page, with
// the selected page. Main actor only: observers are called there, synchronously, from inside the
// operation that caused the event.
//
// Some callers name unregisterEntries() removeEntries().
class SettingViewProviding : public std::enable_shared_from_this<SettingViewProviding> {
 public:
  using Observer = std::function<void(const SettingViewEvent&)>;

  virtual ~SettingViewProviding() = default;

  // Default, for registries that keep no observers: a handle that does nothing; never called.
  [[nodiscard]] virtual std::shared_ptr<SettingViewObserverHandle> observe(Observer callback);
  // All pages by ascending order (ties keep their order in the list that was set).
  virtual std::vector<SettingEntryItem> entries() const = 0;
  // Default: none.
  virtual std::vector<ProjectDetailSectionItem> projectDetailSections() const { return {}; }
  // Default: none.
  virtual std::optional<std::string> selectedEntryID() const { return std::nullopt; }
  // Default: does nothing.
  virtual void selectEntry(const std::optional<std::string>& id);
  // Replaces the whole list.
  virtual void setEntries(std::vector<SettingEntryItem> entries) = 0;
  // Default: appends the pages whose ids are new (the first of an id wins, also within the list)
  // through setEntries(), which therefore always runs.
  virtual void registerEntries(const std::vector<SettingEntryItem>& entries);
  // Default: does nothing.
  virtual void registerProjectDetailSections(const std::vector<ProjectDetailSectionItem>& sections);
  // Default: does nothing.
  virtual void unregisterProjectDetailSections(const std::set<std::string>& ids);
  // Default: setEntries() with the pages whose id is not among `ids`.
  virtual void unregisterEntries(const std::set<std::string>& ids);
  // Default: a new SettingView over this registry, which must be owned by a shared_ptr.
  virtual ui_core::AnyView makeSettingView();
};

// The settings window's content over a registry: a 220-point sidebar of every page beside the
// selected page (or a placeholder), at least 960 × 520. It reads the registry at every evaluation,
// writes only through selectEntry(), selects the first page when it appears without a selection,
// and follows the registry while on screen.
struct SettingView {
  std::shared_ptr<SettingViewProviding> provider;
  bool operator==(const SettingView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::provider_setting_view
