#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Observation/ObserverMap.hpp"
#include "ProviderSettingView/SettingViewProviding.hpp"

namespace kivo::provider_setting_view {

// The in-memory settings registry the hosts register: starts empty with nothing selected; nothing
// is persisted. After every setEntries() the selection names an entry of the list, or none for an
// empty list; selectEntry() may store an id no entry has until then. Main actor only.
class DefaultSettingViewProviding final : public SettingViewProviding {
 public:
  DefaultSettingViewProviding() = default;

  // Observations kept until cancel(), called in registration order.
  [[nodiscard]] std::shared_ptr<SettingViewObserverHandle> observe(Observer callback) override;
  std::vector<SettingEntryItem> entries() const override { return entries_; }
  std::vector<ProjectDetailSectionItem> projectDetailSections() const override { return projectDetailSections_; }
  std::optional<std::string> selectedEntryID() const override { return selectedEntryID_; }
  // Stores the id (whether or not an entry has it) and announces it, unless it is the selected one.
  void selectEntry(const std::optional<std::string>& id) override;
  // Sorts and stores the list, keeps the selection when the list still has it (else the first
  // entry, or none), sends entriesChanged and then selectedEntryChanged when the selection moved.
  void setEntries(std::vector<SettingEntryItem> entries) override;
  // Adds the sections whose ids are new and sends projectDetailSectionsChanged, also when none was.
  void registerProjectDetailSections(const std::vector<ProjectDetailSectionItem>& sections) override;
  // Removes the sections of those ids and sends projectDetailSectionsChanged, also when none was.
  void unregisterProjectDetailSections(const std::set<std::string>& ids) override;

 private:
  std::vector<SettingEntryItem> entries_;
  std::vector<ProjectDetailSectionItem> projectDetailSections_;
  std::optional<std::string> selectedEntryID_;
  platform::observation::ObserverMap<SettingViewEvent> observers_;
};

}  // namespace kivo::provider_setting_view
