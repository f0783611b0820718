#pragma once

#include <string>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/ObservableObject.hpp"

namespace kivo::provider_root_view {

// The trailing pane beside the main content: one view with width bounds and a visibility that the
// views follow through the pane itself. The widths are kept exactly as given (neither ordered nor
// clamped). A subclass keeps width and visibility in step with its owner through the two hooks.
// Main actor only.
class RootViewPane : public ui_core::ObservableObject {
 public:
  // Stores everything unchanged; no announcement, no hook.
  RootViewPane(std::string id, bool isVisible, ui_core::AnyView content, double minWidth, double idealWidth,
               double maxWidth);

  const std::string& id() const { return id_; }
  const ui_core::AnyView& content() const { return content_; }

  virtual double minWidth() const { return minWidth_; }
  virtual double idealWidth() const { return idealWidth_; }
  virtual double maxWidth() const { return maxWidth_; }
  // Each write announces, then stores.
  virtual void setMinWidth(double width) { publish(minWidth_, width); }
  virtual void setIdealWidth(double width) { publish(idealWidth_, width); }
  virtual void setMaxWidth(double width) { publish(maxWidth_, width); }

  virtual bool isVisible() const { return visibility_; }
  // A different value is stored, announced (after the store) and handed to visibilityDidChange().
  virtual void setVisible(bool visible);

  // Sets the three widths in turn (three announcements), without validation.
  virtual void setWidths(double minWidth, double idealWidth, double maxWidth);
  // A request to change the pane's width (the divider was dragged). The base ignores it; a subclass
  // forwards it to whoever owns the width. (The trailing chat column calls this its width request:
  // it is this one hook.)
  virtual void resize(double width);

 protected:
  // Called by setVisible() after a change; the base does nothing.
  virtual void visibilityDidChange(bool visible);

 private:
  std::string id_;
  ui_core::AnyView content_;
  double minWidth_;
  double idealWidth_;
  double maxWidth_;
  bool visibility_;
};

}  // namespace kivo::provider_root_view
