/*
 * Sends a request for a window to the installed open action, failing that to an existing window
 * with that id, and failing that into a queue that the next installed action empties. A captured
 * view supplies the action from its environment on appearing, replacing the one before.
 */
#include "KivoDesktopShell/HostWindowOpener.hpp"

#include <algorithm>
#include <utility>

#include "KivoDesktopShell/HostWindowSystem.hpp"
#include "KivoUICore/ViewContext.hpp"

namespace kivo::kivo_desktop {

HostWindowOpener& HostWindowOpener::shared() {
  static HostWindowOpener opener;
  return opener;
}

void HostWindowOpener::openWindow(const std::string& id) {
  if (onExplicitOpen) onExplicitOpen(id);
  if (open_) {
    open_(id);
    return;
  }
  if (const auto application = HostApplication::installed()) {
    for (const auto& window : application->windows())
      if (window && HostWindowMatch::exactIdentifier(*window, id)) {
        bringWindowToFront(*application, *window);
        return;
      }
  }
  // An id already waiting is not queued twice: requests for a, b and a again open a, then b.
  if (std::find(pendingIDs_.begin(), pendingIDs_.end(), id) == pendingIDs_.end()) pendingIDs_.push_back(id);
}

void HostWindowOpener::installOpenAction(Callback open) {
  open_ = std::move(open);
  // The action may ask for more windows: take the queue first.
  const auto queued = std::exchange(pendingIDs_, {});
  // The action is tested on each pass because a callback may call reset() during the loop.
  for (const auto& id : queued)
    if (open_) open_(id);
}

void HostWindowOpener::reset() {
  onExplicitOpen = nullptr;
  open_ = nullptr;
  pendingIDs_.clear();
}

ui_core::AnyView HostWindowOpenerCapture::body(ui_core::ViewContext& context) const {
  const auto action = context.environment().get<HostOpenWindowActionKey>().action;
  if (!action) return content;
  return content.onAppear([action] {
    HostWindowOpener::shared().installOpenAction([action](const std::string& id) { (*action)(id); });
  });
}

}  // namespace kivo::kivo_desktop
