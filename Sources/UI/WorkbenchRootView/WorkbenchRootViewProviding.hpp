#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Platform/Log/Logger.hpp"
#include "ProviderActivityBar/ActivityBarProviding.hpp"
#include "ProviderRootView/DefaultRootViewProviding.hpp"
#include "WorkbenchRootView/WorkbenchLayoutConfiguration.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::workbench_root_view {

// The root layout of the desktop workbench. Beyond the in-memory root layout it carries the
// workbench's layout settings, binds the activity-bar and rail services, keeps the rail region's
// visibility, width and "has content" state in step with the rail, and skips region updates that
// would not change what is shown: region views are opaque, so two count as the same when both are
// present or both absent (a shown view is replaced by setting none first). Main actor only.
class WorkbenchRootViewProviding : public provider_root_view::DefaultRootViewProviding {
 public:
  using ActivityBarPointer = std::shared_ptr<provider_activity_bar::ActivityBarProviding>;

  WorkbenchRootViewProviding(WorkbenchLayoutConfiguration layout, std::string loggerSubsystem);

  const WorkbenchLayoutConfiguration& layout() const { return layout_; }
  const ActivityBarPointer& activityBarProvider() const { return activityBarProvider_; }
  // Whether the bound rail has visible tabs or sections; true until a rail is bound.
  bool hasRailContent() const { return hasRailContent_; }
  const platform::log::Logger& logger() const { return logger_; }

  // Binds the activity bar (or none) and shows its view through setActivityBarView(): binding a
  // second bar while a view is shown keeps the first bar's view; none removes it.
  virtual void setActivityBarProvider(ActivityBarPointer provider);
  // Recomputes hasRailContent from the bound rail (false once it is gone).
  virtual void refreshRailContentState();
  // Whether the main area has something to show: a content header, a content view, a footer view
  // not marked hidden, or a visible trailing pane (the header and content hidden flags do not count).
  virtual bool hasMainContent() const;

  void setToolbarView(AnyView view) override;
  void setActivityBarView(AnyView view) override;
  // Brings a re-added rail view back with the visibility it last had; removing one hides the rail
  // without an event.
  void setRailView(AnyView view) override;
  void setRailViewVisible(bool visible) override;
  // Follows the rail's content and visibility.
  void bindRailVisibility(const RailPointer& rail) override;
  // Takes the rail's width now without an event; later width events apply one main-actor turn
  // after the rail sent them, each followed by railWidthChanged.
  void bindRailWidth(const RailPointer& rail, std::function<void(double)> onResize) override;
  void setContentHeaderView(AnyView view) override;
  void setContentView(AnyView view) override;
  void setContentFooterView(AnyView view) override;
  // Nothing when the same pane object (or none again) is set.
  void setTrailingPane(std::shared_ptr<provider_root_view::RootViewPane> pane) override;
  // The workbench overlay host bound to this provider.
  AnyView makeComposedContentView() override;

 private:
  // This provider, held weakly by the rail callbacks (empty when it is not owned by a shared_ptr).
  std::weak_ptr<WorkbenchRootViewProviding> weakSelf();
  static bool isSameView(const AnyView& a, const AnyView& b) { return static_cast<bool>(a) == static_cast<bool>(b); }

  const WorkbenchLayoutConfiguration layout_;
  ActivityBarPointer activityBarProvider_;
  bool hasRailContent_ = true;
  platform::log::Logger logger_;
  bool lastRailViewVisibility_ = true;
  std::weak_ptr<provider_rail_view::RailViewProviding> boundRailProvider_;
};

// The workbench overlay host as makeComposedContentView() hands it out: bound to its provider, its
// observation state fresh (revision 0, no observation yet).
struct WorkbenchOverlayHostView {
  std::shared_ptr<WorkbenchRootViewProviding> provider;
  std::uint64_t revision = 0;
  bool operator==(const WorkbenchOverlayHostView&) const = default;
  // The root host wrapped in the overlays in their order (the first innermost), identified by a
  // revision that each overlaysChanged raises while the view is on screen.
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::workbench_root_view
