/*
 * Keeps a trailing pane's visibility and width in step with a chat section and passes changes on
 * to the pane's own observers. The two bindings hold separate subscriptions, which feed setVisible
 * and setWidth. A resize goes the other way, to the handler given to bindWidth, and leaves the
 * pane's own width to a later setWidth.
 */
#include "PluginRootView/RootTrailingPane.hpp"

#include <utility>

namespace kivo::plugin_root_view {

namespace chat = provider_chat_section;

namespace {

// A given width wins, and the three separate numbers are then ignored.
chat::ChatSectionWidth initialWidth(const std::optional<chat::ChatSectionWidth>& width, double minWidth,
                                    double idealWidth, double maxWidth) {
  return width ? *width : chat::ChatSectionWidth(minWidth, idealWidth, maxWidth);
}

}  // namespace

RootTrailingPane::RootTrailingPane(std::string id, std::optional<chat::ChatSectionWidth> width, bool isVisible,
                                   ui_core::AnyView content, double minWidth, double idealWidth, double maxWidth)
    : RootTrailingPane(std::move(id), initialWidth(width, minWidth, idealWidth, maxWidth), isVisible,
                       std::move(content)) {}

RootTrailingPane::RootTrailingPane(std::string id, chat::ChatSectionWidth width, bool isVisible,
                                   ui_core::AnyView content)
    : RootViewPane(std::move(id), isVisible, std::move(content), width.minWidth(), width.idealWidth(),
                   width.maxWidth()),
      width_(width) {}

void RootTrailingPane::setWidth(const chat::ChatSectionWidth& width) {
  // An equal width ends here, so observers are not told of a change that is none.
  if (width == width_) return;
  publish(width_, width);
  setWidths(width.minWidth(), width.idealWidth(), width.maxWidth());
  // Told last, when the base pane has already been given the new limits.
  observers_.notify(trailing_pane_event::WidthChanged{width});
}

// Binding again replaces the earlier subscription. The current value is taken over directly, since
// the callback handles changes alone. The pane must be owned by a shared_ptr, or the weak pointer
// stays empty and events have no effect.
void RootTrailingPane::bindVisibility(const std::shared_ptr<chat::ChatSectionProviding>& chatSection) {
  if (visibilityObserver_) visibilityObserver_->cancel();
  setVisible(chatSection->isVisible());
  std::weak_ptr<RootTrailingPane> weak = weak_from_this();
  visibilityObserver_ = chatSection->observe([weak](const chat::ChatSectionProvidingEvent& event) {
    const auto* change = event.as<chat::ChatSectionProvidingEvent::VisibilityChanged>();
    if (!change) return;
    if (auto self = weak.lock()) self->setVisible(change->isVisible);
  });
}

void RootTrailingPane::bindWidth(const std::shared_ptr<chat::ChatSectionProviding>& chatSection,
                                 std::function<void(double)> resizeHandler) {
  if (widthObserver_) widthObserver_->cancel();
  widthResizeHandler_ = std::move(resizeHandler);
  setWidth(chatSection->chatSectionWidth());
  std::weak_ptr<RootTrailingPane> weak = weak_from_this();
  widthObserver_ = chatSection->observe([weak](const chat::ChatSectionProvidingEvent& event) {
    const auto* change = event.as<chat::ChatSectionProvidingEvent::WidthChanged>();
    if (!change) return;
    if (auto self = weak.lock()) self->setWidth(change->width);
  });
}

std::shared_ptr<RootTrailingPaneObserverHandle> RootTrailingPane::observe(
    std::function<void(const RootTrailingPaneEvent&)> callback) {
  return observers_.add(std::move(callback));
}

// Before bindWidth, or after binding an empty handler, this does nothing.
void RootTrailingPane::resize(double width) {
  if (widthResizeHandler_) widthResizeHandler_(width);
}

void RootTrailingPane::visibilityDidChange(bool visible) {
  observers_.notify(trailing_pane_event::VisibilityChanged{visible});
}

}  // namespace kivo::plugin_root_view
