#pragma once

#include <optional>

#include "KivoUICore/Environment.hpp"

namespace kivo::ui_core {

// How much room a window gives its content across: compact for a narrow one, regular otherwise.
// The host sets it from the window's width; views that offer two layouts read it, and take the
// regular layout when no host set it.
enum class UserInterfaceSizeClass { compact, regular };

struct HorizontalSizeClassKey {
  using Value = std::optional<UserInterfaceSizeClass>;
  static Value defaultValue() { return std::nullopt; }
};

}  // namespace kivo::ui_core
