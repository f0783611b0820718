#include "PluginPluginManager/PluginManagementViews.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "KivoUI/Controls/AppButton.hpp"
#include "KivoUI/Content/AppCard.hpp"
#include "KivoUI/Foundation/AppDivider.hpp"
#include "KivoUI/Content/AppEmptyState.hpp"
#include "KivoUI/Content/AppErrorBanner.hpp"
#include "KivoUI/Content/AppListRow.hpp"
#include "KivoUI/Controls/AppSearchBar.hpp"
#include "KivoUI/Controls/AppSegmentedControl.hpp"
#include "KivoUI/Settings/AppSettingsContentScaffold.hpp"
#include "KivoUI/Settings/AppSettingsPluginRows.hpp"
#include "KivoUI/Foundation/AppSurface.hpp"
#include "KivoUI/Content/AppTag.hpp"
#include "KivoUI/Controls/AppToggleRow.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Landing/Landing.hpp"
#include "KivoUI/Landing/ManualBlocks.hpp"
#include "KivoUI/Settings/SettingsPageParts.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::plugin_plugin_manager {

using namespace ui_core;
using kernel_core::PluginEnablePolicy;
using kernel_core::PluginStage;
using localization_kit::KivoLocalization;
namespace typography = kivo_ui::AppTypography;

