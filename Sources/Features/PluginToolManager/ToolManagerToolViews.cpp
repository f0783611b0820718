/*
 * Draws the tools mode from the view model's plugin groups. The list view flattens the groups into
 * one sequence of headings and tool rows, and a click on a row writes the tool's name into the
 * model. The detail view then asks the model for the tool of that name and shows its texts and
 * schema, or a placeholder when there is none. The helper functions above the views turn ids,
 * capabilities and schemas into text.
 */
#include "PluginToolManager/ToolManagerToolViews.hpp"

#include <limits>
#include <utility>
#include <variant>
#include <vector>

#include "KitAgentTool/LanguagePreference.hpp"
#include "KitAgentTool/SuperAgentTool.hpp"
#include "KivoUI/Content/AppSectionLabel.hpp"
#include "KivoUI/Settings/AppSettingSection.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Json/Json.hpp"
#include "PluginToolManager/ToolManagerDetailParts.hpp"
#include "PluginToolManager/ToolManagerText.hpp"
#include "PluginToolManager/ToolManagerViewModel.hpp"

namespace kivo::plugin_tool_manager {

using namespace ui_core;
using kit_agent_tool::SuperAgentToolPtr;
using kit_agent_tool::ToolExecutionCapability;
using tool_manager_text::localized;
namespace typography = kivo_ui::AppTypography;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// One element of the list's stack: a plugin's heading, one of its tools, or the placeholder.
struct ListItem {
  // Kept on tool items too, because the row's identity and accessibility identifier are built from
  // it.
  std::string pluginID;
  SuperAgentToolPtr tool;  // none: the heading (or, without a plugin id, the placeholder)
  // Identity of the element within the list. The two prefixes keep a heading apart from a tool,
  // and the plugin id keeps apart tools of one name in different plugins: plugin "a" with tool "b"
  // gives "plugin:a" and "tool:a/b". The placeholder becomes "plugin:".
  std::string id() const { return tool ? "tool:" + pluginID + "/" + tool->name() : "plugin:" + pluginID; }
};

}  // namespace

std::string shortPluginName(std::string_view pluginID) {
  // The longest prefix has to come first, since each later one is also a beginning of those before
  // it. "com.vorlane.kivo.plugin.tool-manager" becomes "tool-manager"; with the shortest first it
  // would become "kivo.plugin.tool-manager". An id shorter than a prefix is fine, because substr
  // cuts the length to what is there.
  for (const std::string_view prefix : {"com.vorlane.kivo.plugin.", "com.vorlane.kivo.", "com.vorlane."})
    if (pluginID.substr(0, prefix.size()) == prefix) return std::string(pluginID.substr(prefix.size()));
  return std::string(pluginID);
}

// Returns a localization key rather than display text, so callers pass it through localized(). A
// value outside the three enumerators is labelled as serial.
const char* executionCapabilityLabel(ToolExecutionCapability capability) {
  switch (capability) {
    case ToolExecutionCapability::serialSideEffect: return "Serial";
    case ToolExecutionCapability::parallelReadOnly: return "Parallel (read-only)";
    case ToolExecutionCapability::interactive: return "Interactive";
  }
  return "Serial";
}

