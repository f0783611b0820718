#pragma once

#include <memory>
#include <optional>

#include "KivoUICore/Geometry.hpp"

namespace kivo::ui_core {
class NativeViewHost;
}
namespace kivo::kivo_ui {
class SplitDividerViewHost;
}

namespace kivo::ui_qt {

class ViewWindow;

// The split views of a window and their dividers' coordinators: the window's pointer feeds their
// tracking areas, the resize cursor is Qt's split cursor, the primary button is down while the
// window holds a press (or Qt reports the button down). Every other hosted view goes to the host
// the window's owner installs. Main actor.
class SplitViews {
 public:
  explicit SplitViews(ViewWindow& window);
  ~SplitViews();

  ui_core::NativeViewHost& host();
  void setNext(ui_core::NativeViewHost* next);
  ui_core::NativeViewHost* next() const;
  // The pointer is at `location` in the window (none: it left the window).
  void pointerMoved(std::optional<ui_core::Point> location);
  kivo_ui::SplitDividerViewHost& dividers() { return *dividers_; }

 private:
  class Window;
  std::unique_ptr<Window> window_;
  std::unique_ptr<kivo_ui::SplitDividerViewHost> dividers_;
};

}  // namespace kivo::ui_qt
