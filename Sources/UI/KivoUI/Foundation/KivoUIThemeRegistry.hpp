#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivoUI/Foundation/KivoUIThemeContribution.hpp"
#include "KivoUI/Foundation/KivoUIThemeStore.hpp"
#include "KivoUI/Foundation/ResolvedEditorSyntax.hpp"
#include "KivoUICore/ObservableObject.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"
#include "Platform/Observation/ObservationHandle.hpp"

namespace kivo::platform::appearance {
class SystemAppearanceSource;
}

namespace kivo::kivo_ui {

// The registered themes, sorted by sort key, and the id of the selected one. Immutable; copies
// share the list. Two catalogs are equal when their selected ids and the ids of their themes, in
// order, are; nothing else of the themes is compared.
class ThemeCatalog {
 public:
  ThemeCatalog(std::shared_ptr<const std::vector<KivoUIThemeContribution>> themes, std::string selectedId);

  const std::vector<KivoUIThemeContribution>& themes() const noexcept { return *themes_; }
  const std::string& selectedId() const noexcept { return selectedId_; }
  // The first theme whose id is the selected id, or null.
  const KivoUIThemeContribution* selectedTheme() const;
  // The id of the first theme, or none for an empty list.
  std::optional<std::string> firstThemeId() const;

  bool operator==(const ThemeCatalog& other) const;

 private:
  friend class KivoUIThemeRegistry;
  std::shared_ptr<const std::vector<KivoUIThemeContribution>> themes_;
  std::string selectedId_;
};

// A refusal of the theme registry, raised before anything changed. It carries no text of its own:
// what() is the case's name. Equal when the case and the id are.
class ThemeError : public std::exception {
 public:
  enum class Kind { duplicateThemeId, unknownThemeId, noThemesRegistered };

  static ThemeError duplicateThemeId(std::string id) { return {Kind::duplicateThemeId, std::move(id)}; }
  static ThemeError unknownThemeId(std::string id) { return {Kind::unknownThemeId, std::move(id)}; }
  static ThemeError noThemesRegistered() { return {Kind::noThemesRegistered, {}}; }

  Kind kind() const noexcept { return kind_; }
  // The repeated or unknown id; empty for noThemesRegistered.
  const std::string& themeId() const noexcept { return themeId_; }
  const char* what() const noexcept override;

  bool operator==(const ThemeError& other) const { return kind_ == other.kind_ && themeId_ == other.themeId_; }

