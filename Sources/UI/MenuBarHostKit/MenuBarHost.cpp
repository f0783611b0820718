#include "MenuBarHostKit/MenuBarHost.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kivo::menu_bar_host {

MenuBarHost::MenuBarHost(std::shared_ptr<MenuBarStatusArea> statusArea) : statusArea_(std::move(statusArea)) {}

MenuBarHost::~MenuBarHost() { *self_ = nullptr; }

void MenuBarHost::install(ui_core::AnyView statusView, MenuBarHostConfiguration configuration,
                          ui_core::AnyViewFactory popoverContent) {
  if (statusItem_ || !statusArea_) return;
  auto item = statusArea_->makeItem();
  if (!item) return;
  if (!item->hasButton()) {
    item->remove();
    return;
  }
  configuration_ = std::move(configuration);
  popoverViewFactory_ = std::move(popoverContent);
  const auto& sizing = configuration_.popoverSizing;
  switch (sizing.kind) {
    case MenuBarPopoverSizing::Kind::fixedSize: maximumPopoverHeight_ = sizing.size.height; break;
    case MenuBarPopoverSizing::Kind::fixedWidth: maximumPopoverHeight_ = sizing.maximumHeight; break;
    case MenuBarPopoverSizing::Kind::intrinsic: maximumPopoverHeight_.reset(); break;
  }
  item->setUpButton(std::move(statusView), configuration_.statusViewHeight, configuration_.accessibilityIdentifier,
                    configuration_.accessibilityLabel, [self = self_] {
                      if (auto* host = *self) host->togglePopover();
                    });
  statusItem_ = std::move(item);
}

MenuBarPopoverWindow* MenuBarHost::popover() {
  if (popover_) return popover_.get();
  if (!popoverViewFactory_ || !statusItem_) return nullptr;
  popover_ = statusItem_->makePopover(popoverViewFactory_());
  applySizing();
  return popover_.get();
}

void MenuBarHost::applySizing() {
  if (!popover_) return;
  const auto& sizing = configuration_.popoverSizing;
  switch (sizing.kind) {
    case MenuBarPopoverSizing::Kind::fixedSize: popover_->setContentSize(sizing.size); break;
    case MenuBarPopoverSizing::Kind::fixedWidth:
      popover_->setContentSize(
          {sizing.width, std::min(sizing.maximumHeight, desiredContentHeight_.value_or(sizing.maximumHeight))});
      break;
    case MenuBarPopoverSizing::Kind::intrinsic: return;
  }
  popover_->setNeedsLayout();
}

void MenuBarHost::togglePopover() {
  if (!statusItem_ || !statusItem_->hasButton()) return;
  auto* shown = popover();
  if (!shown) return;
  if (shown->isShown()) {
    shown->close();
    return;
  }
  applySizing();
  shown->show(configuration_.activatesApplication);
}

void MenuBarHost::closePopover() {
  if (popover_) popover_->close();
}

void MenuBarHost::updateContentHeight(double height) {
  if (!maximumPopoverHeight_ || !popover_ || configuration_.popoverSizing.kind != MenuBarPopoverSizing::Kind::fixedWidth) return;
  // A height that is no number would pass through both bounds into the popover's size.
  if (!std::isfinite(height)) return;
  const double clamped = std::min(std::max(height, 1.0), *maximumPopoverHeight_);
  if (desiredContentHeight_ && std::abs(*desiredContentHeight_ - clamped) < 0.5) return;
  desiredContentHeight_ = clamped;
  popover_->setContentSize({configuration_.popoverSizing.width, clamped});
  popover_->setNeedsLayout();
}

void MenuBarHost::uninstall() {
  if (auto popover = std::move(popover_)) popover->close();
  popoverViewFactory_ = nullptr;
  desiredContentHeight_.reset();
  if (auto item = std::move(statusItem_)) item->remove();
}

}  // namespace kivo::menu_bar_host
