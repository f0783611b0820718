/*
 * Draws the theme page from one reading of the service and the model per evaluation. In a wide
 * window a list of rows sets the model's previewed theme and a pane beside it shows that theme; in
 * a compact one a tapped row opens the pane in place of the list. Only the pane's Use button
 * applies a theme, through the model to the service. Service events redraw the page by way of the
 * observation, while filter and preview changes need an explicit refresh, since the model does not
 * announce them.
 */
#include "KivoThemePack/ThemeSettingsPage.hpp"

#include <algorithm>
#include <utility>

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "KivoThemePack/KivoThemePackLocalization.hpp"
#include "KivoThemePack/KivoThemeRegistration.hpp"
#include "KivoThemePack/ThemeSettingsModel.hpp"
#include "KivoUI/Controls/AppButton.hpp"
#include "KivoUI/Foundation/AppDivider.hpp"
#include "KivoUI/Content/AppEmptyState.hpp"
#include "KivoUI/Content/AppListRow.hpp"
#include "KivoUI/Controls/AppSegmentedControl.hpp"
#include "KivoUI/Foundation/AppSurface.hpp"
#include "KivoUI/Content/AppTag.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUICore/ObservedRevision.hpp"
#include "KivoUICore/SizeClass.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "ProviderTheme/ThemeProviding.hpp"

namespace kivo::kivo_theme_pack {

using namespace ui_core;
using provider_theme::KivoTheme;
namespace typography = kivo_ui::AppTypography;

namespace {

std::string text(std::string_view key) { return KivoThemePackLocalization::string(key, localization_kit::Locale::current()); }

// Any size class other than compact gets the wide layout.
bool isCompact(ViewContext& context) {
  return context.environment().get<HorizontalSizeClassKey>() == UserInterfaceSizeClass::compact;
}

const FlexibleFrame fill{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()};

// The page's model, made once for the page's identity.
struct ModelHolder {
  // Null until the first evaluation of the page's body fills it.
  std::shared_ptr<ThemeSettingsModel> model;
};

// What the page reads once per evaluation.
struct PageReading {
  std::shared_ptr<ThemeSettingsModel> model;
  kivo_ui::UIThemePtr ui;
  // The records regardless of the filter. The header's count and the compact layout's opened theme
  // come from here, so neither depends on the filter.
  std::vector<KivoTheme> all;
  std::vector<KivoTheme> filtered;
  std::optional<std::string> applied;
  // May be a theme that is not in filtered, as the model looks through all themes first.
  std::optional<KivoTheme> preview;
  // Raises the page's revision after a change the model does not announce (filter, preview).
  std::function<void()> refresh;
};

AnyView filterControl(const PageReading& page) {
  std::vector<std::string> options;
  for (const auto filter : allThemeAppearanceFilters) options.push_back(title(filter));
  // The getter asks the model each time instead of keeping an index. The setter changes the model
  // first and refreshes second, so the redraw reads the new filter.
  Binding<int> selection([model = page.model] { return model->filterIndex(); },
                         [model = page.model, refresh = page.refresh](int index) {
                           model->setFilterIndex(index);
                           refresh();
                         });
  return AnyView(kivo_ui::AppSegmentedControl(std::move(options), selection, infinity, std::nullopt)).frame(220.0, 27.0);
}

// The count covers all themes: with 12 records of which 3 pass the filter it is 12. The current
// theme's name is left out when no theme is applied or the applied id has no record.
AnyView headerRow(const PageReading& page) {
  std::optional<std::string> current;
  if (page.applied)
    for (const auto& theme : page.all)
      if (theme.id == *page.applied) current = theme.displayName;
  const std::string count =
      localization_kit::KivoLocalization::withCount(text("%lld Themes"), static_cast<long long>(page.all.size()));
  return HStack({HStack({Symbol("paintpalette"), Text(count)}, {.spacing = 4}),
                 current ? Text(localization_kit::KivoLocalization::fillingPlaceholders(text("Current: %@"), {*current}))
                         : AnyView(),
                 Spacer(), filterControl(page)},
                {.spacing = 10})
      .font(typography::caption)
      .foregroundColor(page.ui->textSecondary());
}

// The dot under the icon marks the applied theme, which can differ from the previewed one; the
// wide list marks the preview separately through its row's selected state. Both layouts share this
// content and wrap it in their own tap handling.
AnyView rowContent(const PageReading& page, const KivoTheme& theme) {
  const bool applied = page.applied && *page.applied == theme.id;
  return HStack({VStack({Symbol(theme.iconName).font(typography::subheadline).foregroundColor(theme.resolvedIconColor()).frame(22.0, 22.0),
                         Circle(applied ? page.ui->success() : page.ui->textTertiary().withOpacity(0.45)).frame(6.0, 6.0)},
                        {.spacing = 6})
                     .frame(22.0, std::nullopt),
                 VStack({Text(theme.displayName).font(typography::captionMedium).foregroundColor(page.ui->textPrimary()).lineLimit(1),
                         Text(theme.description).font(typography::caption2).foregroundColor(page.ui->textSecondary()).lineLimit(2)},
                        {.alignment = HorizontalAlignment::leading, .spacing = 3})
                     .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()})},
                {.alignment = VerticalAlignment::top, .spacing = 10})
      .contentShape(ShapeOutline::rectangle());
}