namespace {

using kivo_ui::settingsPanel;

// Needs the ViewContext of the body being built, so helpers without one, such as chip and
// listPane, are handed the theme instead.
kivo_ui::UIThemePtr readTheme(ViewContext& context) { return kivo_ui::observeTheme(context).wrappedValue(); }

// fill takes all offered space in both directions and pins its content to the top leading corner.
// fullWidth stretches only sideways and leaves the height to the content.
const FlexibleFrame fill{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()};
const FlexibleFrame fullWidth{.maxWidth = infinity, .alignment = Alignment::leading()};

// A small pill used for picking a category. Pressing the chip that is already selected does
// nothing, so a category is cleared through the chip for all categories, not by pressing its own
// chip again.
AnyView chip(const kivo_ui::KivoUITheme& ui, const std::string& title, bool selected, std::function<void()> choose) {
  AnyView label = Text(title)
                      .font(typography::caption)
                      .foregroundColor(selected ? ui.textPrimary() : ui.textSecondary())
                      .padding(EdgeInsets{5, 10, 5, 10})
                      .background(RoundedRectangle(6, selected ? ui.primary().withOpacity(0.14) : ui.textSecondary().withOpacity(0.08)));
  // selected is copied at build time. That is enough because choosing a category publishes a
  // change, and the page is then built again with new chips.
  return Button(std::move(label), [selected, choose = std::move(choose)] {
           if (!selected) choose();
         })
      .accessibilitySelected(selected);
}

// The left pane: search field, state filter, category chips and rows. It takes filtered and
// selected from the page body, so the rows match the ids the page watches. When the selection is
// not among the filtered items, no row is highlighted.
AnyView listPane(const kivo_ui::KivoUITheme& ui, const std::shared_ptr<PluginManagementViewModel>& model,
                 const std::vector<PluginManagementItem>& filtered, const std::optional<PluginManagementItem>& selected) {
  // The callbacks below outlive this call, so they hold the model weakly, lock it when they run
  // and do nothing once it is gone.
  std::weak_ptr<PluginManagementViewModel> weak = model;
  AnyView search;
  // The threshold is compared with the whole list, not the filtered one, so a search that leaves
  // few rows cannot remove the field while the user types. Below the threshold search stays an
  // empty view.
  if (model->plugins().size() >= searchFieldThreshold)
    search = AnyView(kivo_ui::AppSearchBar(Binding<std::string>([weak] { const auto m = weak.lock(); return m ? m->searchText() : std::string(); },
                                                                [weak](std::string text) {
                                                                  if (const auto m = weak.lock()) m->setSearchText(std::move(text));
                                                                }),
                                           "搜索插件"))
                 .accessibilityIdentifier("plugins.search");
  // The segmented control works with indices and the model with enum values. The place in
  // allPluginManagementFilters links the two: index 1 is PluginManagementFilter::enabled.
  Binding<int> filterIndex(
      [weak] {
        const auto m = weak.lock();
        if (!m) return 0;
        // A filter value missing from the array would give the array's size, 3, which matches no
        // segment. A new enumerator therefore has to be added to the array as well.
        return static_cast<int>(std::find(allPluginManagementFilters.begin(), allPluginManagementFilters.end(), m->statusFilter()) -
                                allPluginManagementFilters.begin());
      },
      [weak](int index) {
        const auto m = weak.lock();
        // The range is checked before the cast, since operator[] does not check and a negative
        // index would turn into a huge std::size_t. With three filters only 0, 1 and 2 reach the
        // model.
        if (m && index >= 0 && index < static_cast<int>(allPluginManagementFilters.size()))
          m->setStatusFilter(allPluginManagementFilters[static_cast<std::size_t>(index)]);
      });
  // The titles must stay in the order of allPluginManagementFilters, because the control reports
  // only a position.
  AnyView filter = AnyView(kivo_ui::AppSegmentedControl({"全部", "已启用", "未启用"}, filterIndex, infinity, std::nullopt));

  // Named apart from the status filter's "全部" beside it.
  std::vector<AnyView> chips{chip(ui, "全部", !model->selectedCategory(), [weak] {
                               if (const auto m = weak.lock()) m->setSelectedCategory(std::nullopt);
                             }).accessibilityLabel("全部分类")};
  // The categories come from all items, not the filtered ones, so picking one category does not
  // take the others away.
  for (const auto category : model->availableCategories())
    chips.push_back(chip(ui, std::string(displayName(category)), model->selectedCategory() == category, [weak, category] {
      // category is captured by value because the loop variable is gone by the time the chip is
      // pressed.
      if (const auto m = weak.lock()) m->setSelectedCategory(category);
    }));
  AnyView chipRow = ScrollView(HStack(std::move(chips), {.spacing = 6}), {true, false}, false)
                        .fixedSize(false, true)
                        .accessibilityIdentifier("plugins.categories");

  std::vector<AnyView> rows;
  // Each row carries the plugin id as its identity, so it stays tied to its plugin when filtering
  // moves it to another position. The callback owns a copy of the id, since filtered is a local of
  // the page body.
  for (const auto& item : filtered)
    rows.push_back(AnyView(PluginListRow{item, selected && selected->id() == item.id(), [weak, id = item.id()] {
                     if (const auto m = weak.lock()) m->select(id);
                   }})
                       .id(item.id()));
  // Covers both an empty plugin list and filters that match nothing. In the second case the detail
  // pane can still show a plugin, because the selection falls back to the first item of the whole
  // list.
  if (rows.empty())
    rows.push_back(AnyView(kivo_ui::AppEmptyState::make("magnifyingglass", kivo_ui::ContentText::verbatim("未找到插件"), std::nullopt,
                                                        kivo_ui::AppEmptyState::Size::regular))
                       .padding(EdgeInsets{32, 0, 32, 0}));
  AnyView list = ScrollView(VStack(std::move(rows), {.spacing = 4}).padding(8)).frame(FlexibleFrame{.maxHeight = infinity});

  // The first frame fixes the width at 300 and leaves the height open, and the second lets the
  // pane take the full height. The detail pane gets the remaining width.
  return settingsPanel(VStack({VStack({search, filter, chipRow}, {.spacing = 10}).padding(12), AnyView(kivo_ui::AppDivider{Axis::horizontal}), list},
                             {.spacing = 0}))
      .frame(300.0, std::nullopt)
      .frame(FlexibleFrame{.maxHeight = infinity});
}

}  // namespace

// The returned views point at string literals, which live for the whole program, so callers may
// keep them.
std::string_view stageLabel(PluginStage stage) noexcept {
  switch (stage) {
    case PluginStage::experimental: return "实验";
    case PluginStage::preview: return "预览";
    case PluginStage::stable: return "稳定";
    case PluginStage::deprecated: return "已弃用";
  }
  // Reached only by a value outside the enumerators. The switch has no default label, so compilers
  // can warn when a new stage is not handled.
  return "稳定";
}

// isEnabled matters only for the two policies the user can change. For example, enabledByDefault
// with isEnabled false gives "已禁用", while required gives "始终启用" whatever the flag says.
std::string_view policyLabel(PluginEnablePolicy policy, bool isEnabled) noexcept {
  switch (policy) {
    case PluginEnablePolicy::required:
    case PluginEnablePolicy::alwaysOn: return "始终启用";
    case PluginEnablePolicy::enabledByDefault:
    case PluginEnablePolicy::disabledByDefault: return isEnabled ? "已启用" : "已禁用";
    case PluginEnablePolicy::disabled: return "已停用";
  }
  return "已停用";
}

