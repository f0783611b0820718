#pragma once

#include <string>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::testing {

// A view that is only its name: what registry and composition tests hand around and read back.
struct NamedView {
  std::string name;
  bool operator==(const NamedView&) const = default;
  ui_core::AnyView body() const { return ui_core::Text(name); }
};

inline ui_core::AnyView namedView(std::string name) { return ui_core::AnyView(NamedView{std::move(name)}); }

// The view's name; "-" for no view.
inline std::string nameOf(const ui_core::AnyView& view) {
  if (!view) return "-";
  const auto* named = view.as<NamedView>();
  return named ? named->name : "?";
}

}  // namespace kivo::testing
