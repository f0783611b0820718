#include "KivoUIQt/WindowViewHosts.hpp"

#include <QGuiApplication>

#include "KivoUICore/WindowViewHosts.hpp"
#include "KivoUIQt/ViewWindow.hpp"

namespace kivo::ui_qt {

class WindowViewHosts::Pointer final : public ui_core::WindowPointer {
 public:
  explicit Pointer(ViewWindow& window) : window_(window) {}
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

// Without a library's hosts: every hosted view goes to the owner's host.
class WindowViewHosts::PassingOn final : public ui_core::WindowViewHost {
 public:
  void make(ui_core::NodeID node, const ui_core::NativeViewDescription& description, const std::shared_ptr<void>& coordinator) override {
    if (next_) next_->make(node, description, coordinator);
  }
  void update(ui_core::NodeID node, const ui_core::NativeViewDescription& description, const std::shared_ptr<void>& coordinator) override {
    if (next_) next_->update(node, description, coordinator);
  }
  void dismantle(ui_core::NodeID node, const ui_core::NativeViewDescription& description,
                 const std::shared_ptr<void>& coordinator) override {
    if (next_) next_->dismantle(node, description, coordinator);
  }
  void setNext(ui_core::NativeViewHost* next) override { next_ = next; }
  ui_core::NativeViewHost* next() const override { return next_; }
  void pointerMoved(std::optional<ui_core::Point>) override {}

 private:
  ui_core::NativeViewHost* next_ = nullptr;
};

WindowViewHosts::WindowViewHosts(ViewWindow& window) : pointer_(std::make_unique<Pointer>(window)) {
  if (const auto& factory = ui_core::windowViewHostFactory()) host_ = factory(window.graph(), *pointer_);
  if (!host_) host_ = std::make_unique<PassingOn>();
}

WindowViewHosts::~WindowViewHosts() = default;

ui_core::NativeViewHost& WindowViewHosts::host() { return *host_; }
void WindowViewHosts::setNext(ui_core::NativeViewHost* next) { host_->setNext(next); }
ui_core::NativeViewHost* WindowViewHosts::next() const { return host_->next(); }

void WindowViewHosts::pointerMoved(std::optional<ui_core::Point> location) {
  pointer_->location = location;
  host_->pointerMoved(location);
}

}  // namespace kivo::ui_qt
