#pragma once

#include <functional>
#include <memory>

#include "KivoUICore/AnyView.hpp"
#include "ProviderRootView/ContentFooterHeight.hpp"
#include "ProviderRootView/RootViewPane.hpp"
#include "WorkbenchRootView/WorkbenchLayoutConfiguration.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::workbench_root_view {

class WorkbenchRootViewProviding;

// The workbench window's frame: the toolbar region over a row of the activity bar and the split
// view, on the theme's background, identified "root.main". Observes the provider; a toolbar or
// activity-bar view coming or going builds it afresh.
struct WorkbenchRootHostView {
  std::shared_ptr<WorkbenchRootViewProviding> provider;
  bool operator==(const WorkbenchRootHostView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// Right of the activity bar: the rail with its divider beside the main area, the main area alone,
// or the welcome view (or nothing) when nothing is there to show.
struct WorkbenchSplitView {
  std::shared_ptr<WorkbenchRootViewProviding> provider;
  WorkbenchLayoutConfiguration layout;
  bool operator==(const WorkbenchSplitView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The main area from a snapshot of the provider's regions: header, content (or its placeholder)
// and footer with its draggable height, and beside them the trailing pane with its draggable
// width. Re-evaluates when the pane announces a change.
struct WorkbenchMainContentView {
  ui_core::AnyView contentHeaderView;
  bool isContentHeaderViewHidden = false;
  ui_core::AnyView contentView;
  ui_core::AnyView contentFooterView;
  bool isContentFooterViewHidden = false;
  provider_root_view::ContentFooterHeight contentFooterHeight = provider_root_view::ContentFooterHeight::defaultHeight();
  std::function<void(double)> onContentFooterResize;
  bool isContentViewHidden = false;
  std::shared_ptr<provider_root_view::RootViewPane> trailingPane;

  // The main column never gets narrower than this beside a visible trailing pane.
  static constexpr double minimumColumnWidth = 280;

  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The main area when nothing else is there: a glow of the primary colour behind a symbol, the
// layout's welcome title and message (verbatim), identified for tests and screen readers.
struct WorkbenchWelcomeView {
  WorkbenchLayoutConfiguration layout;
  bool operator==(const WorkbenchWelcomeView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The content body's stand-in when no content view is registered: a window symbol over "Content".
struct WorkbenchContentPlaceholderView {
  bool operator==(const WorkbenchContentPlaceholderView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The end radius of the welcome view's glow: 0.8 of the larger side.
double welcomeGlowRadius(double width, double height);

}  // namespace kivo::workbench_root_view
