#include "ProviderRootView/RootViewPane.hpp"

#include <utility>

namespace kivo::provider_root_view {

RootViewPane::RootViewPane(std::string id, bool isVisible, ui_core::AnyView content, double minWidth, double idealWidth,
                           double maxWidth)
    : id_(std::move(id)),
      content_(std::move(content)),
      minWidth_(minWidth),
      idealWidth_(idealWidth),
      maxWidth_(maxWidth),
      visibility_(isVisible) {}

void RootViewPane::setVisible(bool visible) {
  if (visible == visibility_) return;
  visibility_ = visible;
  announceWillChange();
  visibilityDidChange(visible);
}

void RootViewPane::setWidths(double minWidth, double idealWidth, double maxWidth) {
  setMinWidth(minWidth);
  setIdealWidth(idealWidth);
  setMaxWidth(maxWidth);
}

void RootViewPane::resize(double) {}

void RootViewPane::visibilityDidChange(bool) {}

}  // namespace kivo::provider_root_view
