/*
 * Builds the view pieces of a list column beside a detail column: rows and a placeholder for the
 * list, a fixed header over scrolling sections for the detail. The functions keep no state between
 * calls; they take views and strings by value and move them into the view they return. Placeholder
 * and overview titles arrive as keys and are localized here, while header lines and row contents
 * come as finished views.
 */
#include "PluginToolManager/ToolManagerDetailParts.hpp"

#include <limits>
#include <utility>

#include "KivoUI/Content/AppEmptyState.hpp"
#include "KivoUI/Content/AppListRow.hpp"
#include "KivoUI/Settings/AppSettingRow.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Settings/SettingsPageParts.hpp"
#include "KivoUICore/Animation.hpp"
#include "KivoUICore/Views.hpp"
#include "PluginToolManager/ToolManagerText.hpp"

namespace kivo::plugin_tool_manager::detail_parts {

using namespace ui_core;
using tool_manager_text::localized;

namespace {
constexpr double infinity = std::numeric_limits<double>::infinity();
// Grows to all the space offered in both directions and pins smaller content to the top leading
// corner.
const FlexibleFrame fillAll{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()};
}  // namespace

AnyView listColumn(AnyView forEach, HorizontalAlignment alignment, std::string identifier) {
  // The unlimited height applies to the scroll view inside the panel, so the panel's surface is
  // not cut short when there are few rows.
  return kivo_ui::settingsPanel(ScrollView(LazyVStack(std::move(forEach), {.alignment = alignment, .spacing = 4}).padding(8))
                                    .frame(FlexibleFrame{.maxHeight = infinity}))
      .accessibilityIdentifier(std::move(identifier));
}

AnyView selectableRow(bool selected, std::function<void()> select, AnyView content, std::string identifier) {
  // The closure owns `select` and does not move it out, so the row can be pressed again and again.
  auto action = [select = std::move(select)] { withAnimation(Animation::easeInOut(0.15), select); };
  // Across the column however short its content: the lazy stack is as wide as its widest row.
  return AnyView(kivo_ui::AppListRow(selected, std::nullopt, std::move(action), std::move(content)))
      .frame(FlexibleFrame{.maxWidth = infinity})
      .accessibilitySelected(selected)
      .accessibilityIdentifier(std::move(identifier));
}

AnyView listPlaceholder(std::string symbol, std::string titleKey, std::string descriptionKey) {
  return AnyView(kivo_ui::AppEmptyState::make(std::move(symbol), kivo_ui::ContentText::verbatim(localized(titleKey)),
                                              kivo_ui::ContentText::verbatim(localized(descriptionKey)), kivo_ui::AppEmptyState::Size::regular))
      .frame(FlexibleFrame{.maxWidth = infinity})
      .padding(EdgeSet::vertical, 32);
}

AnyView detailPlaceholder(std::string symbol, std::string titleKey, std::string descriptionKey) {
  // The unlimited height is what sets this apart from listPlaceholder, which keeps its own height
  // plus 64 points of padding.
  return AnyView(kivo_ui::AppEmptyState::make(std::move(symbol), kivo_ui::ContentText::verbatim(localized(titleKey)),
                                              kivo_ui::ContentText::verbatim(localized(descriptionKey)), kivo_ui::AppEmptyState::Size::regular))
      .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity})
      .frame(fillAll);
}

AnyView detailFrame(const kivo_ui::UIThemePtr& ui, std::string symbol, std::vector<AnyView> headerLines, std::vector<AnyView> sections,
                    std::string identifier) {
  // The tile stays 44 by 44 whatever the symbol's size. Its background is the symbol's own colour
  // at 14 % opacity, so both follow the theme together.
  AnyView tile = Symbol(std::move(symbol))
                     .font(kivo_ui::AppTypography::title2Semibold)
                     .foregroundColor(ui->textSecondary())
                     .frame(44, 44)
                     .background(RoundedRectangle(10, ui->textSecondary().withOpacity(0.14)));
  // The lines take the whole width left beside the tile and stay at its leading edge, however
  // short they are.
  AnyView header = HStack({std::move(tile), VStack(std::move(headerLines), {.alignment = HorizontalAlignment::leading, .spacing = 4})
                                                 .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()})},
                          {.spacing = 12})
                       .padding(EdgeInsets{22, 22, 12, 22});
  // Only the sections scroll; the header and the divider sit outside the scroll view and stay in
  // place.
  AnyView body = ScrollView(VStack(std::move(sections), {.alignment = HorizontalAlignment::leading, .spacing = 18}).padding(22).frame(fillAll));
  return VStack({std::move(header), kivo_ui::settingsDivider(), std::move(body)}, {.alignment = HorizontalAlignment::leading, .spacing = 0})
      .frame(fillAll)
      .background(ColorView(ui->surface()))
      .accessibilityIdentifier(std::move(identifier));
}

AnyView overviewRows(std::vector<OverviewRow> rows) {
  std::vector<AnyView> stacked;
  for (auto& row : rows) {
    // A divider goes before each row but the first, so three rows give five stacked views and none
    // ends the list. The stack's own spacing is 0, which leaves the divider's padding as the gap.
    if (!stacked.empty()) stacked.push_back(kivo_ui::settingsDivider().padding(EdgeSet::vertical, 8));
    stacked.push_back(AnyView(kivo_ui::AppSettingRow{.title = localized(row.titleKey), .icon = row.symbol, .content = std::move(row.value)}));
  }
  return VStack(std::move(stacked), {.spacing = 0});
}

}  // namespace kivo::plugin_tool_manager::detail_parts
