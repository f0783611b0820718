#pragma once

#include <memory>
#include <optional>

#include "KivoUICore/Geometry.hpp"

namespace kivo::ui_core {
class NativeViewHost;
class WindowViewHost;
}  // namespace kivo::ui_core

namespace kivo::ui_qt {

class ViewWindow;

// The hosts of the native views a library above the core brings into a window (the view library's
// split views and their dividers), made by the factory it installs in the core: the window's
// pointer feeds them, the resize cursors are Qt's split cursors, the primary button is down while
// the window holds a press (or Qt reports the button down). Every other hosted view goes to the
// host the window's owner installs. Main actor.
class WindowViewHosts {
 public:
  explicit WindowViewHosts(ViewWindow& window);
  ~WindowViewHosts();

  // The graph's native view host: the library's, else one that hands everything to `next`.
  ui_core::NativeViewHost& host();
  void setNext(ui_core::NativeViewHost* next);
  ui_core::NativeViewHost* next() const;
  // The pointer is at `location` in the window (none: it left the window).
  void pointerMoved(std::optional<ui_core::Point> location);

 private:
  class Pointer;
  class PassingOn;
  std::unique_ptr<Pointer> pointer_;
  std::unique_ptr<ui_core::WindowViewHost> host_;
};

}  // namespace kivo::ui_qt
