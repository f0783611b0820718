/*
 * Holds the state behind the theme page: the filter, the previewed id and the ids last listed.
 * Service events and filter changes both end in followFilteredIDs(), which moves the preview only
 * when the list has changed.
 */
#include "KivoThemePack/ThemeSettingsModel.hpp"

#include <algorithm>

namespace kivo::kivo_theme_pack {

std::shared_ptr<ThemeSettingsModel> ThemeSettingsModel::make(std::shared_ptr<provider_theme::ThemeProviding> theme) {
  auto model = std::make_shared<ThemeSettingsModel>(std::move(theme));
  // Observation starts here, not in the constructor, because weak_from_this() works only once a
  // shared_ptr owns the model. The weak capture avoids a cycle, as the model owns the handle that
  // keeps the callback.
  model->handle_ = model->theme_->observe([weak = model->weak_from_this()](const provider_theme::ThemeProvidingEvent&) {
    if (const auto self = weak.lock()) self->serviceChanged();
  });
  model->lastFilteredIDs_ = model->filteredIDs();
  return model;
}

ThemeSettingsModel::ThemeSettingsModel(std::shared_ptr<provider_theme::ThemeProviding> theme)
    : theme_(std::move(theme)) {}

std::vector<provider_theme::KivoTheme> ThemeSettingsModel::filteredThemes() const {
  return kivo_theme_pack::apply(appearanceFilter_, theme_->themes());
}

std::vector<std::string> ThemeSettingsModel::filteredIDs() const {
  std::vector<std::string> ids;
  for (const auto& theme : filteredThemes()) ids.push_back(theme.id);
  return ids;
}

std::optional<provider_theme::KivoTheme> ThemeSettingsModel::resolvedPreviewItem() const {
  const auto themes = theme_->themes();
  // The search covers all themes, so a previewed theme that the filter hides is still found.
  if (selectedID_) {
    const auto found = std::find_if(themes.begin(), themes.end(), [this](const provider_theme::KivoTheme& theme) {
      return theme.id == *selectedID_;
    });
    if (found != themes.end()) return *found;
  }
  const auto filtered = kivo_theme_pack::apply(appearanceFilter_, themes);
  if (!filtered.empty()) return filtered.front();
  if (!themes.empty()) return themes.front();
  return std::nullopt;
}

void ThemeSettingsModel::appear() {
  if (auto applied = theme_->selectedThemeId()) {
    selectedID_ = std::move(applied);
  } else {
    const auto preview = resolvedPreviewItem();
    selectedID_ = preview ? std::optional(preview->id) : std::nullopt;
  }
  lastFilteredIDs_ = filteredIDs();
}

void ThemeSettingsModel::setAppearanceFilter(ThemeAppearanceFilter filter) {
  appearanceFilter_ = filter;
  followFilteredIDs();
}

int ThemeSettingsModel::filterIndex() const {
  const auto found = std::find(allThemeAppearanceFilters.begin(), allThemeAppearanceFilters.end(), appearanceFilter_);
  return found == allThemeAppearanceFilters.end() ? 0 : static_cast<int>(found - allThemeAppearanceFilters.begin());
}

void ThemeSettingsModel::setFilterIndex(int index) {
  // Indices outside the filter array are ignored and leave the filter as it is.
  if (index < 0 || index >= static_cast<int>(allThemeAppearanceFilters.size())) return;
  setAppearanceFilter(allThemeAppearanceFilters[static_cast<std::size_t>(index)]);
}

void ThemeSettingsModel::preview(const std::string& themeID) { selectedID_ = themeID; }

void ThemeSettingsModel::apply(const provider_theme::KivoTheme& theme) {
  try {
    // selectedID_ is not touched here; it follows when the service reports an event.
    theme_->select(theme.id);
  } catch (const provider_theme::ThemeProvidingError&) {
    // The page shows nothing for a refused theme; the applied one stays.
  }
}

void ThemeSettingsModel::serviceChanged() {
  ++revision_;
  // Any service event replaces a mere preview with the applied theme. This comes before the list
  // check, which tests the new id.
  selectedID_ = theme_->selectedThemeId();
  followFilteredIDs();
}

void ThemeSettingsModel::followFilteredIDs() {
  auto ids = filteredIDs();
  if (ids == lastFilteredIDs_) return;
  lastFilteredIDs_ = ids;
  // With c previewed in a, b, c, a filter that leaves a, b moves the preview to a; one that leaves
  // b, c keeps c.
  if (selectedID_ && std::find(ids.begin(), ids.end(), *selectedID_) != ids.end()) return;
  selectedID_ = ids.empty() ? std::nullopt : std::optional(ids.front());
}

}  // namespace kivo::kivo_theme_pack
