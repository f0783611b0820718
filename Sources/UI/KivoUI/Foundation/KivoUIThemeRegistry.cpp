/*
 * Turns a list of theme contributions into one applied theme and keeps it in step with the
 * desktop. A new list or selection is checked, published as an immutable catalog and then applied
 * through the chrome theme, the resolved colour scheme, the UI theme, the store and finally the
 * windows. System changes arrive through the observer, whose notifier calls the registry; the
 * registry queues a main-actor job that compares the desktop's answer with its published fields
 * and reapplies only the UI theme. Applying reads the selection back from the catalog, so the
 * catalog must be published first.
 */
#include "KivoUI/Foundation/KivoUIThemeRegistry.hpp"

#include <algorithm>
#include <unordered_set>

#include "KivoUI/Foundation/ChromeToUIThemeAdapter.hpp"
#include "KivoUI/Foundation/KivoDefaultTheme.hpp"
#include "KivoUI/Foundation/SystemAppearance.hpp"
#include "KivoUI/Foundation/ThemeWindowAppearanceSync.hpp"
#include "Platform/Appearance/SystemAppearanceSource.hpp"
#include "Platform/Async/MainActor.hpp"

namespace kivo::kivo_ui {

// A null list becomes an empty one, so the other members can dereference themes_ without a check.
ThemeCatalog::ThemeCatalog(std::shared_ptr<const std::vector<KivoUIThemeContribution>> themes, std::string selectedId)
    : themes_(themes ? std::move(themes) : std::make_shared<const std::vector<KivoUIThemeContribution>>()),
      selectedId_(std::move(selectedId)) {}

const KivoUIThemeContribution* ThemeCatalog::selectedTheme() const {
  const auto found = std::find_if(themes_->begin(), themes_->end(),
                                  [this](const KivoUIThemeContribution& theme) { return theme.id() == selectedId_; });
  // The pointer leads into the shared vector and is valid only while some catalog or pointer copy
  // holds that list.
  return found == themes_->end() ? nullptr : &*found;
}

std::optional<std::string> ThemeCatalog::firstThemeId() const {
  if (themes_->empty()) return std::nullopt;
  return themes_->front().id();
}

bool ThemeCatalog::operator==(const ThemeCatalog& other) const {
  // The four-iterator std::equal also compares lengths, so a list that is only the beginning of
  // the other is unequal.
  return selectedId_ == other.selectedId_ &&
         std::equal(themes_->begin(), themes_->end(), other.themes_->begin(), other.themes_->end(),
                    [](const auto& left, const auto& right) { return left.id() == right.id(); });
}

const char* ThemeError::what() const noexcept {
  switch (kind_) {
    case Kind::duplicateThemeId:
      return "duplicateThemeId";
    case Kind::unknownThemeId:
      return "unknownThemeId";
    case Kind::noThemesRegistered:
      break;
  }
  // The literals outlive the exception, so a caller may keep the pointer.
  return "noThemesRegistered";
}

// The scheme and motion fields read here are the baseline that refreshForSystemAppearance later
// compares with.
KivoUIThemeRegistry::KivoUIThemeRegistry(std::shared_ptr<KivoUIThemeStore> store)
    : store_(std::move(store)),
      chromeTheme_(std::make_shared<const UnconfiguredChromeTheme>()),
      uiTheme_(std::make_shared<const KivoDefaultTheme>()),
      systemColorScheme_(SystemAppearanceResolver::colorScheme()),
      reducesMotion_(SystemAppearanceResolver::reducesMotion()) {}

const std::shared_ptr<KivoUIThemeRegistry>& KivoUIThemeRegistry::shared() {
  // Leaked on purpose, like the shared store.
  static const auto* registry = [] {
    auto* made = new std::shared_ptr<KivoUIThemeRegistry>(std::make_shared<KivoUIThemeRegistry>());
    // Made here so that using the registry is enough to start listening; the observer is reached
    // through its own static and needs no reference here.
    SystemAppearanceObserver::shared();
    return made;
  }();
  return *registry;
}

const std::vector<KivoUIThemeContribution>& KivoUIThemeRegistry::themes() const {
  // Gives the returned reference something to point to when there is no catalog.
  static const std::vector<KivoUIThemeContribution> none;
  return catalog_ ? catalog_->themes() : none;
}

std::optional<std::string> KivoUIThemeRegistry::selectedThemeId() const {
  if (!catalog_) return std::nullopt;
  return catalog_->selectedId();
}

std::string KivoUIThemeRegistry::firstThemeId() const {
  auto first = catalog_ ? catalog_->firstThemeId() : std::nullopt;
  if (!first) throw ThemeError::noThemesRegistered();
  return std::move(*first);
}

void KivoUIThemeRegistry::applyCatalog(std::vector<KivoUIThemeContribution> contributions) {
  platform::async::assertMainActor("KivoUIThemeRegistry::applyCatalog");
  // The kernel that hands over the catalog installed the desktop's appearance source as it was
  // assembled: from now on the "system" themes follow it.
  SystemAppearanceObserver::shared().followInstalledSource();
  // Both checks come before the sort and the first publish, so a refused list leaves the previous
  // catalog and theme in place.
  if (contributions.empty()) throw ThemeError::noThemesRegistered();
  std::unordered_set<std::string> seen;
  // insert reports false for an id already in the set: for a, b, a the third step throws with a.
  for (const auto& contribution : contributions)
    if (!seen.insert(contribution.id()).second) throw ThemeError::duplicateThemeId(contribution.id());
  // Stable, so themes with equal sort keys keep the order in which they were handed over, and the
  // default selection stays predictable.
  std::stable_sort(contributions.begin(), contributions.end(),
                   [](const auto& left, const auto& right) { return left.sortKey() < right.sortKey(); });

  std::string selected = contributions.front().id();
  // If b was selected, a new list a, b, c keeps b, while a, c falls back to a. The id is copied
  // before the list is moved into the catalog below.
  if (catalog_ && seen.contains(catalog_->selectedId())) selected = catalog_->selectedId();
  publish(catalog_, ThemeCatalog(std::make_shared<const std::vector<KivoUIThemeContribution>>(std::move(contributions)),
                                 std::move(selected)));
  applySelectedTheme();
}

void KivoUIThemeRegistry::selectTheme(const std::string& themeId) {
  platform::async::assertMainActor("KivoUIThemeRegistry::selectTheme");
  if (!catalog_) throw ThemeError::noThemesRegistered();
  const auto& list = catalog_->themes();
  if (std::none_of(list.begin(), list.end(), [&](const auto& theme) { return theme.id() == themeId; }))
    throw ThemeError::unknownThemeId(themeId);
  // Shares the sorted list and copies the id, so themeId may even refer to the current catalog's
  // own selected id.
  publish(catalog_, ThemeCatalog(catalog_->themes_, themeId));
  applySelectedTheme();
}

void KivoUIThemeRegistry::applySelectedTheme() {
  const auto* contribution = selectedTheme();
  // Both callers have just published a selected id found in the list, so this is a guard, not an
  // expected outcome.
  if (!contribution) throw ThemeError::noThemesRegistered();
  // Observers may replace the catalog meanwhile; its list stays alive for the whole step.
  const auto keepAlive = catalog_->themes_;
  publish(chromeTheme_, contribution->chromeTheme());
  applyAppearance(*contribution->chromeTheme());
  ActiveChromeTheme::setCurrent(contribution->chromeTheme());
  // The UI theme goes last, so store observers already find the new chrome theme active and the
  // resolved scheme set.
  applyUITheme(contribution);
}

// A dark or light theme pins the resolved scheme and leaves systemColorScheme_ at the desktop
// value last published. Only a system theme asks the desktop and writes both.
void KivoUIThemeRegistry::applyAppearance(const KivoAppChromeTheme& chromeTheme) {
  switch (chromeTheme.appearanceKind()) {
    case ThemeAppearanceKind::dark:
      ResolvedSystemColorScheme::setCurrent(ColorScheme::dark);
      return;
    case ThemeAppearanceKind::light:
      ResolvedSystemColorScheme::setCurrent(ColorScheme::light);
      return;
    case ThemeAppearanceKind::system:
      break;
  }
  const auto scheme = SystemAppearanceResolver::colorScheme();
  ResolvedSystemColorScheme::setCurrent(scheme);
  publish(systemColorScheme_, scheme);
}

void KivoUIThemeRegistry::applyUITheme(const KivoUIThemeContribution* contribution) {
  if (!contribution) contribution = selectedTheme();
  if (!contribution) return;
  UIThemePtr theme = contribution->uiTheme();
  // A contribution may lack a UI theme; one derived from its chrome theme stands in, since the
  // store ignores null and would keep the old theme.
  if (!theme) theme = std::make_shared<const ChromeToUIThemeAdapter>(contribution->chromeTheme());
  publish(uiTheme_, theme);
  store_->setTheme(std::move(theme));
  // The store holds the new theme only once setTheme has returned, so the sync must follow it.
  ThemeWindowAppearanceSync::syncWindowAppearances(*store_);
}

void KivoUIThemeRegistry::handleSystemAppearanceChange() {
  platform::async::assertMainActor("KivoUIThemeRegistry::handleSystemAppearanceChange");
  if (chromeTheme_->appearanceKind() != ThemeAppearanceKind::system) {
    // Read by the views at their next evaluation, as the desktop's scheme is not for such a theme.
    reducesMotion_ = SystemAppearanceResolver::reducesMotion();
    return;
  }
  // The job holds the registry weakly and does nothing if it is gone by then. Two quick
  // notifications queue two jobs; if the desktop's answer stays the same in between, the second
  // finds nothing changed.
  platform::async::MainActor::post([weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->refreshForSystemAppearance();
  });
}

void KivoUIThemeRegistry::refreshForSystemAppearance() {
  const auto scheme = SystemAppearanceResolver::colorScheme();
  const bool reducesMotion = SystemAppearanceResolver::reducesMotion();
  // An answer that changes neither the scheme nor the motion preference (the desktop's first, when
  // it says what was assumed) leaves the views and the theme as they are: the views read nothing
  // else of the desktop, and the theme's colours follow the scheme alone.
  const bool changed = scheme != systemColorScheme_ || scheme != ResolvedSystemColorScheme::current() ||
                       reducesMotion != reducesMotion_;
  // Set before the announcement and the UI theme, so whatever they trigger resolves colours under
  // the new scheme.
  ResolvedSystemColorScheme::setCurrent(scheme);
  if (changed) {
    // One signal covers both fields, which are therefore assigned directly instead of through
    // publish.
    announceWillChange();
    systemColorScheme_ = scheme;
    reducesMotion_ = reducesMotion;
    if (const auto* contribution = selectedTheme()) {
      // contribution points into this list; the copy keeps it valid if an observer replaces the
      // catalog during the call.
      const auto keepAlive = catalog_->themes_;
      applyUITheme(contribution);
    }
  }
  if (onSystemAppearanceDidChange_) {
    // Runs a copy, so the callback may replace itself through the setter without destroying the
    // function being executed.
    const auto callback = onSystemAppearanceDidChange_;
    callback();
  }
  ThemeWindowAppearanceSync::syncWindowAppearances(*store_);
}

std::optional<ResolvedEditorSyntax> KivoUIThemeRegistry::resolvedEditorSyntax(ColorScheme scheme) const {
  const auto* selected = selectedTheme();
  if (!selected) return std::nullopt;
  const auto& chrome = *selected->chromeTheme();
  const auto kind = chrome.appearanceKind();
  // A dark chrome theme gives true even when asked for the light scheme; a system one gives true
  // only for dark.
  const bool isDark =
      kind == ThemeAppearanceKind::dark || (kind == ThemeAppearanceKind::system && scheme == ColorScheme::dark);
  return ResolvedEditorSyntax{chrome.resolvedThemeId(selected->editorThemeId()), chrome.editorSyntaxPalette(scheme),
                              isDark};
}

std::optional<std::string> KivoUIThemeRegistry::resolvedEditorThemeId(ColorScheme scheme) const {
  auto resolved = resolvedEditorSyntax(scheme);
  if (!resolved) return std::nullopt;
  return std::move(resolved->themeId);
}

// Looks for the source at once and again after launch, as it may be installed in between; the
// window system is first tried at launch. The handler captures this, so the object has to outlive
// its registration.
SystemAppearanceObserver::SystemAppearanceObserver(std::function<void()> notify) : notify_(std::move(notify)) {
  followInstalledSource();
  launchObserver_ = platform::notifications::NotificationCenter::defaultCenter().addObserver(
      applicationDidFinishLaunchingNotification, [this](const platform::notifications::Notification&) {
        followInstalledSource();
        installEffectiveAppearanceObservationOnce();
      });
}

void SystemAppearanceObserver::followInstalledSource() {
  auto installed = platform::appearance::installedSystemAppearanceSource();
  // Repeated calls are harmless: a source already followed is not started twice, and a missing one
  // leaves the current source in place. A different one takes its place.
  if (!installed || installed == source_) return;
  source_ = std::move(installed);
  source_->start(notify_);
}

SystemAppearanceObserver& SystemAppearanceObserver::shared() {
  // The notifier looks the registry up at each call; fetching it here would re-enter the
  // registry's static, which is still being initialised when it makes this observer.
  static auto* observer =
      new SystemAppearanceObserver([] { KivoUIThemeRegistry::shared()->handleSystemAppearanceChange(); });
  return *observer;
}

void SystemAppearanceObserver::installEffectiveAppearanceObservationOnce() {
  if (appearanceObservation_) return;
  // Without a window system the handle stays null, so a later call tries again.
  if (const auto windowSystem = WindowSystem::installed())
    appearanceObservation_ = windowSystem->observeEffectiveAppearance(notify_);
}

}  // namespace kivo::kivo_ui