std::string inputSchemaText(const platform::json::Json& schema) {
  // The sorted keys give the same schema the same text each time. The fallback below indents by 2
  // as well, and its replace handler writes a replacement character for invalid UTF-8, where the
  // default handler would throw.
  if (auto text = platform::json::tryDump(schema, {.prettyPrinted = true, .sortedKeys = true})) return *text;
  // The library's own text, which writes what JSON cannot hold (a NaN as null) rather than failing.
  return schema.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

AnyView ToolManagerToolListView::body(ViewContext& context) const {
  context.observe(viewModel);
  const auto ui = kivo_ui::observeTheme(context).wrappedValue();
  std::vector<ListItem> items;
  // A plugin's heading is added before its tools and even when it has none. The list therefore
  // counts as empty only when there are no groups at all.
  for (const auto& [pluginID, tools] : viewModel->groups()) {
    items.push_back({pluginID, nullptr});
    for (const auto& tool : tools) items.push_back({pluginID, tool});
  }
  const bool empty = items.empty();
  // The placeholder travels as an ordinary item, so it goes through the same ForEach and column as
  // real rows.
  if (empty) items.push_back({"", nullptr});
  std::weak_ptr<ToolManagerViewModel> weak = viewModel;
  const auto selected = viewModel->selectedToolName();
  // All captures are copies, so the closure doesn't depend on this call's locals. The flag for the
  // empty list is tested first because the placeholder has no tool either and would otherwise be
  // drawn as a heading with an empty name.
  auto row = [weak, selected, ui, empty](const ListItem& item) -> AnyView {
    if (empty)
      return detail_parts::listPlaceholder("wrench.and.screwdriver", "No Tools Registered", "No tools are currently registered in the kernel.");
    if (!item.tool)
      return AnyView(kivo_ui::AppSectionLabel(shortPluginName(item.pluginID)))
          .padding(EdgeInsets{10, 10, 2, 10})
          .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()});
    const std::string name = item.tool->name();
    AnyView content = HStack({Symbol("wrench.and.screwdriver").font(typography::subheadline).foregroundColor(ui->textSecondary()).frame(22, 22),
                              Text(name).font(typography::captionMedium).foregroundColor(ui->textPrimary()).lineLimit(1), Spacer(0)},
                             {.spacing = 10});
    // The selection is optional; without one the comparison is false and no row is highlighted.
    // The click stores the name, not the tool, so the selection can survive a reload that replaces
    // the tool objects.
    return detail_parts::selectableRow(
        selected == name,
        [weak, name] {
          if (const auto m = weak.lock()) m->setSelectedToolName(name);
        },
        std::move(content), "kivo.tool-manager.tools.row." + item.pluginID + "." + name);
  };
  return detail_parts::listColumn(ForEach(std::move(items), [](const ListItem& item) { return item.id(); }, row), HorizontalAlignment::leading,
                                  "kivo.tool-manager.tools");
}

AnyView ToolManagerToolDetailView::body(ViewContext& context) const {
  context.observe(viewModel);
  const auto ui = kivo_ui::observeTheme(context).wrappedValue();
  // A selected name that no longer belongs to a registered tool gives no entry, and the
  // placeholder appears just as it does without a selection.
  const auto entry = viewModel->selectedTool();
  if (!entry || !entry->tool)
    return detail_parts::detailPlaceholder("wrench.and.screwdriver", "Select a tool",
                                           "Choose a tool from the list to inspect its description and input schema.");
  // Read once and used for both the description and the schema, so the two are in the same
  // language.
  const auto language = kit_agent_tool::currentLanguagePreference();
  // The reference goes through the pointer held in entry, so entry has to stay in scope for as
  // long as tool is used.
  const auto& tool = *entry->tool;
  const std::string name = tool.name();
  // Captures the theme by reference, which works because it is called only while this body runs;
  // it must not be stored in a view.
  auto secondary = [&ui](AnyView text) { return text.font(typography::caption).foregroundColor(ui->textSecondary()); };
  std::vector<AnyView> header{
      Text(name).font(Font::system(TextStyle::title3, FontWeight::semibold)).foregroundColor(ui->textPrimary()),
      secondary(Text(tool.description(language))).fixedSize(false, true),
      Text(entry->pluginID).font(typography::caption2).foregroundColor(ui->textSecondary())};
  AnyView overview(kivo_ui::AppSettingSection{
      .title = localized("Overview"),
      .content = detail_parts::overviewRows(
          {{"Tool", "wrench.and.screwdriver", secondary(Text(name))},
           {"Plugin", "puzzlepiece.extension",
            SelectableText(entry->pluginID)
                .font(typography::captionMono)
                .foregroundColor(ui->textSecondary())
                .lineLimit(1)
                .truncationMode(TruncationMode::middle)},
           {"Execution", "arrow.triangle.2.circlepath", secondary(Text(localized(executionCapabilityLabel(tool.executionCapability()))))}})});
  // The schema is shown as selectable monospaced text, which keeps the indentation of
  // inputSchemaText readable and lets it be copied.
  AnyView schema(kivo_ui::AppSettingSection{
      .title = localized("Input Schema"),
      .content = SelectableText(inputSchemaText(tool.inputSchema(language)))
                     .font(typography::captionMono)
                     .foregroundColor(ui->textPrimary())
                     .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::topLeading()})
                     .padding(12)
                     .background(RoundedRectangle(6, ui->surface().withOpacity(0.6)))
                     .accessibilityIdentifier("kivo.tool-manager.tool.schema")});
  return detail_parts::detailFrame(ui, "wrench.and.screwdriver", std::move(header), {std::move(overview), std::move(schema)},
                                   "kivo.tool-manager.tool.detail");
}

}  // namespace kivo::plugin_tool_manager
