#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "KivoUI/Controls/AppSplitDivider.hpp"
#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Paint.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/WindowViewHosts.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

class SplitViewModel;

// Two panes side by side (horizontal) or one above the other (vertical) with a divider the user
// drags: the split view the panes' split dividers (appSplitDivider) find and drive. One pane,
// `sizedPane`, has the length bounds; the other takes what is left, never less than `otherMinimum`
// (the sized pane gives way first, down to its minimum). The length shown is `length` (the owner's
// value) until a drag or a divider's placement moves it; a finished drag hands the sized pane's new
// length as drawn to `onResize`, and the pane keeps that length until the owner's value changes.
// The divider takes no room: its grip lies over both panes' edges at the boundary as drawn, so it
// is grabbed where it shows whatever limit held it. The split view's own divider is a soft shadow
// (with `restingShadow`), hidden once a pane's split divider dresses the edge. Main actor.
struct SplitView {
  enum class SizedPane { first, second };

  ui_core::Axis axis = ui_core::Axis::horizontal;
  ui_core::AnyView first;
  ui_core::AnyView second;
  SizedPane sizedPane = SizedPane::first;
  double minimum = 0;
  double length = 0;
  double maximum = ui_core::infinity;
  double otherMinimum = 0;
  bool restingShadow = false;
  std::function<void(double)> onResize;

  // The width of the divider's grip, centred on the boundary.
  static constexpr double gripThickness = 6;
  // What the split view's marker node is called for the back end.
  static constexpr const char* kindName = "kivo.split-view";

  // `wanted` within the sized pane's bounds: a max below the min counts as the min, a length that
  // is not finite as the min, a negative min as 0.
  static double fittedLength(double wanted, double minimum, double maximum);

  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// What a window offers the split views inside it: its pointer and cursor.
using SplitViewWindow = ui_core::WindowPointer;

// A split view of a graph as its dividers' coordinators see it: panes and bounds from the laid-out
// nodes (in the window's coordinates), the divider placed through the split view's state, hits
// from the graph, tracking areas fed by the window's pointer. Main actor.
class GraphSplitView final : public SplitViewHost {
 public:
  GraphSplitView(ui_core::ViewGraph& graph, ui_core::NodeID marker, std::shared_ptr<SplitViewModel> model, SplitViewWindow& window);

  bool isVertical() const override;
  std::size_t paneCount() const override;
  ui_core::Rect paneFrame(std::size_t index) const override;
  ui_core::Rect bounds() const override;
  double dividerThickness() const override { return 0; }
  void setPosition(double position, std::size_t divider) override;
  Hit hitTest(ui_core::Point point) const override;
  void hideNonPaneSubviews() override;
  std::uint64_t addTrackingArea(ui_core::Rect rect, std::weak_ptr<SplitViewTrackingOwner> owner) override;
  void removeTrackingArea(std::uint64_t token) override;
  void setCursor(ui_core::Cursor cursor) override { window_.setCursor(cursor); }
  std::optional<ui_core::Point> mouseLocation() const override { return window_.mouseLocation(); }
  std::shared_ptr<void> observeResize(std::function<void()> handler) override;

  // The pointer moved to `location` (none: it left the window): the tracking areas report.
  void pointerMoved(std::optional<ui_core::Point> location);
  // The node holding the two panes, none before the graph built it.
  const ui_core::Node* stack() const;

 private:
  // Where the first pane ends along the axis.
  double boundary() const;
  struct Area {
    ui_core::Rect rect;
    double boundary = 0;  // where the divider was when the area was made
    std::weak_ptr<SplitViewTrackingOwner> owner;
    bool inside = false;
  };
  ui_core::ViewGraph& graph_;
  ui_core::NodeID marker_;
  std::shared_ptr<SplitViewModel> model_;
  SplitViewWindow& window_;
  std::map<std::uint64_t, Area> areas_;
  std::uint64_t nextArea_ = 1;
};

// The host of a window's split views and split dividers: it keeps a GraphSplitView for every split
// view in the graph, makes each divider's coordinator in surroundings that find the split views
// around it (an ancestor query over the nodes), and hands every other hosted view to `next`.
// Linking the split views in installs it as every back end window's host of the library's views
// (ui_core::installWindowViewHostFactory). Main actor.
class SplitDividerViewHost final : public ui_core::WindowViewHost {
 public:
  SplitDividerViewHost(ui_core::ViewGraph& graph, SplitViewWindow& window);
  ~SplitDividerViewHost() override;

  void setNext(ui_core::NativeViewHost* next) override { next_ = next; }
  ui_core::NativeViewHost* next() const override { return next_; }

  void make(ui_core::NodeID node, const ui_core::NativeViewDescription& description, const std::shared_ptr<void>& coordinator) override;
  void update(ui_core::NodeID node, const ui_core::NativeViewDescription& description, const std::shared_ptr<void>& coordinator) override;
  void dismantle(ui_core::NodeID node, const ui_core::NativeViewDescription& description, const std::shared_ptr<void>& coordinator) override;

  // The window's pointer moved (none: it left); the split views' tracking areas report.
  void pointerMoved(std::optional<ui_core::Point> location) override;
  // The split views made so far, in no particular order.
  std::vector<std::shared_ptr<GraphSplitView>> splitViews() const;

 private:
  class Surroundings;
  ui_core::ViewGraph& graph_;
  SplitViewWindow& window_;
  ui_core::NativeViewHost* next_ = nullptr;
  std::shared_ptr<std::map<ui_core::NodeID, std::shared_ptr<GraphSplitView>>> splitViews_;
};

}  // namespace kivo::kivo_ui