AnyView PluginManagementView::body(ViewContext& context) const {
  const auto ui = readTheme(context);
  // Ties this body to the model: without it a published change, such as a new search text or a
  // finished switch, would not redraw the page.
  context.observe(viewModel);
  const auto& model = viewModel;
  std::weak_ptr<PluginManagementViewModel> weak = model;
  // The filtered list, the selection and the count are computed once here and shared by the
  // header, the list pane and the change watch below, so they all describe the same state.
  const auto filtered = model->filteredPlugins();
  const auto selected = model->selectedPlugin();
  const auto enabled = static_cast<long long>(model->enabledCount());

  // The button is off during a run and when nothing is enabled. The model ignores a second request
  // as well, so the disabled state here is feedback for the user rather than the only guard.
  AnyView disableAll = AnyView(kivo_ui::AppButton(model->isDisablingAll() ? "停用中…" : "停用所有", "xmark.circle", kivo_ui::AppButton::Style::secondary,
                                                  kivo_ui::AppButton::Size::small, false,
                                                  [weak] {
                                                    if (const auto m = weak.lock()) m->disableAll();
                                                  })
                                   .disabled(model->isDisablingAll() || enabled == 0))
                           .accessibilityIdentifier("plugins.disableAll");
  // The total is taken from the whole list, so searching or filtering does not change it. The
  // casts to long long match the %lld formats in the header view.
  AnyView header = HStack({AnyView(PluginManagementHeader{static_cast<long long>(model->plugins().size()), enabled}), Spacer(), disableAll},
                          {.spacing = 10})
                       .font(typography::caption)
                       .foregroundColor(ui->textSecondary())
                       .padding(EdgeInsets{0, 24, 12, 24});
  // Stays an empty view while there is no error. Dismissing the banner clears the model's message,
  // and the rebuild that follows removes it.
  AnyView banner;
  if (const auto& message = model->errorMessage())
    banner = AnyView(kivo_ui::AppErrorBanner{*message, std::string("知道了"), [weak] {
                       if (const auto m = weak.lock()) m->clearErrorMessage();
                     }})
                 .padding(EdgeInsets{0, 24, 12, 24});
  AnyView panes = HStack({listPane(*ui, model, filtered, selected), AnyView(kivo_ui::AppDivider{Axis::vertical}),
                          AnyView(PluginSettingsDetailView{model}).frame(fill)},
                         {.spacing = 0})
                      .frame(FlexibleFrame{.maxHeight = infinity});
  AnyView page = VStack({header, banner, AnyView(kivo_ui::AppDivider{Axis::horizontal}), panes},
                        {.alignment = HorizontalAlignment::leading, .spacing = 0});
  // Edge to edge across the scaffold's side margins, below its top margin.
  AnyView spread = GeometryReader([page](Size size) {
                     // The page is made wider than the reader by one margin on each side, then
                     // shifted left by one margin. With a margin of 20 and a width of 600 it would
                     // be 640 wide and run from -20 to 620. Width and offset must change together,
                     // or the page ends up off centre.
                     return page.frame(size.width + 2 * kivo_ui::AppSettingsContentScaffold::margin, std::nullopt, Alignment::topLeading())
                         .offset(-kivo_ui::AppSettingsContentScaffold::margin, 0)
                         .frame(fill);
                   });
  // Only the ids are watched. Switching a plugin leaves them unchanged under the "all" filter, but
  // under the enabled or disabled filter the plugin drops out of the list and the selection is
  // checked again.
  std::vector<std::string> ids;
  for (const auto& item : filtered) ids.push_back(item.id());
  // The scaffold must not scroll, because the list and the detail pane each have their own scroll
  // view and rely on a bounded height.
  return AnyView(kivo_ui::AppSettingsContentScaffold{.scrollsContent = false, .content = std::move(spread)})
      .environment<kivo_ui::AppSettingsCardStyleOverrideKey>(kivo_ui::AppCardStyle::subtle)
      .onAppear([weak] {
        // Gives the page a selection when it first shows, before any filter has changed.
        if (const auto m = weak.lock()) m->ensureSelection();
      })
      .onChange(ids, [weak] {
        // The filter setters leave the selection alone, so it catches up here. If B is selected
        // and a search leaves A and C, the selection moves to A; if B is still visible it stays.
        if (const auto m = weak.lock()) m->ensureSelection();
      });
}

