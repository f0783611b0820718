#pragma once

#include <optional>

#include "KivoUI/Content/AppEmptyState.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::kivo_ui {

// The frame of a plugin's settings page: the content scaffold on the panel surface (24-point
// margins, scrolling when `scrollsContent`), a section header with the page title and subtitle
// (8 above nothing) when `showHeader`, the content 24 below it, a spacer that keeps short pages at the
// top, and every card of the page in the subtle style. Title and subtitle are application string
// keys; ContentText::verbatim strings are looked up too, so a string that is also a key shows the
// table's text.
//   PluginSettingsScaffold{.title = ContentText::key("Agent Server"), .content = rows}
struct PluginSettingsScaffold {
  ContentText title;
  std::optional<ContentText> subtitle;
  bool showHeader = true;
  bool scrollsContent = true;
  ui_core::AnyView content;

  bool operator==(const PluginSettingsScaffold&) const = default;
  ui_core::AnyView body() const;
};

}  // namespace kivo::kivo_ui
