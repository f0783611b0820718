#pragma once

#include <optional>
#include <string>

#include "KivoUI/Content/AppEmptyState.hpp"
#include "KivoUI/Foundation/Color.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// An explanatory row: a 20-point symbol in `tint` (the platform's accent colour when none is given)
// centred in a 28 × 28 square at the top, beside a title over a description that both wrap. It
// takes the width it is offered and has no interaction.
struct AppInfoRow {
  std::string icon;
  ContentText title;
  ContentText description;
  std::optional<Color> tint;

  bool operator==(const AppInfoRow&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui
