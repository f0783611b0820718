#pragma once

#include <memory>

#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {

// A view that shows nothing: what a composition starts from when a region has no view (unlike an
// empty AnyView, which means "no view at all").
struct EmptyView {};

// One shared value serves every use: it holds nothing.
inline AnyView makeEmptyView() {
  static const AnyView empty = std::make_shared<const EmptyView>();
  return empty;
}

}  // namespace kivo::ui_core