// Gets both counts from its creator and observes no model, so it is only as current as the page
// body that builds it.
AnyView PluginManagementHeader::body(ViewContext& context) const {
  const auto ui = readTheme(context);
  return HStack({HStack({Symbol("puzzlepiece.extension"), Text(KivoLocalization::withCount("%lld 个插件", totalCount))}, {.spacing = 4}),
                 Text(KivoLocalization::withCount("%lld 已启用", enabledCount)), Spacer()},
                {.spacing = 10})
      .font(typography::caption)
      .foregroundColor(ui->textSecondary());
}

// Works from the copied item, the selected flag and the callback alone, so the row needs no access
// to the model.
AnyView PluginListRow::body(ViewContext& context) const {
  const auto ui = readTheme(context);
  const auto& metadata = plugin.metadata;
  // Two separate signals: the symbol's colour shows the selection, and the dot below it shows
  // whether the plugin is enabled.
  AnyView icon = VStack({Symbol(std::string(systemImage(metadata.category)))
                             .font(typography::subheadline)
                             .foregroundColor(isSelected ? ui->primary() : ui->textSecondary())
                             .frame(22.0, 22.0),
                         Circle(plugin.isEnabled ? ui->success() : ui->textTertiary().withOpacity(0.5)).frame(6.0, 6.0)},
                        {.spacing = 6})
                     .frame(22.0, std::nullopt);
  // A plugin without a description shows its id instead, so the second line is not blank. The name
  // is held to one line and the text below to two, which keeps row heights close together.
  AnyView texts = VStack({Text(metadata.name).font(typography::captionMedium).foregroundColor(ui->textPrimary()).lineLimit(1),
                          Text(metadata.description.empty() ? metadata.id : metadata.description)
                              .font(typography::caption2)
                              .foregroundColor(ui->textSecondary())
                              .lineLimit(2)},
                         {.alignment = HorizontalAlignment::leading, .spacing = 3})
                      .frame(fullWidth);
  return AnyView(kivo_ui::AppListRow(isSelected, std::nullopt, onSelect, HStack({icon, texts}, {.alignment = VerticalAlignment::top, .spacing = 10})))
      .accessibilitySelected(isSelected);
}

AnyView PluginSettingsDetailView::body(ViewContext& context) const {
  const auto ui = readTheme(context);
  // Observes the model itself, so this pane follows selection and enabled state on its own.
  context.observe(viewModel);
  const auto selected = viewModel->selectedPlugin();
  // selectedPlugin() falls back to the first filtered item and then to the first item, so this
  // placeholder appears only when the list has no items at all, not when the filters match
  // nothing.
  if (!selected)
    return settingsPanel(AnyView(kivo_ui::AppEmptyState::make("puzzlepiece.extension", kivo_ui::ContentText::verbatim("选择一个插件"), std::nullopt,
                                                             kivo_ui::AppEmptyState::Size::regular))
                            .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity}))
        .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity});
  // Refers into the local selected, so it is valid only until body returns. A callback added here
  // has to copy what it needs.
  const auto& metadata = selected->metadata;
  AnyView tile = Symbol(std::string(systemImage(metadata.category)))
                     .font(Font::system(38, FontWeight::semibold))
                     .foregroundColor(ui->primary())
                     .frame(64.0, 64.0)
                     .background(RoundedRectangle(8, ui->primaryFill10()));
  // The stage tag is left out for stable plugins, so a tag by the name marks something out of the
  // ordinary, such as a preview.
  AnyView nameLine =
      HStack({Text(metadata.name).font(Font::system(TextStyle::title2, FontWeight::semibold)).foregroundColor(ui->textPrimary()),
              metadata.stage == PluginStage::stable ? AnyView() : AnyView(kivo_ui::AppTag(std::string(stageLabel(metadata.stage))))},
             {.spacing = 8});
  AnyView description = metadata.description.empty() ? AnyView()
                                                     : Text(metadata.description)
                                                           .font(typography::caption)
                                                           .foregroundColor(ui->textSecondary())
                                                           .fixedSize(false, true);
  AnyView titleBlock = VStack({nameLine, description}, {.alignment = HorizontalAlignment::leading, .spacing = 7}).frame(fullWidth);
  // The plugin id as identity makes selecting another plugin create a new control, rather than
  // reuse the switch of the previous one.
  AnyView control = AnyView(PluginEnableControl{viewModel, metadata.id}).fixedSize().id(metadata.id);
  AnyView about;
  // The plugin's own page is used only if there is a docs capability, it has an entry for this id,
  // and that entry has a makeView to call. If one of these fails, about stays empty and the
  // default page below takes over.
  if (const auto& docs = viewModel->docsCapability(); docs)
    if (const auto entry = docs->aboutEntry(metadata.id); entry && entry->makeView)
      about = entry->makeView().frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::topLeading()});
  if (!about) about = AnyView(PluginDefaultAboutView{metadata, selected->isEnabled});
  AnyView content = VStack({HStack({tile, titleBlock, control}, {.alignment = VerticalAlignment::top, .spacing = 16}),
                            AnyView(kivo_ui::AppDivider{Axis::horizontal}), about},
                           {.alignment = HorizontalAlignment::leading, .spacing = 18})
                        .padding(22)
                        .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::topLeading()});
  return settingsPanel(ScrollView(content).frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity}))
      .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity});
}

