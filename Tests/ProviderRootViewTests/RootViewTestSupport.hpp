#pragma once

#include <limits>
#include <memory>
#include <string>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/EmptyView.hpp"
#include "ProviderRootView/RootViewEvent.hpp"
#include "Support/NamedView.hpp"

namespace kivo::test {

inline constexpr double inf = std::numeric_limits<double>::infinity();

// A view that is just its name, and overlays that wrap a name in theirs: "c(b(a(content)))".
inline ui_core::AnyView namedView(std::string name) { return kivo::testing::namedView(std::move(name)); }

inline std::string viewName(const ui_core::AnyView& view) {
  if (!view) return "none";
  if (view == ui_core::makeEmptyView()) return "empty";
  return kivo::testing::nameOf(view);
}

inline provider_root_view::RootOverlayItem wrapper(std::string id, std::int64_t order) {
  return provider_root_view::RootOverlayItem{
      id, order, [id](ui_core::AnyView inner) { return namedView(id + "(" + viewName(inner) + ")"); }};
}

}  // namespace kivo::test
