#pragma once

#include <memory>
#include <optional>
#include <string>

#include "KivoUICore/ObservableObject.hpp"

namespace kivo::platform::async {
class TimerToken;
}

namespace kivo::kivo_ui {

// Which hover container shows its detail popover, so that at most one detail is visible across the
// application, and the delayed hide that gives the pointer time to travel from an element into its
// popover. Containers name themselves by an id their creator chooses; ids compare as whole texts.
// Entering an element or popover (`setHover(id, true)`) shows its detail at once and cancels a
// pending hide; leaving the one that is visible schedules a hide 0.3 s later on the main actor. A
// later exit replaces the stored hide without cancelling it, so both run at their own times; a hide
// that finds another id visible does nothing, and it holds the coordinator weakly. Views observe it
// (each change of `visibleID` is announced). Main actor only.
class HoverCoordinator final : public ui_core::ObservableObject, public std::enable_shared_from_this<HoverCoordinator> {
 public:
  static constexpr double hideDelaySeconds = 0.3;

  // The one coordinator every container uses, made on first use and kept for the process.
  static const std::shared_ptr<HoverCoordinator>& shared();
  // A coordinator of its own, for tests.
  static std::shared_ptr<HoverCoordinator> make();

  const std::optional<std::string>& visibleID() const noexcept { return visibleID_; }

  void setHover(const std::string& id, bool isHovering);
  // Cancels any pending hide and makes `id` visible.
  void show(const std::string& id);
  // Clears `id` when it is the visible one; a pending hide stays scheduled.
  void hide(const std::string& id);
  // Cancels any pending hide and clears whatever is visible.
  void hideAll();

  HoverCoordinator(const HoverCoordinator&) = delete;
  HoverCoordinator& operator=(const HoverCoordinator&) = delete;

 private:
  HoverCoordinator() = default;
  void cancelPendingHide();
  void setVisible(std::optional<std::string> id);

  std::optional<std::string> visibleID_;
  std::shared_ptr<platform::async::TimerToken> hideWorkItem_;
};

}  // namespace kivo::kivo_ui
