/*
 * Builds the settings page from the view model's current mode: a header row above a list column
 * and a detail column. Each evaluation of the page body reads the mode, counts and selection
 * afresh from the model, which is the only state the columns share. Input flows back through
 * closures that hold the model weakly: the mode switch calls selectMode, which also starts a load,
 * and the refresh button calls refresh. ToolManagerSettingsPage sits on top and owns the model, so
 * the manager must still be alive when its body first runs.
 */
#include "PluginToolManager/ToolManagerSettingsView.hpp"

#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include "KivoUI/Controls/AppButton.hpp"
#include "KivoUI/Content/AppEmptyState.hpp"
#include "KivoUI/Controls/AppSegmentedControl.hpp"
#include "KivoUI/Settings/AppSettingsContentScaffold.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Settings/SettingsPageParts.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "PluginToolManager/ToolCallLogListView.hpp"
#include "PluginToolManager/ToolCallRecordDetailView.hpp"
#include "PluginToolManager/ToolCallStatsViews.hpp"
#include "PluginToolManager/ToolManager.hpp"
#include "PluginToolManager/ToolManagerCapability.hpp"
#include "PluginToolManager/ToolManagerText.hpp"
#include "PluginToolManager/ToolManagerToolViews.hpp"
#include "PluginToolManager/ToolManagerViewModel.hpp"

