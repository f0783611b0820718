/*
 * Supplies the default behaviour of a settings registry. Registering and unregistering pages are
 * both built from entries() and setEntries(), so a concrete registry that implements those two
 * gets them without further code, and any sorting, selection repair or events stay in its
 * setEntries().
 */
#include "ProviderSettingView/SettingViewProviding.hpp"

#include <unordered_set>

#include "Platform/Observation/NoopObservationHandle.hpp"

namespace kivo::provider_setting_view {
namespace {

// The handle of a registry that keeps no observers.
}  // namespace

std::shared_ptr<SettingViewObserverHandle> SettingViewProviding::observe(Observer) {
  // The callback is dropped, but the handle is not null, so a caller can cancel it like any other.
  return std::make_shared<platform::observation::NoopObservationHandle>();
}

void SettingViewProviding::selectEntry(const std::optional<std::string>&) {}

void SettingViewProviding::registerEntries(const std::vector<SettingEntryItem>& entries) {
  auto working = this->entries();
  std::unordered_set<std::string> ids;
  // Stored ids go in first, so a registered page is not replaced: a, b plus b, c, c gives a, b, c.
  for (const auto& entry : working) ids.insert(entry.id);
  for (const auto& entry : entries)
    if (ids.insert(entry.id).second) working.push_back(entry);
  setEntries(std::move(working));
}

void SettingViewProviding::registerProjectDetailSections(const std::vector<ProjectDetailSectionItem>&) {}

void SettingViewProviding::unregisterProjectDetailSections(const std::set<std::string>&) {}

void SettingViewProviding::unregisterEntries(const std::set<std::string>& ids) {
  auto remaining = entries();
  std::erase_if(remaining, [&ids](const SettingEntryItem& entry) { return ids.contains(entry.id); });
  setEntries(std::move(remaining));
}

ui_core::AnyView SettingViewProviding::makeSettingView() {
  // The view shares ownership of the registry. Without a shared_ptr owner, shared_from_this()
  // throws std::bad_weak_ptr.
  return ui_core::AnyView(SettingView{shared_from_this()});
}

}  // namespace kivo::provider_setting_view
