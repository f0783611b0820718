#include "KivoUI/Glass/HoverCoordinator.hpp"

#include <chrono>

#include "Platform/Async/MainActor.hpp"

namespace kivo::kivo_ui {

const std::shared_ptr<HoverCoordinator>& HoverCoordinator::shared() {
  static const std::shared_ptr<HoverCoordinator> coordinator = make();
  return coordinator;
}

std::shared_ptr<HoverCoordinator> HoverCoordinator::make() { return std::shared_ptr<HoverCoordinator>(new HoverCoordinator()); }

void HoverCoordinator::cancelPendingHide() {
  if (hideWorkItem_) hideWorkItem_->cancel();
  hideWorkItem_.reset();
}

void HoverCoordinator::setVisible(std::optional<std::string> id) {
  if (visibleID_ == id) return;  // nothing changes, so observers do not redraw
  publish(visibleID_, std::move(id));
}

void HoverCoordinator::setHover(const std::string& id, bool isHovering) {
  platform::async::assertMainActor("HoverCoordinator::setHover");
  if (isHovering) {
    cancelPendingHide();
    setVisible(id);
    return;
  }
  if (visibleID_ != id) return;
  const std::weak_ptr<HoverCoordinator> weak = weak_from_this();
  // The one stored before is replaced, not cancelled: it still runs at its own time.
  hideWorkItem_ = platform::async::MainActor::executor()->postAfter(
      std::chrono::duration_cast<platform::async::Duration>(std::chrono::duration<double>(hideDelaySeconds)), [weak, id] {
        if (const auto self = weak.lock(); self && self->visibleID_ == id) self->setVisible(std::nullopt);
      });
}

void HoverCoordinator::show(const std::string& id) {
  cancelPendingHide();
  setVisible(id);
}

void HoverCoordinator::hide(const std::string& id) {
  if (visibleID_ == id) setVisible(std::nullopt);
}

void HoverCoordinator::hideAll() {
  cancelPendingHide();
  setVisible(std::nullopt);
}

}  // namespace kivo::kivo_ui
