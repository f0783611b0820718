/*
 * Hands out a host view that shares ownership of this provider, which must itself be held by a
 * shared_ptr.
 */
#include "WorkbenchRootView/ConfigurableRootViewProviding.hpp"

namespace kivo::workbench_root_view {

ui_core::AnyView ConfigurableRootViewProviding::makeComposedContentView() {
  return ui_core::AnyView(
      ConfigurableRootHostView{std::static_pointer_cast<ConfigurableRootViewProviding>(shared_from_this())});
}

}  // namespace kivo::workbench_root_view
