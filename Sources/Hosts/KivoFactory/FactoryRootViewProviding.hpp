#pragma once

#include <memory>

#include "KivoFactory/RootViewLayoutConfiguration.hpp"
#include "KivoUICore/AnyView.hpp"
#include "WorkbenchRootView/ConfigurableRootViewProviding.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_factory {

// The host factory's own root-view service, which the assembler registers when the manifest makes
// none: the configurable root layout's region bookkeeping and layout, handing out a compact root
// view (FactoryRootHostView) of the toolbar, the activity bar and the content. The sidebar, rail,
// content header and footer, status bar and trailing pane stay registered but are not drawn.
// Main actor only.
class FactoryRootViewProviding final : public workbench_root_view::ConfigurableRootViewProviding {
 public:
  explicit FactoryRootViewProviding(RootViewLayoutConfiguration layout)
      : ConfigurableRootViewProviding(std::move(layout)) {}

  // A new FactoryRootHostView on this provider at each call.
  ui_core::AnyView makeComposedContentView() override;
};

// One column filling what it is offered: the toolbar row (with the layout's toolbar, the region
// shown and a view registered) and a divider under it, then a row of the activity bar (when its
// region is shown and it has a view), a one-point line of the theme's divider colour over its
// trailing edge, and the composed content (its empty state with the layout's title and
// "sparkles", its overlays) taking the rest. Follows the provider and the theme.
struct FactoryRootHostView {
  std::shared_ptr<FactoryRootViewProviding> provider;
  bool operator==(const FactoryRootHostView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_factory
