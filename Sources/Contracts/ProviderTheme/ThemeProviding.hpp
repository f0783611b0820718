#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Observation/ObservationHandle.hpp"
#include "ProviderTheme/KivoTheme.hpp"

namespace kivo::provider_theme {

// What theme-registry observers are told: the selected id changed (to `themeID`, none when nothing
// is selected), or the set of registered themes changed.
struct ThemeProvidingEvent {
  enum class Kind { selectionChanged, themesChanged };

  static ThemeProvidingEvent selectionChanged(std::optional<std::string> themeID) {
    return {Kind::selectionChanged, std::move(themeID)};
  }
  static ThemeProvidingEvent themesChanged() { return {Kind::themesChanged, std::nullopt}; }

  Kind kind;
  std::optional<std::string> themeID;  // selectionChanged only

  bool operator==(const ThemeProvidingEvent&) const = default;
};

// The refusals of the throwing registry operations. Equal when case and id are.
class ThemeProvidingError : public std::runtime_error {
 public:
  enum class Kind { duplicateThemeId, unknownThemeId, noThemesRegistered };

  static ThemeProvidingError duplicateThemeId(const std::string& id);
  static ThemeProvidingError unknownThemeId(const std::string& id);
  static ThemeProvidingError noThemesRegistered();

  Kind kind() const noexcept { return kind_; }
  // The id that occurs twice or names no theme; empty for noThemesRegistered.
  const std::string& themeID() const noexcept { return themeID_; }

  bool operator==(const ThemeProvidingError& other) const { return kind_ == other.kind_ && themeID_ == other.themeID_; }

 private:
  ThemeProvidingError(Kind kind, std::string themeID, const std::string& description)
      : std::runtime_error(description), kind_(kind), themeID_(std::move(themeID)) {}

  Kind kind_;
  std::string themeID_;
};

// Ends a theme observation on cancel(); releasing the handle ends it too.
using ThemeProvidingObserverHandle = platform::observation::ObservationHandle;

// The registry of the colour themes the workbench offers: kept in list order, with the user's choice
// remembered. Main actor only; observers are called there, synchronously, from inside the
// operation that caused the event, after the state changed.
//
// Other pieces name three operations differently: selectTheme(id:) is select(), registerTheme(_:)
// is registerTheme() and unregisterTheme(id:) is unregisterTheme() here; selectedThemeFollowsSystem
// is followsSystemAppearance().
class ThemeProviding {
 public:
  using Observer = std::function<void(const ThemeProvidingEvent&)>;

  virtual ~ThemeProviding() = default;

  // All registered records, by ascending sortOrder (ties in no defined order).
  virtual std::vector<KivoTheme> themes() const = 0;
  virtual std::optional<std::string> selectedThemeId() const = 0;
  // The record registered under the selected id, or none.
  virtual std::optional<KivoTheme> selectedTheme() const = 0;
  // Starts an observation that lasts while the caller holds the handle; nothing is sent on
  // subscribing.
  [[nodiscard]] virtual std::shared_ptr<ThemeProvidingObserverHandle> observe(Observer callback) = 0;
  // Whether the selected theme exists and follows the system appearance.
  virtual bool followsSystemAppearance() const;
  // Selects a registered theme and stores the choice. Throws unknownThemeId for an unregistered id.
  virtual void select(const std::string& themeID) = 0;
  // Adds the record, or replaces the one of its id. Never selects.
  virtual void registerTheme(const KivoTheme& theme) = 0;
  // Removes the record of that id; does nothing for an unregistered id.
  virtual void unregisterTheme(const std::string& themeID) = 0;
  // Replaces the whole set. Throws noThemesRegistered for an empty list and duplicateThemeId for
  // an id met twice, before any change.
  virtual void replaceThemes(const std::vector<KivoTheme>& themes) = 0;
};

}  // namespace kivo::provider_theme
