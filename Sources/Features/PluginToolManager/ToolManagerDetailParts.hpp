#pragma once
// What the statistics and the tool pages share: the selectable row of a tool, the detail's header
// with its icon tile, the overview rows with dividers, and the detail frame on the surface.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KivoUI/Foundation/KivoUIThemeStore.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::plugin_tool_manager::detail_parts {

// The list column: a scroll view of a lazy stack (spacing 4, padded 8) on the panel surface.
ui_core::AnyView listColumn(ui_core::AnyView forEach, ui_core::HorizontalAlignment alignment, std::string identifier);
// A list row whose press writes the selection inside a 0.15 s ease-in-out animation.
ui_core::AnyView selectableRow(bool selected, std::function<void()> select, ui_core::AnyView content, std::string identifier);
// The list's placeholder: a regular empty state across the width, 32 above and below.
ui_core::AnyView listPlaceholder(std::string symbol, std::string titleKey, std::string descriptionKey);
// The detail's placeholder: a regular empty state filling the column.
ui_core::AnyView detailPlaceholder(std::string symbol, std::string titleKey, std::string descriptionKey);
// The detail: header (a 44-point icon tile beside the lines), divider, then the sections in a
// scroll view, all on the surface colour.
ui_core::AnyView detailFrame(const kivo_ui::UIThemePtr& ui, std::string symbol, std::vector<ui_core::AnyView> headerLines,
                             std::vector<ui_core::AnyView> sections, std::string identifier);
// Setting rows of a title, a symbol and a trailing value, a padded divider between two.
struct OverviewRow {
  std::string titleKey;
  std::string symbol;
  ui_core::AnyView value;
};
ui_core::AnyView overviewRows(std::vector<OverviewRow> rows);

}  // namespace kivo::plugin_tool_manager::detail_parts