AnyView emptyList() {
  return AnyView(kivo_ui::AppEmptyState::make("paintpalette", kivo_ui::ContentText::verbatim(text("No Themes Found")), std::nullopt,
                                              kivo_ui::AppEmptyState::Size::regular))
      .padding(EdgeSet::vertical, 32);
}

// The button's closure holds the model weakly, so a pane that outlives the page does not keep the
// model alive, and a late tap does nothing. It carries its own copy of the record, so it applies
// the theme that was shown even if the service's list has changed since.
AnyView previewPane(const PageReading& page, const KivoTheme& item) {
  std::weak_ptr<ThemeSettingsModel> weak = page.model;
  return AnyView(ThemePreviewPane{item, page.applied && *page.applied == item.id, page.ui->surface(), [weak, item] {
                                    if (const auto model = weak.lock()) model->apply(item);
                                  }});
}

AnyView wideLayout(const PageReading& page) {
  std::vector<AnyView> rows;
  for (const auto& theme : page.filtered) {
    // Compares with the resolved preview, not with the model's selectedID(), so a theme shown only
    // as a fallback is marked too if it is listed.
    const bool selected = page.preview && page.preview->id == theme.id;
    rows.push_back(AnyView(kivo_ui::AppListRow(selected, std::nullopt,
                                               [model = page.model, refresh = page.refresh, id = theme.id] {
                                                 // preview() raises no revision, so without the
                                                 // refresh after it the pane and the marked row would
                                                 // not follow the tap.
                                                 model->preview(id);
                                                 refresh();
                                               },
                                               rowContent(page, theme)))
                       .id(theme.id));
  }
  if (rows.empty()) rows.push_back(emptyList());
  AnyView list = kivo_ui::appSurface(ScrollView(VStack(std::move(rows), {.spacing = 4}).padding(8)).frame(FlexibleFrame{.maxHeight = infinity}),
                                     kivo_ui::AppSurfaceStyle::of(kivo_ui::AppSurfaceStyle::Kind::panel), 0, std::nullopt)
                     .frame(300.0, std::nullopt);
  // An empty filtered list does not empty this pane: the preview falls back to the first of all
  // themes, and the prompt appears only when the service has none.
  AnyView preview = page.preview ? previewPane(page, *page.preview)
                                 : AnyView(kivo_ui::AppEmptyState::make("paintpalette", kivo_ui::ContentText::verbatim(text("Select a Theme")),
                                                                        std::nullopt, kivo_ui::AppEmptyState::Size::regular));
  return VStack({headerRow(page).padding(EdgeInsets{24, 24, 12, 24}), AnyView(kivo_ui::AppDivider{Axis::horizontal}),
                 HStack({list, AnyView(kivo_ui::AppDivider{Axis::vertical}), preview.frame(fill)}, {.spacing = 0})
                     .frame(FlexibleFrame{.maxHeight = infinity})},
                {.alignment = HorizontalAlignment::leading, .spacing = 0})
      .frame(fill);
}