// Looks the plugin up by id in the model's current list on each build, so the control follows
// enabled state and progress without being handed a new item.
AnyView PluginEnableControl::body(ViewContext& context) const {
  const auto ui = readTheme(context);
  context.observe(viewModel);
  const auto& plugins = viewModel->plugins();
  const auto item = std::find_if(plugins.begin(), plugins.end(), [&](const auto& p) { return p.id() == pluginID; });
  // The plugin can leave the list at a refresh while this control still exists, and it then shows
  // nothing.
  if (item == plugins.end()) return EmptyView();
  // Policies the user cannot change return a tag here, with no switch. Only the two default
  // policies break out and reach the code below.
  switch (item->metadata.policy) {
    case PluginEnablePolicy::required:
    case PluginEnablePolicy::alwaysOn: return kivo_ui::AppTag("始终启用", "lock.fill", kivo_ui::AppTag::Style::accent);
    case PluginEnablePolicy::disabled: return kivo_ui::AppTag("已停用", "minus.circle", kivo_ui::AppTag::Style::subtle);
    case PluginEnablePolicy::enabledByDefault:
    case PluginEnablePolicy::disabledByDefault: break;
  }
  std::weak_ptr<PluginManagementViewModel> weak = viewModel;
  // Copied because item points into the model's vector, which a refresh may replace while the
  // binding is still in use.
  const bool on = item->isEnabled;
  // The switch shows the list's state; a turn only asks the model, which redraws it when done.
  Binding<bool> isOn([on] { return on; },
                     [weak, id = pluginID](bool value) {
                       // The binding stores nothing itself: if the switch fails or is ignored, the
                       // getter still reports the state from the list.
                       if (const auto m = weak.lock()) m->setEnabled(value, id);
                     });
  // Disabled only while this plugin is being switched, so the controls of other plugins stay
  // usable. The identifier ends in the plugin id, which keeps it distinct for each plugin.
  return HStack({Text("启用").font(typography::subheadline).foregroundColor(ui->textPrimary()),
                 AnyView(kivo_ui::AppSwitch{isOn, "启用"}).disabled(viewModel->isUpdating(pluginID))},
                {.spacing = 8})
      .accessibilityIdentifier("plugins.switch." + pluginID);
}

