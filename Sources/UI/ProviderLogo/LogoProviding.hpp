#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "Platform/Observation/ObservationHandle.hpp"

namespace kivo::provider_logo {

// Where a logo is drawn.
enum class LogoScene { appIcon, general, about, statusBar, statusBarHighlighted };

inline constexpr std::array<LogoScene, 5> allLogoScenes{LogoScene::appIcon, LogoScene::general, LogoScene::about,
                                                        LogoScene::statusBar, LogoScene::statusBarHighlighted};

// The raw value is the case name; reading matches it exactly (case-sensitive) or gives none.
std::string_view toString(LogoScene scene) noexcept;
std::optional<LogoScene> logoSceneFromString(std::string_view text) noexcept;

// One logo contribution, identified by `id`.
struct LogoItem {
  using ViewBuilder = std::function<ui_core::AnyView(LogoScene)>;

  std::string id;
  // Sort key; smaller comes first.
  std::int64_t order = 0;
  // Builds the logo for a scene; main actor.
  ViewBuilder makeView;
  // Builds an optional overlay drawn over the logo.
  ViewBuilder makeOverlay = nullptr;
};

// What logo-registry observers are told: the highlight flag took `highlighted`, or the items
// changed.
struct LogoProvidingEvent {
  enum class Kind { highlightChanged, itemsChanged };

  static LogoProvidingEvent highlightChanged(bool highlighted) { return {Kind::highlightChanged, highlighted}; }
  static LogoProvidingEvent itemsChanged() { return {Kind::itemsChanged, false}; }

  Kind kind;
  bool highlighted;  // highlightChanged only

  bool operator==(const LogoProvidingEvent&) const = default;
};

// Ends an observation on cancel(). Releasing the handle does not: the callback stays until
// cancel() or until the registry goes away.
using LogoObserverHandle = platform::observation::ObservationHandle;

// A handle whose cancel() does nothing, for registries that set up no observation.
std::shared_ptr<LogoObserverHandle> makeNoopLogoObserverHandle();

// The registry of the application's logo artwork, with one shared flag that asks views to draw the
// logo highlighted. Main actor only: observers are called there, synchronously, from inside the
// operation that caused the event.
class LogoProviding {
 public:
  using Observer = std::function<void(const LogoProvidingEvent&)>;

  virtual ~LogoProviding() = default;

  virtual bool isLogoHighlighted() const = 0;
  [[nodiscard]] virtual std::shared_ptr<LogoObserverHandle> observe(Observer callback) = 0;
  virtual void setLogoHighlighted(bool highlighted) = 0;
  // All records by ascending order.
  virtual std::vector<LogoItem> allLogoItems() const = 0;
  // Adds the record, or replaces the one of its id.
  virtual void registerItem(LogoItem item) = 0;
  virtual void unregisterItem(const std::string& id) = 0;
  virtual void removeAll() = 0;

  // The record of the greatest order, the first of several in allLogoItems(); none when empty.
  std::optional<LogoItem> highestOrderLogoItem() const;
};

}  // namespace kivo::provider_logo
