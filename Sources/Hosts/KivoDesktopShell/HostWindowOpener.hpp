#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_desktop {

// The one object through which every part of the shell asks for a window by its scene id. The
// action that really opens windows is handed over by the windows' views (see
// HostWindowOpenerCapture); requests made before that are satisfied from an existing window with
// that exact identifier, or wait and go to the action once it is installed. Main actor only.
class HostWindowOpener {
 public:
  using Callback = std::function<void(const std::string& id)>;

  static HostWindowOpener& shared();

  // Called first for every request, at the time of the request (the delegate ends the launch
  // suppression of that window with it).
  Callback onExplicitOpen;

  void openWindow(const std::string& id);
  // Replaces the open action, then passes every waiting id to it in the order they were asked for
  // (without calling onExplicitOpen again).
  void installOpenAction(Callback open);

  const std::vector<std::string>& pendingIDs() const { return pendingIDs_; }
  bool hasOpenAction() const { return static_cast<bool>(open_); }
  // Back to its first state (tests).
  void reset();

 private:
  Callback open_;
  std::vector<std::string> pendingIDs_;
};

// The environment's open-window action: what the host that shows a view offers to open windows
// by scene id. Compared by identity.
struct HostOpenWindowAction {
  std::shared_ptr<const HostWindowOpener::Callback> action;
  friend bool operator==(const HostOpenWindowAction& a, const HostOpenWindowAction& b) { return a.action == b.action; }
};
struct HostOpenWindowActionKey {
  using Value = HostOpenWindowAction;
  static Value defaultValue() { return {}; }
};

// Each time the view comes on screen, hands the environment's open-window action (when there is
// one) to the shared opener.
struct HostWindowOpenerCapture {
  ui_core::AnyView content;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};
inline ui_core::AnyView captureWindowOpener(ui_core::AnyView view) {
  return ui_core::AnyView(HostWindowOpenerCapture{std::move(view)});
}

}  // namespace kivo::kivo_desktop
