#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "Platform/Observation/ObserverMap.hpp"
#include "ProviderChatSection/ChatSectionProviding.hpp"
#include "ProviderRootView/RootViewPane.hpp"

namespace kivo::plugin_root_view {

// What the trailing pane's own observers receive.
namespace trailing_pane_event {
struct VisibilityChanged {
  bool isVisible = false;
};
struct WidthChanged {
  provider_chat_section::ChatSectionWidth width;
};
}  // namespace trailing_pane_event
using RootTrailingPaneEvent = std::variant<trailing_pane_event::VisibilityChanged, trailing_pane_event::WidthChanged>;

using RootTrailingPaneObserverHandle = platform::observation::ObservationHandle;

// The root layout's trailing pane for the chat column: its visibility and width follow the chat
// section service, and the divider's resize requests go to a handler the host gives (the chat
// section then reports the new width back). Its observers stay until their handle's cancel().
// Main actor only.
class RootTrailingPane final : public provider_root_view::RootViewPane,
                               public std::enable_shared_from_this<RootTrailingPane> {
 public:
  // With a width, the three width arguments are ignored; without, the width is built from them
  // (normalised). The base pane starts with that width's bounds. No observation is started.
  RootTrailingPane(std::string id, std::optional<provider_chat_section::ChatSectionWidth> width, bool isVisible,
                   ui_core::AnyView content, double minWidth, double idealWidth, double maxWidth);

  const provider_chat_section::ChatSectionWidth& width() const { return width_; }
  // A different width is published, mirrored into the base widths (min, ideal, max) and sent as
  // widthChanged; an equal one changes nothing.
  void setWidth(const provider_chat_section::ChatSectionWidth& width);

  // Takes the chat section's visibility now and follows its visibility events.
  void bindVisibility(const std::shared_ptr<provider_chat_section::ChatSectionProviding>& chatSection);
  // Takes the chat section's width now and follows its width events; resize() requests go to
  // `resizeHandler`.
  void bindWidth(const std::shared_ptr<provider_chat_section::ChatSectionProviding>& chatSection,
                 std::function<void(double)> resizeHandler);

  [[nodiscard]] std::shared_ptr<RootTrailingPaneObserverHandle> observe(
      std::function<void(const RootTrailingPaneEvent&)> callback);

  // Hands the requested width to the resize handler, if any; the widths do not change here.
  void resize(double width) override;

 protected:
  void visibilityDidChange(bool visible) override;

 private:
  RootTrailingPane(std::string id, provider_chat_section::ChatSectionWidth width, bool isVisible,
                   ui_core::AnyView content);

  provider_chat_section::ChatSectionWidth width_;
  std::shared_ptr<provider_chat_section::ChatSectionProvidingObserverHandle> visibilityObserver_;
  std::shared_ptr<provider_chat_section::ChatSectionProvidingObserverHandle> widthObserver_;
  std::function<void(double)> widthResizeHandler_;
  platform::observation::ObserverMap<RootTrailingPaneEvent> observers_;
};

}  // namespace kivo::plugin_root_view
