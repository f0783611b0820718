/*
 * Holds the themes twice, in a map by id for lookups and in a sorted vector for listing, together
 * with the selected id. Changes bring all three up to date before an event is sent, so an observer
 * that reads the registry in its callback sees the finished state. The selection file is read
 * directly on the calling thread, while writes are posted to an executor with their own copies of
 * path and id.
 */
#include "ProviderTheme/DefaultThemeProviding.hpp"

#include <algorithm>
#include <exception>
#include <unordered_set>

#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "ProviderStorage/MainBundle.hpp"
#include "ProviderTheme/ThemeSelectionFile.hpp"

namespace kivo::provider_theme {
namespace {

// Registries created without a writer share this one, so their writes also run one after another.
const platform::async::ExecutorPtr& sharedSelectionWriter() {
  static const platform::async::ExecutorPtr writer =
      platform::async::SerialExecutor::make("com.vorlane.kivo.theme-selection", platform::async::WorkPriority::utility);
  return writer;
}

// The themes' listed order: by sort order, equal ones by id.
bool listedBefore(const KivoTheme& a, const KivoTheme& b) {
  // Ids are unique within a registry, so no two themes tie and the order is fully determined.
  return a.sortOrder != b.sortOrder ? a.sortOrder < b.sortOrder : a.id < b.id;
}

}  // namespace

DefaultThemeProviding::DefaultThemeProviding(std::optional<std::filesystem::path> storageDirectory,
                                             std::vector<KivoTheme> themes, const std::string& storageDirectoryName,
                                             platform::async::ExecutorPtr selectionWriter)
    : selectionWriter_(selectionWriter ? std::move(selectionWriter) : sharedSelectionWriter()) {
  const auto directory = storageDirectory ? *storageDirectory : defaultStorageDirectory(storageDirectoryName);
  storageURL_ = directory / ThemeSelectionFile::fileName;
  for (auto& theme : themes) themeItems_.insert_or_assign(theme.id, std::move(theme));
  // The order of these steps matters: reloadSelection() reads from storageURL_, checks the stored
  // id against themeItems_ and falls back to the front of themes_, so all three must be set by
  // then.
  rebuildSortedThemes();
  reloadSelection();
}

std::filesystem::path DefaultThemeProviding::defaultStorageDirectory(const std::string& name) {
  const auto root = platform::paths::applicationSupportDirectory();
  const auto bundleID = provider_storage::mainBundle().identifier.value_or("com.vorlane.Kivo");
  return (root ? *root : platform::paths::temporaryDirectory()) / bundleID / name;
}

std::optional<KivoTheme> DefaultThemeProviding::selectedTheme() const {
  if (!selectedThemeId_) return std::nullopt;
  const auto found = themeItems_.find(*selectedThemeId_);
  if (found == themeItems_.end()) return std::nullopt;
  return found->second;
}

std::shared_ptr<ThemeProvidingObserverHandle> DefaultThemeProviding::observe(Observer callback) {
  return observers_.add(std::move(callback));
}

void DefaultThemeProviding::select(const std::string& themeID) {
  // Checked before anything changes, so a refused id leaves the selection and the file as they
  // were.
  if (!themeItems_.contains(themeID)) throw ThemeProvidingError::unknownThemeId(themeID);
  if (selectedThemeId_ == themeID) return;
  selectedThemeId_ = themeID;
  // This only posts the write, so observers may hear of the selection before it is on disk.
  persistSelection();
  notify(ThemeProvidingEvent::selectionChanged(selectedThemeId_));
}

void DefaultThemeProviding::registerTheme(const KivoTheme& theme) {
  themeItems_.insert_or_assign(theme.id, theme);
  // The theme takes its place in the listed order, where copying every theme again made a
  // catalogue's registration, one theme at a time, quadratic.
  std::erase_if(themes_, [&](const KivoTheme& kept) { return kept.id == theme.id; });
  // The binary search needs themes_ sorted and free of the old record, which may have had another
  // sort order. With orders 50, 100 and 300 listed, a theme of order 200 goes in before 300.
  themes_.insert(std::upper_bound(themes_.begin(), themes_.end(), theme, listedBefore), theme);
  notify(ThemeProvidingEvent::themesChanged());
}

void DefaultThemeProviding::unregisterTheme(const std::string& themeID) {
  if (themeItems_.erase(themeID) == 0) return;
  rebuildSortedThemes();
  // With nothing selected the comparison is also unequal, so only the list change is sent.
  if (selectedThemeId_ != themeID) {
    notify(ThemeProvidingEvent::themesChanged());
    return;
  }
  // Needs the list rebuilt above, or the removed theme could be chosen again. After the last theme
  // is removed this is empty, and the empty selection is what gets stored.
  selectedThemeId_ = firstThemeID();
  persistSelection();
  notify(ThemeProvidingEvent::themesChanged());
  notify(ThemeProvidingEvent::selectionChanged(selectedThemeId_));
}

void DefaultThemeProviding::replaceThemes(const std::vector<KivoTheme>& themes) {
  if (themes.empty()) throw ThemeProvidingError::noThemesRegistered();
  std::unordered_set<std::string> seen;
  // The whole input is checked before the registry is cleared, so a duplicate id throws with the
  // old themes and selection intact.
  for (const auto& theme : themes)
    if (!seen.insert(theme.id).second) throw ThemeProvidingError::duplicateThemeId(theme.id);
  const auto previous = selectedThemeId_;
  themeItems_.clear();
  for (const auto& theme : themes) themeItems_.insert_or_assign(theme.id, theme);
  rebuildSortedThemes();
  // With a selected and b in the file, the new set {a, b} keeps a, {b, c} selects b, and {c, d}
  // selects whichever of the two is listed first.
  if (previous && themeItems_.contains(*previous)) {
    selectedThemeId_ = previous;
  } else if (const auto stored = ThemeSelectionFile::read(storageURL_); stored && themeItems_.contains(*stored)) {
    selectedThemeId_ = stored;
  } else {
    selectedThemeId_ = firstThemeID();
  }
  notify(ThemeProvidingEvent::themesChanged());
  if (selectedThemeId_ != previous) notify(ThemeProvidingEvent::selectionChanged(selectedThemeId_));
}

void DefaultThemeProviding::setStorageDirectory(const std::filesystem::path& directory) {
  // Set first because reloadSelection() reads from it. Writes already posted carry their own path
  // and still go to the earlier directory.
  storageURL_ = directory / ThemeSelectionFile::fileName;
  const auto previous = selectedThemeId_;
  reloadSelection();
  if (selectedThemeId_ != previous) notify(ThemeProvidingEvent::selectionChanged(selectedThemeId_));
}

void DefaultThemeProviding::rebuildSortedThemes() {
  themes_.clear();
  themes_.reserve(themeItems_.size());
  for (const auto& [id, theme] : themeItems_) themes_.push_back(theme);
  // The map yields the themes by id, so they have to be sorted into listed order here.
  std::sort(themes_.begin(), themes_.end(), listedBefore);
}

void DefaultThemeProviding::reloadSelection() {
  const auto stored = ThemeSelectionFile::read(storageURL_);
  // A stored id that names no registered theme is passed over but stays in the file, where
  // replaceThemes() can still find it later.
  selectedThemeId_ = stored && themeItems_.contains(*stored) ? stored : firstThemeID();
}

std::optional<std::string> DefaultThemeProviding::firstThemeID() const {
  if (themes_.empty()) return std::nullopt;
  return themes_.front().id;
}

void DefaultThemeProviding::persistSelection() {
  // Path and id are captured by value: the task runs off the main actor, where the members must
  // not be read, and it has to write the choice made at this moment.
  selectionWriter_->post([file = storageURL_, themeID = selectedThemeId_] {
    try {
      ThemeSelectionFile::write(file, themeID);
    } catch (const std::exception&) {
      // The next successful write replaces the file; the selection in memory stands.
    }
  });
}

}  // namespace kivo::provider_theme
