#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Async/Executor.hpp"
#include "Platform/Observation/WeakObserverList.hpp"
#include "ProviderTheme/ThemeProviding.hpp"

namespace kivo::provider_theme {

// The in-memory theme registry every host registers. It keeps the selected id in
// "theme-selection.plist" in its storage directory, so that the choice survives a restart: the file
// is read at creation and when the directory moves, and written only when the user's choice changes
// (select()) or the selected theme is removed. Writes run in posting order on one serial executor
// off the main actor, so after two quick selections the later one stays on disk; a failed write is
// dropped and leaves the in-memory selection as it is. Main actor only.
class DefaultThemeProviding final : public ThemeProviding {
 public:
  // `storageDirectory` holds the selection file; without one it is defaultStorageDirectory(
  // storageDirectoryName). Records are keyed by id in list order (a later record of an id replaces
  // the earlier). The stored id is selected when it names a record, else the first theme, else
  // nothing. Nothing is sent or written. `selectionWriter` runs the file writes (by default one
  // process-wide serial executor at utility priority).
  DefaultThemeProviding(std::optional<std::filesystem::path> storageDirectory, std::vector<KivoTheme> themes,
                        const std::string& storageDirectoryName,
                        platform::async::ExecutorPtr selectionWriter = nullptr);

  // <data root>/<bundle id>/<name>: the data root is the user's Application Support directory, or
  // the private temporary directory when there is none. Nothing is created.
  static std::filesystem::path defaultStorageDirectory(const std::string& name);

  std::vector<KivoTheme> themes() const override { return themes_; }
  std::optional<std::string> selectedThemeId() const override { return selectedThemeId_; }
  std::optional<KivoTheme> selectedTheme() const override;
  [[nodiscard]] std::shared_ptr<ThemeProvidingObserverHandle> observe(Observer callback) override;
  void select(const std::string& themeID) override;
  // Sends themesChanged every time, also for an unchanged record.
  void registerTheme(const KivoTheme& theme) override;
  // Removing the selected theme selects the first remaining one (or none), stores that, and sends
  // themesChanged, then selectionChanged.
  void unregisterTheme(const std::string& themeID) override;
  // Keeps the selection when the new set holds it; else the stored id when the set holds that; else
  // the first record. Sends themesChanged, then selectionChanged when the id changed. Writes nothing.
  void replaceThemes(const std::vector<KivoTheme>& themes) override;

  // Moves to the selection file of another directory and reloads the selection from it, sending
  // selectionChanged when the selected id changed. Writes nothing.
  void setStorageDirectory(const std::filesystem::path& directory);
  const std::filesystem::path& storageURL() const noexcept { return storageURL_; }

 private:
  void rebuildSortedThemes();
  void reloadSelection();
  std::optional<std::string> firstThemeID() const;
  void persistSelection();
  void notify(const ThemeProvidingEvent& event) { observers_.notify(event); }

  std::map<std::string, KivoTheme> themeItems_;
  std::vector<KivoTheme> themes_;
  std::optional<std::string> selectedThemeId_;
  platform::observation::WeakObserverList<ThemeProvidingEvent> observers_;
  std::filesystem::path storageURL_;
  platform::async::ExecutorPtr selectionWriter_;
};

}  // namespace kivo::provider_theme
