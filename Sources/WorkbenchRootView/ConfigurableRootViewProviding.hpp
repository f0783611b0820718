#pragma once

#include "KivoUICore/BoundView.hpp"
#include "ProviderRootView/DefaultRootViewProviding.hpp"
#include "WorkbenchRootView/WorkbenchLayoutConfiguration.hpp"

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

struct ConfigurableRootHostTag;
// The host view as the provider hands it out; the view library draws it from the provider's state
// and layout through RootContentComposer.
using ConfigurableRootHostView = ui_core::BoundView<ConfigurableRootViewProviding, ConfigurableRootHostTag>;

}  // namespace kivo::workbench_root_view