namespace kivo::plugin_tool_manager {

using namespace ui_core;
using Mode = ToolManagerViewModel::Mode;
using tool_manager_text::counted;
using tool_manager_text::localized;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
// Both maxima are infinite, so the framed view takes the space it is offered, and smaller content
// is pinned to the top leading corner instead of being centred.
const FlexibleFrame fillAll{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()};

// titleFormat is a localization key that still holds its "%lld"; it goes through counted() before
// it is shown. Both pointers refer to string literals, so a copied ModeLook can't dangle.
struct ModeLook {
  const char* titleFormat;
  const char* symbol;
};

// The switch names the three modes without a default; the return after it gives any other value
// the look of the tools mode.
ModeLook lookOf(Mode mode) {
  switch (mode) {
    case Mode::tools: return {"%lld tools", "wrench.and.screwdriver"};
    case Mode::executionLog: return {"%lld records loaded", "list.bullet.rectangle.portrait"};
    case Mode::toolStats: return {"%lld total calls", "chart.bar.xaxis"};
  }
  return {"%lld tools", "wrench.and.screwdriver"};
}

// The number matches the words of lookOf's format for the same mode. In the log it counts the
// records loaded so far, so it grows as further pages are appended. In the statistics it is the
// number of calls, not of rows: 3 tools with 40 calls between them show 40.
long long titleCount(const ToolManagerViewModel& model) {
  switch (model.selectedMode()) {
    case Mode::tools: return model.totalToolCount();
    case Mode::executionLog: return static_cast<long long>(model.records().size());
    case Mode::toolStats: return model.totalCallCount();
  }
  return 0;
}

// Gives the title of the selected item of the current mode only; a selection left behind in
// another mode is not shown. With nothing selected the result is empty and the header leaves out
// its "Current" text.
std::optional<std::string> selectionName(const ToolManagerViewModel& model) {
  switch (model.selectedMode()) {
    case Mode::tools:
      if (const auto tool = model.selectedTool(); tool && tool->tool) return tool->tool->name();
      return std::nullopt;
    case Mode::executionLog:
      if (const auto record = model.selectedRecord()) return toolCallTitle(*record);
      return std::nullopt;
    case Mode::toolStats:
      if (const auto stat = model.selectedStat()) return stat->toolName;
      return std::nullopt;
  }
  return std::nullopt;
}

// The position of the mode in allModes, which is the index the segmented control works with. A
// mode missing from the array counts as the first segment.
int modeIndex(Mode mode) {
  const auto* found = std::find(std::begin(ToolManagerViewModel::allModes), std::end(ToolManagerViewModel::allModes), mode);
  return found == std::end(ToolManagerViewModel::allModes) ? 0 : static_cast<int>(found - std::begin(ToolManagerViewModel::allModes));
}

AnyView header(const std::shared_ptr<ToolManagerViewModel>& model, const kivo_ui::UIThemePtr& ui) {
  const auto look = lookOf(model->selectedMode());
  // The button and the binding outlive this call, so they hold the model weakly: they don't extend
  // its life, and do nothing once it is gone.
  std::weak_ptr<ToolManagerViewModel> weak = model;
  std::vector<AnyView> items{HStack({Symbol(look.symbol), Text(counted(look.titleFormat, titleCount(*model)))}, {.spacing = 4})
                                 .accessibilityIdentifier("kivo.tool-manager.title")};
  if (const auto name = selectionName(*model))
    items.push_back(Text(tool_manager_text::filled("Current: %@", *name)).lineLimit(1).accessibilityIdentifier("kivo.tool-manager.current"));
  items.push_back(Spacer());
  items.push_back(AnyView(kivo_ui::smallButton("", "arrow.clockwise", kivo_ui::AppButton::Style::secondary,
                                               [weak] {
                                                 if (const auto m = weak.lock()) m->refresh();
                                               }))
                      .help(localized("Refresh"))
                      .accessibilityLabel(localized("Refresh"))
                      .accessibilityIdentifier("kivo.tool-manager.refresh"));
  // The binding keeps no index of its own. Reading derives it from the model's mode, and writing
  // goes through selectMode, so a mode changed elsewhere and a clicked segment can't disagree.
  Binding<int> selection(
      [weak] {
        const auto m = weak.lock();
        return m ? modeIndex(m->selectedMode()) : 0;
      },
      [weak](int index) {
        const auto m = weak.lock();
        // The index is used directly on the array, so a negative one or one past the end has to be
        // dropped here.
        if (m && index >= 0 && index < static_cast<int>(std::size(ToolManagerViewModel::allModes)))
          m->selectMode(ToolManagerViewModel::allModes[index]);
      });
  // The labels must stay in the order of allModes, because the segment's index is looked up in
  // that array. A new mode needs its label at the same position.
  items.push_back(AnyView(kivo_ui::AppSegmentedControl({localized("Tools"), localized("Execution Log"), localized("Usage Statistics")},
                                                       std::move(selection), infinity, std::nullopt))
                      .frame(260, 27)
                      .accessibilityIdentifier("kivo.tool-manager.mode"));
  return HStack(std::move(items), {.spacing = 10})
      .font(kivo_ui::AppTypography::caption)
      .foregroundColor(ui->textSecondary())
      .padding(EdgeInsets{0, 24, 12, 24});
}

// Picks the list and detail pair for the mode. Both views get the same model, so a row selected in
// the list shows up in the detail column without any direct link between them.
AnyView content(const std::shared_ptr<ToolManagerViewModel>& model, bool storeAvailable) {
  const Mode mode = model->selectedMode();
  // The tools come from the tool manager itself, so only the other two modes depend on the store.
  // Returning here keeps their list and detail views from being built without one.
  if (mode != Mode::tools && !storeAvailable) {
    const bool log = mode == Mode::executionLog;
    return AnyView(kivo_ui::AppEmptyState::make(
                       log ? "list.bullet.rectangle.portrait" : "chart.bar.xaxis",
                       kivo_ui::ContentText::verbatim(localized(log ? "Execution Log unavailable" : "Usage Statistics unavailable")),
                       kivo_ui::ContentText::verbatim(localized(log ? "Kivo storage is not configured, so tool call records cannot be persisted."
                                                                    : "Kivo storage is not configured.")),
                       kivo_ui::AppEmptyState::Size::regular))
        .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity})
        .accessibilityIdentifier("kivo.tool-manager.unavailable");
  }
  AnyView list, detail;
  switch (mode) {
    case Mode::tools:
      list = AnyView(ToolManagerToolListView{model});
      detail = AnyView(ToolManagerToolDetailView{model});
      break;
    case Mode::executionLog:
      list = AnyView(ToolCallLogListView{model});
      detail = AnyView(ToolCallRecordDetailView{model});
      break;
    case Mode::toolStats:
      list = AnyView(ToolCallStatsListView{model});
      detail = AnyView(ToolCallStatDetailView{model});
      break;
  }
  // The list keeps a fixed width of 300 and the detail column takes the rest. With spacing 0 the
  // divider touches both columns.
  return HStack({list.frame(300, std::nullopt).frame(FlexibleFrame{.maxHeight = infinity}), kivo_ui::settingsDivider(Axis::vertical),
                 detail.frame(fillAll)},
                {.spacing = 0})
      .frame(FlexibleFrame{.maxHeight = infinity});
}

