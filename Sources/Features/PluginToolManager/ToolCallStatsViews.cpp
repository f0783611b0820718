/*
 * Builds the two columns of the statistics mode from the view model's per-tool figures. The list's
 * rows write the tapped tool's name back to the view model, and the detail reads the entry
 * selected there, so the two views share the selection through the view model and never call each
 * other. Both observe the view model and the theme before reading anything, and both fall back to
 * a placeholder when there is nothing to show.
 */
#include "PluginToolManager/ToolCallStatsViews.hpp"

#include <utility>

#include "KivoUI/Settings/AppSettingSection.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "PluginToolManager/ToolManagerDetailParts.hpp"
#include "PluginToolManager/ToolManagerText.hpp"
#include "PluginToolManager/ToolManagerViewModel.hpp"

namespace kivo::plugin_tool_manager {

using namespace ui_core;
using tool_manager_text::counted;
using tool_manager_text::localized;
namespace typography = kivo_ui::AppTypography;

std::string errorRateText(const ToolStatEntry& entry) {
  // The cast comes before the division because two integer counts would divide to 0 for a partial
  // share. 1 error in 3 calls gives 33.33…, shown as "33.3%"; a total of 0 takes the other branch,
  // so nothing is divided by zero.
  const double rate = entry.totalCount >= 1 ? static_cast<double>(entry.errorCount) / static_cast<double>(entry.totalCount) * 100 : 0;
  return tool_manager_text::fixedDecimal(rate, 1) + "%";
}

AnyView ToolCallStatsListView::body(ViewContext& context) const {
  context.observe(viewModel);
  const auto ui = kivo_ui::observeTheme(context).wrappedValue();
  const auto& stats = viewModel->stats();
  // The placeholder is wrapped as a single row with a constant id, so the empty state goes through
  // the same listColumn call and column identifier as the filled list.
  if (stats.empty())
    return detail_parts::listColumn(ForEach(std::vector<int>{0}, [](int) { return std::string("kivo.tool-manager.stats.empty"); },
                                            [](int) {
                                              return detail_parts::listPlaceholder("chart.bar.xaxis", "No statistics yet",
                                                                                   "Tool usage statistics will appear here once tools are called.");
                                            }),
                                    HorizontalAlignment::center, "kivo.tool-manager.stats");
  // Row actions capture the model weakly, so a row that is still held does not keep the view model
  // alive; a tap after the model is gone does nothing.
  std::weak_ptr<ToolManagerViewModel> weak = viewModel;
  const auto selected = viewModel->selectedStatToolName();
  auto row = [weak, selected, ui](const ToolStatEntry& entry) {
    AnyView content =
        HStack({Symbol("wrench.and.screwdriver").font(typography::subheadline).foregroundColor(ui->textSecondary()).frame(22, 22),
                VStack({Text(entry.toolName).font(typography::captionMedium).foregroundColor(ui->textPrimary()).lineLimit(1),
                        Text(counted("%lld errors", entry.errorCount)).font(typography::caption2).foregroundColor(ui->textSecondary())},
                       {.alignment = HorizontalAlignment::leading, .spacing = 3}),
                Spacer(0), Text(counted("%lld calls", entry.totalCount)).font(typography::caption).foregroundColor(ui->textSecondary())},
               {.alignment = VerticalAlignment::top, .spacing = 10});
    // The action copies the tool name, since the entry is only a reference passed to the row
    // builder and the tap comes later.
    return detail_parts::selectableRow(
        selected == entry.toolName,
        [weak, name = entry.toolName] {
          if (const auto m = weak.lock()) m->setSelectedStatToolName(name);
        },
        std::move(content), "kivo.tool-manager.stats.row." + entry.toolName);
  };
  // The tool name is the identity of a row, so it has to be unique among the entries.
  return detail_parts::listColumn(ForEach(stats, [](const ToolStatEntry& entry) { return entry.toolName; }, row), HorizontalAlignment::center,
                                  "kivo.tool-manager.stats");
}

AnyView ToolCallStatDetailView::body(ViewContext& context) const {
  context.observe(viewModel);
  const auto ui = kivo_ui::observeTheme(context).wrappedValue();
  const auto stat = viewModel->selectedStat();
  // No entry comes back while nothing is selected, so everything below may dereference stat.
  if (!stat)
    return detail_parts::detailPlaceholder("chart.bar.xaxis", "Select a statistic", "Choose a tool from the list to inspect its usage statistics.");
  // Capturing ui by reference works because value is only called while this body runs; an action
  // kept for later would need a copy, as the list's rows have.
  auto value = [&ui](std::string text) { return Text(std::move(text)).font(typography::caption).foregroundColor(ui->textSecondary()); };
  std::vector<AnyView> header{
      Text(stat->toolName).font(Font::system(TextStyle::title3, FontWeight::semibold)).foregroundColor(ui->textPrimary()),
      Text(counted("%lld calls", stat->totalCount)).font(typography::caption).foregroundColor(ui->textSecondary())};
  AnyView usage(kivo_ui::AppSettingSection{
      .title = localized("Usage"),
      .content = detail_parts::overviewRows({{"Total Calls", "number", value(counted("%lld calls", stat->totalCount))},
                                             {"Errors", "exclamationmark.triangle", value(counted("%lld errors", stat->errorCount))},
                                             {"Error Rate", "percent", value(errorRateText(*stat))},
                                             {"Average Duration", "clock", value(tool_manager_text::decimalFilled("avg %.2fs", stat->averageDuration, 2))}})});
  return detail_parts::detailFrame(ui, "chart.bar.xaxis", std::move(header), {std::move(usage)}, "kivo.tool-manager.stats.detail");
}

}  // namespace kivo::plugin_tool_manager
