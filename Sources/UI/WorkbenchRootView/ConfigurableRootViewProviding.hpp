#pragma once

#include <memory>

#include "KivoUICore/AnyView.hpp"
#include "ProviderRootView/DefaultRootViewProviding.hpp"
#include "WorkbenchRootView/WorkbenchLayoutConfiguration.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::workbench_root_view {

// The small configurable root layout: the in-memory root layout whose content view is the
// configurable root host (the toolbar region over the composed content, on an optional chrome
// background). Main actor only.
class ConfigurableRootViewProviding : public provider_root_view::DefaultRootViewProviding {
 public:
  explicit ConfigurableRootViewProviding(RootViewLayoutConfiguration layout) : layout_(std::move(layout)) {}

  const RootViewLayoutConfiguration& layout() const { return layout_; }

  // The configurable root host bound to this provider (it reads the layout from it).
  AnyView makeComposedContentView() override;

 private:
  const RootViewLayoutConfiguration layout_;
};

// The host view as the provider hands it out: the toolbar region (with the layout's toolbar, a
// registered view and its region shown) and a divider over the composed content, filling the
// window, on the chrome background when the layout asks for it. Observes the provider.
struct ConfigurableRootHostView {
  std::shared_ptr<ConfigurableRootViewProviding> provider;
  bool operator==(const ConfigurableRootHostView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::workbench_root_view
