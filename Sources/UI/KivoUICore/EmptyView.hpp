#pragma once

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::ui_core {

// A view that shows nothing: what a composition starts from when a region has no view (unlike an
// empty AnyView, which means "no view at all").
inline AnyView makeEmptyView() { return EmptyView(); }

}  // namespace kivo::ui_core