// Shown when a plugin brings no about page. It is built from the metadata and the enabled flag
// alone, so it works for a plugin that declares little.
AnyView PluginDefaultAboutView::body(ViewContext& context) const {
  const auto ui = readTheme(context);
  // The label functions return string views, while these texts are used several times below as
  // strings, so they are converted once here.
  const std::string category(displayName(metadata.category));
  const std::string stage(stageLabel(metadata.stage));
  const std::string policy(policyLabel(metadata.policy, isEnabled));
  // An empty description is replaced by a fixed sentence saying that the author supplied no detail
  // view, so the hero keeps its tagline.
  AnyView hero = AnyView(kivo_ui::LandingHero{.icon = std::string(systemImage(metadata.category)),
                                              .tint = ui->primary(),
                                              .tagline = metadata.description.empty() ? "插件作者未提供详情视图。" : metadata.description,
                                              .chips = {category, stage},
                                              .metrics = {{metadata.version, "版本"}, {policy, "策略"}}});
  AnyView features = AnyView(kivo_ui::LandingSection{
      .title = "核心能力",
      .icon = "info.circle",
      .spacing = 14,
      .content = AnyView(kivo_ui::LandingFeatureGrid{.items = {{.icon = std::string(systemImage(metadata.category)), .tint = ui->primary(),
                                                                .title = "分类", .description = category},
                                                               {.icon = "checkmark.seal", .tint = ui->success(), .title = "阶段", .description = stage},
                                                               {.icon = "lock.shield", .tint = ui->warning(), .title = "策略", .description = policy},
                                                               {.icon = "number.circle", .tint = ui->info(), .title = "标识", .description = metadata.id}},
                                                     .minColumnWidth = 180})});
  AnyView permissions;
  // Without declared permissions the whole section is left out, heading included, rather than
  // shown empty.
  if (!metadata.permissions.empty()) {
    std::vector<kivo_ui::LandingInventoryItem> items;
    // Id and reason are joined into one title: an id "network" with the reason "sync" would read
    // "network: sync".
    for (const auto& permission : metadata.permissions)
      items.push_back({.icon = "checkmark.shield", .title = permission.id + ": " + permission.reason});
    permissions = AnyView(kivo_ui::LandingSection{.title = "权限",
                                                  .icon = "hand.raised",
                                                  .spacing = 14,
                                                  .content = AnyView(kivo_ui::LandingInventory{.tint = ui->warning(), .items = std::move(items)})});
  }
  return VStack({hero, features, permissions}, {.alignment = HorizontalAlignment::leading, .spacing = 18});
}

// Fixed English text that depends only on the theme. It reads nothing from the model, so a change
// in how the page behaves has to be carried over here by hand.
AnyView PluginManagerManualView::body(ViewContext& context) const {
  const auto ui = readTheme(context);
  // The array behind the initializer_list lasts only for the call, so the items are put into a
  // vector that the list view takes over.
  const auto bullets = [](std::initializer_list<const char*> texts) {
    std::vector<kivo_ui::ManualBulletItem> items;
    for (const char* text : texts) items.push_back({.text = text});
    return AnyView(kivo_ui::ManualBulletList{std::move(items)});
  };
  // The steps are collected before the return expression because the step list takes a finished
  // vector, which is then moved into it.
  std::vector<kivo_ui::ManualStepItem> steps;
  for (const char* text : {"Open Settings \u2192 Plugins to access the Plugin Manager.", "Browse or search the plugin list to find the plugin you want.",
                           "Toggle the switch to enable or disable a plugin.",
                           "Click on a plugin name to view its detail page and configure settings."})
    steps.push_back({.text = text});
  // The section numbers are written by hand, so inserting or removing a section means renumbering
  // the ones after it.
  return VStack({AnyView(kivo_ui::ManualHeader{"Plugin Manager", "User Manual"}), AnyView(kivo_ui::ManualSectionHeader{1, "Overview"}),
                 Text("This manual covers the Plugin Manager, which provides a unified interface for browsing, enabling, and configuring all "
                      "installed plugins.")
                     .font(typography::subheadline)
                     .foregroundColor(ui->textPrimary()),
                 AnyView(kivo_ui::ManualSectionHeader{2, "Plugin List"}),
                 bullets({"All plugins are listed with their name, description, category, and status.",
                          "Toggle switch: enable or disable each plugin individually.",
                          "Click a plugin to view its detail page with about info and settings."}),
                 AnyView(kivo_ui::ManualSectionHeader{3, "Plugin Detail"}),
                 bullets({"About section: describes the plugin's features and capabilities.",
                          "Settings section: plugin-specific configuration options, if any.",
                          "Status indicator: shows whether the plugin is active, disabled, or in preview."}),
                 AnyView(kivo_ui::ManualSectionHeader{4, "Basic Operations"}), AnyView(kivo_ui::ManualStepList{std::move(steps)}),
                 AnyView(kivo_ui::ManualSectionHeader{5, "Notes"}),
                 bullets({"Some plugins are marked as 'always on' and cannot be disabled.",
                          "Preview plugins are experimental and may be disabled by default."})},
                {.alignment = HorizontalAlignment::leading, .spacing = 22})
      .frame(FlexibleFrame{.maxWidth = 620, .alignment = Alignment::leading()});
}

}  // namespace kivo::plugin_plugin_manager