// The weak pointer is taken by value, so it lives in the coroutine's frame. Once locked, the model
// is held until the awaited load ends, even if the page goes away meanwhile. Unlike refresh(),
// which spawns the load, this awaits it, so the page's task lasts as long as the load.
platform::async::Task<void> loadCurrentMode(std::weak_ptr<ToolManagerViewModel> weak) {
  const auto model = weak.lock();
  if (!model) co_return;
  switch (model->selectedMode()) {
    case Mode::tools: co_await model->reloadTools(); break;
    case Mode::executionLog: co_await model->reloadLog(); break;
    case Mode::toolStats: co_await model->reloadStats(); break;
  }
}

}  // namespace

AnyView ToolManagerSettingsView::body(ViewContext& context) const {
  context.observe(viewModel);
  const auto ui = kivo_ui::observeTheme(context).wrappedValue();
  AnyView column = VStack({header(viewModel, ui), kivo_ui::settingsDivider(), content(viewModel, viewModel->isRecordStoreAvailable())},
                          {.alignment = HorizontalAlignment::leading, .spacing = 0});
  // Undoes the scaffold's side margins so that the divider and columns reach the edges. If the
  // margin were 20 and the offered width 600, the column would be 640 wide and start at -20,
  // ending at 620. The width and the offset must change together. The column is captured by value
  // because the closure can run after body has returned.
  AnyView page = GeometryReader([column](Size size) {
    return column.frame(size.width + 2 * kivo_ui::AppSettingsContentScaffold::margin, std::nullopt, Alignment::topLeading())
        .offset(-kivo_ui::AppSettingsContentScaffold::margin, 0)
        .frame(fillAll);
  });
  std::weak_ptr<ToolManagerViewModel> weak = viewModel;
  return AnyView(kivo_ui::AppSettingsContentScaffold{.scrollsContent = false, .content = page})
      .task([weak] { return loadCurrentMode(weak); })
      .accessibilityIdentifier("kivo.tool-manager.page");
}

AnyView ToolManagerSettingsPage::body(ViewContext& context) const {
  struct Held {
    std::shared_ptr<ToolManagerViewModel> model;
  };
  // The holder starts without a model, so an evaluation that finds the manager gone creates none.
  // The first one with a live manager fills it, and later ones reuse that model with its selection
  // and loaded records.
  const auto held = context.state(std::make_shared<Held>()).get();
  const auto tools = manager.lock();
  if (!tools) return EmptyView();
  if (!held->model)
    held->model = std::make_shared<ToolManagerViewModel>(std::make_shared<ToolManagerCapabilityAdapter>(tools, tools->recordStore()));
  return AnyView(ToolManagerSettingsView{held->model});
}

// The entry holds the manager weakly and so doesn't keep it alive.
provider_setting_view::SettingEntryItem toolManagerSettingsEntry(std::weak_ptr<ToolManager> manager) {
  return provider_setting_view::SettingEntryItem(toolManagerSettingsEntryID, localized("Tools"), "wrench.and.screwdriver", 6,
                                                 std::nullopt, [manager] {
                                                   // This check covers the moment the page is built;
                                                   // the page locks the manager again in its own body,
                                                   // since it can go away in between.
                                                   if (manager.expired()) return AnyView();
                                                   return AnyView(ToolManagerSettingsPage{manager});
                                                 });
}

}  // namespace kivo::plugin_tool_manager