// pushed holds the id of the opened theme and takes the place of a navigation stack: set means the
// pane, empty means the list. The id is looked up again on each evaluation, so the pane shows the
// current record, and if that theme is gone the list is drawn instead.
AnyView compactLayout(const PageReading& page, const State<std::optional<std::string>>& pushed) {
  if (const auto id = pushed.get()) {
    for (const auto& theme : page.all)
      if (theme.id == *id) {
        AnyView back = Button(HStack({Symbol("chevron.left"), Text(theme.displayName)}, {.spacing = 4}),
                              [pushed] { pushed.set(std::nullopt); })
                           .foregroundColor(page.ui->primary())
                           .padding(12);
        return VStack({back, previewPane(page, theme).frame(fill)}, {.alignment = HorizontalAlignment::leading, .spacing = 0})
            .frame(fill);
      }
  }
  std::vector<AnyView> rows;
  // A tap here sets only pushed and leaves the model's previewed theme alone. The theme's id is
  // the row's identity, so a row keeps it when the filter changes its position.
  for (const auto& theme : page.filtered)
    rows.push_back(Button(rowContent(page, theme).padding(EdgeInsets{9, 10, 9, 10}), [pushed, id = theme.id] { pushed.set(id); })
                       .id(theme.id));
  if (rows.empty()) rows.push_back(emptyList());
  AnyView column = VStack({headerRow(page), filterControl(page).padding(12), AnyView(kivo_ui::AppDivider{Axis::horizontal}),
                           VStack(std::move(rows), {.spacing = 4})},
                          {.alignment = HorizontalAlignment::leading, .spacing = 16})
                       .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()});
  return ScrollView(column.padding(24)).frame(fill);
}

}  // namespace

// The order matters: the model must exist and have its preview set before the page is read, and
// the reading must be complete before a layout uses it.
AnyView ThemeSettingsDetailView::body(ViewContext& context) const {
  // The argument is built on each evaluation, so it is only an empty holder; the model, which
  // subscribes to the service, is made behind the null check below.
  const auto holder = context.state(std::make_shared<ModelHolder>()).get();
  if (!holder->model) {
    holder->model = ThemeSettingsModel::make(theme);
    // The first frame already previews the applied theme; appearing does it again.
    holder->model->appear();
  }
  const ObservedRevision observation(context);
  // A counter whose value means nothing. It is raised to have the body evaluated again and is read
  // below for that reason alone.
  const auto refreshed = context.state<std::int64_t>(0);
  const auto pushed = context.state<std::optional<std::string>>(std::nullopt);
  const auto ui = kivo_ui::observeTheme(context).wrappedValue();
  (void)refreshed.get();

  // Both layouts draw from this one reading, so the header, rows and pane agree within a frame.
  PageReading page{holder->model, ui, theme->themes(), holder->model->filteredThemes(), theme->selectedThemeId(),
                   holder->model->resolvedPreviewItem(), [refreshed] { refreshed.set(refreshed.get() + 1); }};
  AnyView layout = isCompact(context) ? compactLayout(page, pushed) : wideLayout(page);
  AnyView scaffold = kivo_ui::appSurface(std::move(layout), kivo_ui::AppSurfaceStyle::of(kivo_ui::AppSurfaceStyle::Kind::panel),
                                         0, std::nullopt);
  std::weak_ptr<provider_theme::ThemeProviding> weakService = theme;
  // Coming on screen sets the preview back to the applied theme if there is one. The counter is
  // raised afterwards because appear() announces nothing.
  AnyView shown = scaffold.frame(fill).onAppear([model = holder->model, refreshed] {
    model->appear();
    refreshed.set(refreshed.get() + 1);
  });
  // The event's content is not needed, as the body reads the service afresh after each bump. The
  // service is held weakly, and when it is gone there is no handle to follow.
  return observation.follow(std::move(shown), [weakService](std::function<void()> bump) -> ObservedRevision::Handle {
    const auto service = weakService.lock();
    if (!service) return nullptr;
    return service->observe([bump = std::move(bump)](const provider_theme::ThemeProvidingEvent&) { bump(); });
  });
}