 private:
  ThemeError(Kind kind, std::string themeId) : kind_(kind), themeId_(std::move(themeId)) {}
  Kind kind_;
  std::string themeId_;
};

// The owner of the theme catalog and its selection. Applying the selected theme publishes, in this
// order: the catalog, the chrome theme, the resolved system colour scheme (only for
// a theme that follows the system), the UI theme, then the store's theme; it also makes the chrome
// theme the active one (ActiveChromeTheme) and sets ResolvedSystemColorScheme, and ends with the
// window appearance sync. A will-change signal precedes every assignment to a published value, also
// of an equal one. Nothing is persisted: callers hand over the whole list and name the selection.
// The headless server never applies a catalog, so the registry keeps its first state there. Main
// actor only; make it with std::make_shared.
class KivoUIThemeRegistry final : public ui_core::ObservableObject,
                                  public std::enable_shared_from_this<KivoUIThemeRegistry> {
 public:
  // No catalog, the placeholder chrome theme, a new KivoDefaultTheme, and the system colour scheme
  // of the moment. The registry writes `store`.
  explicit KivoUIThemeRegistry(std::shared_ptr<KivoUIThemeStore> store = KivoUIThemeStore::shared());

  // The process's registry, made on first use (after the shared store) together with the shared
  // system appearance observer; never released.
  static const std::shared_ptr<KivoUIThemeRegistry>& shared();

  const std::optional<ThemeCatalog>& catalog() const noexcept { return catalog_; }
  const ChromeThemePtr& chromeTheme() const noexcept { return chromeTheme_; }
  const UIThemePtr& uiTheme() const noexcept { return uiTheme_; }
  ColorScheme systemColorScheme() const noexcept { return systemColorScheme_; }
  // Whether the desktop asks for less motion, as the registry last published it (the views read
  // it here, so that an answer that changes nothing need not be announced).
  bool reducesMotion() const noexcept { return reducesMotion_; }
  // Run after each refresh for a system appearance change.
  void setOnSystemAppearanceDidChange(std::function<void()> callback) {
    onSystemAppearanceDidChange_ = std::move(callback);
  }

  // The catalog's themes; empty without a catalog.
  const std::vector<KivoUIThemeContribution>& themes() const;
  const KivoUIThemeContribution* selectedTheme() const { return catalog_ ? catalog_->selectedTheme() : nullptr; }
  std::optional<std::string> selectedThemeId() const;
  // Throws noThemesRegistered without a catalog or with an empty one.
  std::string firstThemeId() const;

  // Sorts the list (stably, by sort key), keeps the selected id when the list still holds it and
  // otherwise selects the first theme, publishes the catalog and applies the selection. Throws
  // noThemesRegistered for an empty list and duplicateThemeId for the first id met twice.
  void applyCatalog(std::vector<KivoUIThemeContribution> contributions);
  // Selects a theme of the catalog and applies it (again, when it was selected). Throws
  // noThemesRegistered without a catalog and unknownThemeId for an id the catalog lacks.
  void selectTheme(const std::string& themeId);
  // The system switched light/dark. Only a chrome theme that follows the system cares: then one
  // main-actor job is queued that reads the system scheme, sets and publishes it, republishes the
  // selected UI theme (registry, store, windows), runs the callback and syncs the windows once more;
  // when neither the scheme nor the motion preference changed, it only runs the callback and syncs.
  // For any other theme the motion preference is stored unannounced.
  void handleSystemAppearanceChange();

  // For the selected theme: its chrome theme's editor theme id for its editorThemeId, its palette
  // for `scheme`, and dark as its appearance says (for one that follows the system: `scheme`). None
  // without a selected theme. Read afresh at every call.
  std::optional<ResolvedEditorSyntax> resolvedEditorSyntax(ColorScheme scheme) const;
  std::optional<std::string> resolvedEditorThemeId(ColorScheme scheme) const;

 private:
  void applySelectedTheme();
  void applyAppearance(const KivoAppChromeTheme& chromeTheme);
  void applyUITheme(const KivoUIThemeContribution* contribution);
  void refreshForSystemAppearance();

  std::shared_ptr<KivoUIThemeStore> store_;
  std::optional<ThemeCatalog> catalog_;
  ChromeThemePtr chromeTheme_;
  UIThemePtr uiTheme_;
  ColorScheme systemColorScheme_;
  bool reducesMotion_;
  std::function<void()> onSystemAppearanceDidChange_;
};

// Tells the shared registry about the system's light/dark switch. It follows the desktop through the
// installed system appearance source (none in the headless server: then nothing is asked) and, once
// the application has finished launching, the window system's effective appearance (installed at
// most once, also by a themed window host that gets there first). Never unregisters.
class SystemAppearanceObserver {
 public:
  // `notify` is what each switch calls; the shared observer calls the shared registry's
  // handleSystemAppearanceChange.
  explicit SystemAppearanceObserver(std::function<void()> notify);
  SystemAppearanceObserver(const SystemAppearanceObserver&) = delete;
  SystemAppearanceObserver& operator=(const SystemAppearanceObserver&) = delete;

  // Made by the shared registry; lives for the process.
  static SystemAppearanceObserver& shared();

  // Starts following the window system's effective appearance, unless already done; nothing while
  // no window system is installed.
  void installEffectiveAppearanceObservationOnce();
  // Starts following the process's appearance source when one was installed since the last look (a
  // host installs it as it assembles its kernel, after the registry was first used). Main actor.
  void followInstalledSource();
  bool followsSystemAppearanceSource() const noexcept { return source_ != nullptr; }
  bool observesEffectiveAppearance() const noexcept { return appearanceObservation_ != nullptr; }

 private:
  std::function<void()> notify_;
  std::shared_ptr<platform::appearance::SystemAppearanceSource> source_;
  platform::notifications::ObserverToken launchObserver_;
  std::shared_ptr<platform::observation::ObservationHandle> appearanceObservation_;
};

}  // namespace kivo::kivo_ui
