#pragma once

#include <string>

#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// The container of a detail list: the caller's rows stacked without gaps on a subtle card with no
// inner padding, so each row's own insets space them. A settings page's card look applies to it.
struct AppMetadataCard {
  double cornerRadius = 12;
  ui_core::AnyView content;

  bool operator==(const AppMetadataCard&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// One labelled fact: a 15-point symbol centred in 20 × 20, the title in a column `labelWidth` wide
// (wrapping within it) and the caller's value taking the rest; all three share their top edge,
// inset 12 at the sides and 10 above and below.
struct AppMetadataRow {
  std::string title;
  std::string systemImage;
  double labelWidth = 112;
  ui_core::AnyView value;

  bool operator==(const AppMetadataRow&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui
