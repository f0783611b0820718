/*
 * Lets split dividers work inside a ViewWindow: a small adapter answers their questions about
 * button, pointer and cursor, and pointerMoved() feeds them. Both are built on references, so the
 * ViewWindow has to outlive this object.
 */
#include "KivoUIQt/SplitViews.hpp"

#include <QGuiApplication>

#include "KivoUI/Controls/SplitView.hpp"
#include "KivoUIQt/ViewWindow.hpp"

namespace kivo::ui_qt {

class SplitViews::Window final : public kivo_ui::SplitViewWindow {
 public:
  explicit Window(ViewWindow& window) : window_(window) {}
  bool isPrimaryButtonDown() const override {
    return window_.isPointerPressed() || (QGuiApplication::mouseButtons() & Qt::LeftButton);
  }
  std::optional<ui_core::Point> mouseLocation() const override { return location; }
  void setCursor(ui_core::Cursor cursor) override {
    if (cursor == ui_core::Cursor::resizeLeftRight) window_.setCursor(Qt::SplitHCursor);
    else if (cursor == ui_core::Cursor::resizeUpDown) window_.setCursor(Qt::SplitVCursor);
  }
  // Where the window last saw the pointer.
  std::optional<ui_core::Point> location;

 private:
  ViewWindow& window_;
};

// window_ has to be the earlier member: the divider host is made with a reference to it and must
// be destroyed first.
SplitViews::SplitViews(ViewWindow& window)
    : window_(std::make_unique<Window>(window)), dividers_(std::make_unique<kivo_ui::SplitDividerViewHost>(window.graph(), *window_)) {}

SplitViews::~SplitViews() = default;

ui_core::NativeViewHost& SplitViews::host() { return *dividers_; }
void SplitViews::setNext(ui_core::NativeViewHost* next) { dividers_->setNext(next); }
ui_core::NativeViewHost* SplitViews::next() const { return dividers_->next(); }

void SplitViews::pointerMoved(std::optional<ui_core::Point> location) {
  // Stored before the host is told, so mouseLocation() already gives the new place if asked during
  // the call.
  window_->location = location;
  dividers_->pointerMoved(location);
}

}  // namespace kivo::ui_qt
