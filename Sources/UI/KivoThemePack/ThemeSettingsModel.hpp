#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivoThemePack/KivoThemeRegistration.hpp"
#include "ProviderTheme/ThemeProviding.hpp"

namespace kivo::kivo_theme_pack {

// What the theme settings page knows, without the page: it follows the theme service (a revision
// counter raised by every event), keeps the previewed theme consistent with the service and with
// the list filter, and applies a theme only through the service. It keeps no theme list of its
// own: every read asks the service again. Releasing the model releases its observation. Main actor.
class ThemeSettingsModel : public std::enable_shared_from_this<ThemeSettingsModel> {
 public:
  static std::shared_ptr<ThemeSettingsModel> make(std::shared_ptr<provider_theme::ThemeProviding> theme);

  // Service events since the model was made.
  std::int64_t revision() const noexcept { return revision_; }
  // The theme the wide layout previews and marks.
  const std::optional<std::string>& selectedID() const noexcept { return selectedID_; }
  ThemeAppearanceFilter appearanceFilter() const noexcept { return appearanceFilter_; }
  // The service's applied theme.
  std::optional<std::string> appliedThemeID() const { return theme_->selectedThemeId(); }

  // The service's themes that pass the filter, in the service's order, and their ids.
  std::vector<provider_theme::KivoTheme> filteredThemes() const;
  std::vector<std::string> filteredIDs() const;
  // The theme of selectedID() among all themes; else the first filtered theme; else the first
  // theme; none without themes.
  std::optional<provider_theme::KivoTheme> resolvedPreviewItem() const;

  // The page came on screen: previews the applied theme, or else resolvedPreviewItem().
  void appear();
  // Changing the filter keeps the previewed theme while it is listed, else moves to the top of the
  // new list (none for an empty one).
  void setAppearanceFilter(ThemeAppearanceFilter filter);
  // The segmented control's binding: the filter's position in all, dark, light, system.
  int filterIndex() const;
  void setFilterIndex(int index);
  // A row of the wide list was tapped: previews the theme without applying it.
  void preview(const std::string& themeID);
  // Applies the theme through the service; a refusal is dropped and changes nothing.
  void apply(const provider_theme::KivoTheme& theme);

  explicit ThemeSettingsModel(std::shared_ptr<provider_theme::ThemeProviding> theme);

 private:
  void serviceChanged();
  void followFilteredIDs();

  std::shared_ptr<provider_theme::ThemeProviding> theme_;
  std::shared_ptr<provider_theme::ThemeProvidingObserverHandle> handle_;
  std::int64_t revision_ = 0;
  std::optional<std::string> selectedID_;
  ThemeAppearanceFilter appearanceFilter_ = ThemeAppearanceFilter::all;
  std::vector<std::string> lastFilteredIDs_;
};

}  // namespace kivo::kivo_theme_pack
