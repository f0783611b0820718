#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "KivoUICore/Geometry.hpp"
#include "KivoUICore/Interaction.hpp"
#include "KivoUICore/ViewGraph.hpp"

namespace kivo::ui_core {

// What a back end's window offers the hosts of native views that a library above the core brings
// (the view library's split views): the pointer and the cursor. Main actor.
class WindowPointer {
 public:
  virtual ~WindowPointer() = default;
  virtual bool isPrimaryButtonDown() const = 0;
  // The pointer in the window's coordinates, none when it is elsewhere.
  virtual std::optional<Point> mouseLocation() const = 0;
  virtual void setCursor(Cursor cursor) = 0;
};

// Such a host in one window: it takes the native views it knows and hands every other to `next`,
// the host the window's owner installs. Main actor.
class WindowViewHost : public NativeViewHost {
 public:
  virtual void setNext(NativeViewHost* next) = 0;
  virtual NativeViewHost* next() const = 0;
  // The window's pointer moved (none: it left the window).
  virtual void pointerMoved(std::optional<Point> location) = 0;
};

// Makes the host of one window; a back end asks it for every window it opens. The library that
// brings the views installs it (the view library does when its split views are linked in); without
// it a window hosts its owner's views only.
using WindowViewHostFactory = std::function<std::unique_ptr<WindowViewHost>(ViewGraph& graph, WindowPointer& pointer)>;
void installWindowViewHostFactory(WindowViewHostFactory factory);
// The installed factory; empty when none is.
const WindowViewHostFactory& windowViewHostFactory();

}  // namespace kivo::ui_core