// The header's text, the icon tile and the cards take the previewed record's colours, while the
// pane's background is the one handed in by the page, which passes the applied UI theme's surface.
// In the compact layout the status goes under the titles instead of beside them.
AnyView ThemePreviewPane::body(ViewContext& context) const {
  const bool compact = isCompact(context);
  const auto& p = item.palette;
  const Color textPrimary = p.textPrimary.color();
  const Color textSecondary = p.textSecondary.color();
  const AnyView tile = Symbol(item.iconName)
                           .font(Font::system(38, FontWeight::semibold))
                           .foregroundColor(item.resolvedIconColor())
                           .frame(64.0, 64.0)
                           .background(ColorView(p.accentPrimary.color().withOpacity(0.14)))
                           .clipShape(ShapeOutline::roundedRectangle(10));
  // These are localization keys, translated where the titles are built.
  const char* appearance = item.appearanceKind == provider_theme::ThemeAppearanceKind::dark    ? "Dark Theme"
                           : item.appearanceKind == provider_theme::ThemeAppearanceKind::light ? "Light Theme"
                                                                                                : "Follow System Appearance";
  const AnyView titles =
      VStack({Text(item.displayName).font(Font::system(TextStyle::title2, FontWeight::semibold)).foregroundColor(textPrimary),
              Text(item.description).font(typography::caption).foregroundColor(textSecondary).fixedSize(false, true),
              Text(text(appearance)).font(typography::caption2).foregroundColor(textSecondary.withOpacity(0.8))},
             {.alignment = HorizontalAlignment::leading, .spacing = 7})
          .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()});
  // The applied theme gets a tag in place of the button, so it cannot be applied again from here.
  const AnyView status =
      isActive ? AnyView(kivo_ui::AppTag(text("Currently Using"), std::nullopt, kivo_ui::AppTag::Style::accent))
               : AnyView(kivo_ui::AppButton(text("Use"), std::string("paintbrush.fill"), kivo_ui::AppButton::Style::primary,
                                            kivo_ui::AppButton::Size::small, false, onApply));
  const AnyView header = compact ? VStack({HStack({tile, titles}, {.alignment = VerticalAlignment::top, .spacing = 14}), status},
                                          {.alignment = HorizontalAlignment::leading, .spacing = 14})
                                 : HStack({tile, titles, status}, {.alignment = VerticalAlignment::top, .spacing = 16});
  auto cards = themePreviewSampleCards(item);
  AnyView cardArea;
  if (compact) {
    cardArea = VStack(std::move(cards), {.spacing = 14});
  } else {
    // Gives the wide layout's cards equal heights, with the spacer inside each card taking up the
    // rest. Four cards of 200 with three gaps of 14 and a padding of 24 above and below come to
    // 890. Compact cards keep their natural height.
    for (auto& card : cards) card = card.frame(std::nullopt, 200.0);
    cardArea = LazyVGrid({GridItem::flexible()}, indexedRows(std::move(cards)), 14)
                   .padding(24)
                   .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::topLeading()})
                   .background(ColorView(p.backgroundLight.color().withOpacity(0.45)))
                   .clipShape(ShapeOutline::roundedRectangle(12));
  }
  // The header stays outside the scroll view, so the theme's name and the Use button remain in
  // sight while the cards scroll.
  return VStack({header.padding(EdgeInsets{22, 22, 12, 22}), AnyView(kivo_ui::AppDivider{Axis::horizontal}),
                 ScrollView(cardArea.padding(22).frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::topLeading()}))},
                {.alignment = HorizontalAlignment::leading, .spacing = 0})
      .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::topLeading()})
      .background(ColorView(containerBackground))
      .accessibilityIdentifier(themePreviewPaneIdentifier);
}

}  // namespace kivo::kivo_theme_pack
