#include "KivoUI/Landing/Landing.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "KivoUI/Foundation/AppDivider.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Glass/GlassRow.hpp"
#include "KivoUI/Foundation/KivoMotion.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/MainActor.hpp"
#include "Platform/Foundation/UUID.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

namespace {

const FlexibleFrame fillWidth{.maxWidth = infinity};

Color accentOf(const std::optional<Color>& tint, const KivoUITheme& theme) { return tint.value_or(theme.primary()); }

// `shape` with `fill` behind the content and a 1-point inner border over it.
AnyView outlined(AnyView content, ShapeOutline shape, Paint fill, Color border) {
  return content.background(Shape(shape, std::move(fill))).overlay(StrokeBorder(shape, border).allowsHitTesting(false));
}

AnyView outlined(AnyView content, double radius, Paint fill, Color border) {
  return outlined(std::move(content), ShapeOutline::roundedRectangle(radius), std::move(fill), border);
}

// Rows padded 8 above and below, dividers between them, in the outlined list panel the inventory
// and the shortcut list share.
AnyView dividedPanel(std::vector<std::pair<std::string, AnyView>> rows, const KivoUITheme& theme) {
  std::vector<AnyView> stacked;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    stacked.push_back(rows[i].second.padding(EdgeSet::vertical, 8).id(rows[i].first));
    if (i + 1 < rows.size()) stacked.push_back(AnyView(AppDivider{Axis::horizontal}));
  }
  return outlined(VStack(std::move(stacked), {.alignment = HorizontalAlignment::leading, .spacing = 0}).padding(EdgeInsets{6, 14, 6, 14}),
                  12, theme.textSecondary().withOpacity(0.05), theme.divider().withOpacity(0.9));
}

AnyView numberText(long long number, const char* format) {
  std::string key = format;
  const auto at = key.find("%lld");
  key.replace(at, 4, std::to_string(number));
  return Text(std::move(key));
}

// Rows identified by their position, for lazy grids.
AnyView positionedRows(std::vector<AnyView> views) {
  std::vector<std::int64_t> positions(views.size());
  for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = std::int64_t(i);
  return ForEach(positions, [](std::int64_t i) { return i; }, [views = std::move(views)](std::int64_t i) { return views[std::size_t(i)]; });
}

}  // namespace

std::string landingItemID() { return platform::foundation::UUID::random().uuidString(); }

AnyView landingAppear(AnyView content, double delay) { return AnyView(LandingAppear{std::move(content), delay}); }

AnyView LandingAppear::body(ViewContext& context) const {
  const auto shown = context.state(false);
  const auto timer = context.state<std::shared_ptr<platform::async::TimerToken>>(nullptr);
  const auto motion = context.environment().effectiveMotionPreference();
  const bool animated = !(motion.reduceMotion || motion.disableAnimations);
  const bool hidden = animated && !shown.get();
  return content.opacity(hidden ? 0 : 1)
      .offset(0, hidden ? 16 : 0)
      .scaleEffect(hidden ? 0.97 : 1, UnitPoint::top())
      .onAppear([shown, timer, animated, delay = delay] {
        if (shown.get()) return;
        // Without motion the content is shown at once, so that turning motion on later cannot hide it.
        if (!animated) return shown.set(true);
        auto reveal = [shown] { withAnimation(Animation::easeOut(0.45), [&] { shown.set(true); }); };
        if (delay <= 0) return reveal();
        timer.set(platform::async::MainActor::executor()->postAfter(
            std::chrono::duration_cast<platform::async::Duration>(std::chrono::duration<double>(delay)), reveal));
      })
      .onDisappear([timer] {
        if (const auto pending = timer.get()) pending->cancel();
      });
}

AnyView LandingHero::body(ViewContext& context) const {
  const auto theme = observeTheme(context).wrappedValue();
  const Color accent = accentOf(tint, *theme);
  const auto tileShape = ShapeOutline::roundedRectangle(14);
  AnyView tile = Symbol(icon)
                     .font(Font::system(26, FontWeight::semibold))
                     .foregroundColor(accent)
                     .frame(56.0, 56.0)
                     .background(Shape(tileShape, accent.withOpacity(0.14)))
                     .overlay(StrokeBorder(tileShape, accent.withOpacity(0.25)));
  std::vector<AnyView> column{HStack({tile,
                                      Text(tagline)
                                          .font(Font::system(20, FontWeight::semibold))
                                          .foregroundColor(theme->textPrimary())
                                          .fixedSize(false, true),
                                      Spacer(0)},
                                     {.alignment = VerticalAlignment::top, .spacing = 16})};
  if (!chips.empty()) {
    std::vector<AnyView> row;
    for (std::size_t i = 0; i < std::min(chips.size(), maximumShown); ++i)
      row.push_back(outlined(Text(chips[i])
                                 .font(AppTypography::captionMedium)
                                 .foregroundColor(theme->textSecondary())
                                 .padding(EdgeInsets{5, 10, 5, 10}),
                             ShapeOutline::capsule(), theme->surface().withOpacity(0.7), theme->divider())
                        .id(std::int64_t(i)));
    column.push_back(HStack(std::move(row), {.spacing = 8}));
  }
  if (!metrics.empty()) {
    std::vector<AnyView> row;
    for (std::size_t i = 0; i < std::min(metrics.size(), maximumShown); ++i)
      row.push_back(VStack({Text(metrics[i].value).font(AppTypography::subheadlineMedium).foregroundColor(accent).lineLimit(1),
                            Text(metrics[i].label).font(AppTypography::caption2).foregroundColor(theme->textTertiary()).lineLimit(1)},
                           {.spacing = 2})
                        .frame(fillWidth)
                        .padding(EdgeSet::vertical, 8)
                        .background(RoundedRectangle(10, theme->surface().withOpacity(0.7)))
                        .id(std::int64_t(i)));
    column.push_back(HStack(std::move(row), {.spacing = 10}));
  }
  const auto card = ShapeOutline::roundedRectangle(20);
  return ZStack({Fill(LinearGradient::diagonal({accent.withOpacity(0.22), theme->surface(), theme->surface().withOpacity(0.55)})),
                 Fill(RadialGradient{{accent.withOpacity(0.28), clearColor}, UnitPoint::topLeading(), 1, 240}),
                 VStack(std::move(column), {.alignment = HorizontalAlignment::leading, .spacing = 14}).padding(20)})
      .clipShape(card)
      .overlay(StrokeBorder(card, theme->divider()).allowsHitTesting(false));
}

AnyView LandingFeatureCard::body(ViewContext& context) const {
  const auto theme = observeTheme(context).wrappedValue();
  const bool reduced = motionReduced(context);
  const auto hovering = context.state(false);
  const Color accent = accentOf(tint, *theme);
  const bool hovered = hovering.get();
  AnyView row = HStack({Symbol(icon)
                            .font(Font::system(17, FontWeight::semibold))
                            .foregroundColor(accent)
                            .frame(38.0, 38.0)
                            .background(RoundedRectangle(10, accent.withOpacity(0.14))),
                        VStack({Text(title).font(AppTypography::subheadlineMedium).foregroundColor(theme->textPrimary()),
                                Text(description).font(AppTypography::caption).foregroundColor(theme->textSecondary()).fixedSize(false, true)},
                               {.alignment = HorizontalAlignment::leading, .spacing = 4}),
                        Spacer(0)},
                       {.alignment = VerticalAlignment::top, .spacing = 12})
                    .padding(14);
  return outlined(std::move(row), 12, theme->textSecondary().withOpacity(hovered ? 0.08 : 0.05),
                  hovered ? theme->textSecondary().withOpacity(0.14) : theme->divider().withOpacity(0.9))
      .scaleEffect(hovered && !reduced ? hoverScale : 1)
      .animation(hoverAnimation(reduced), hovered)
      .onHover([hovering, reduced](bool over) { KivoMotion::withOptionalAnimation(hoverAnimation(reduced), [&] { hovering.set(over); }); });
}

AnyView LandingFeatureGrid::body() const {
  std::vector<std::size_t> positions(items.size());
  for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = i;
  return LazyVGrid({GridItem::adaptive(minColumnWidth)},
                   ForEach(positions, [items = items](std::size_t i) { return items[i].id; },
                           [items = items](std::size_t i) {
                             const auto& item = items[i];
                             return landingAppear(AnyView(LandingFeatureCard{item.icon, item.tint, item.title, item.description}),
                                                  double(i) * 0.05);
                           }),
                   spacing, HorizontalAlignment::leading);
}

AnyView LandingInventory::body(ViewContext& context) const {
  const auto theme = observeTheme(context).wrappedValue();
  const Color accent = accentOf(tint, *theme);
  std::vector<std::pair<std::string, AnyView>> rows;
  for (const auto& item : items)
    rows.emplace_back(item.id, HStack({Symbol(item.icon).font(Font::system(13, FontWeight::medium)).foregroundColor(accent).frame(22.0, std::nullopt),
                           Text(item.title)
                               .font(item.mono ? AppTypography::captionMono : AppTypography::captionMedium)
                               .foregroundColor(theme->textPrimary()),
                           item.description ? Text(*item.description).font(AppTypography::caption).foregroundColor(theme->textTertiary()).lineLimit(1)
                                            : AnyView(),
                           Spacer(0)},
                          {.spacing = 11}));
  return dividedPanel(std::move(rows), *theme);
}

AnyView LandingPipeline::body(ViewContext& context) const {
  const auto theme = observeTheme(context).wrappedValue();
  const Color accent = accentOf(tint, *theme);
  std::vector<AnyView> groups;
  for (std::size_t i = 0; i < stages.size(); ++i) {
    const auto& stage = stages[i];
    if (i >= 1)
      groups.push_back(Symbol("chevron.right")
                           .font(Font::system(13, FontWeight::semibold))
                           .foregroundColor(theme->textTertiary())
                           .frame(20.0, std::nullopt)
                           .padding(EdgeSet::top, 14)
                           .id(stage.id + ".chevron"));
    groups.push_back(VStack({Symbol(stage.icon)
                                 .font(Font::system(20, FontWeight::semibold))
                                 .foregroundColor(accent)
                                 .frame(46.0, 46.0)
                                 .background(Circle(accent.withOpacity(0.12))),
                             Text(stage.title).font(AppTypography::captionMedium).foregroundColor(theme->textPrimary()),
                             stage.subtitle ? Text(*stage.subtitle)
                                                  .font(AppTypography::caption2)
                                                  .foregroundColor(theme->textTertiary())
                                                  .fixedSize(false, true)
                                            : AnyView()},
                            {.spacing = 8})
                         .frame(fillWidth)
                         .id(stage.id));
  }
  return landingAppear(HStack(std::move(groups), {.alignment = VerticalAlignment::top, .spacing = 0}), 0.05);
}

AnyView LandingSection::body(ViewContext&) const {
  const AnyView header(GlassSectionHeader{KivoTheme(), icon, title, subtitle, std::nullopt, icon ? 16.0 : 8.0});
  return VStack({header, content}, {.alignment = HorizontalAlignment::leading, .spacing = spacing});
}

AnyView LandingShortcutRow::body(ViewContext& context) const {
  const auto theme = observeTheme(context).wrappedValue();
  return HStack({Text(shortcut.description).font(AppTypography::caption).foregroundColor(theme->textPrimary()), Spacer(),
                 Text(shortcut.keys)
                     .font(AppTypography::captionMono)
                     .foregroundColor(theme->textSecondary())
                     .padding(EdgeInsets{3, 8, 3, 8})
                     .background(RoundedRectangle(6, theme->textSecondary().withOpacity(0.1)))});
}

AnyView LandingShortcutList::body(ViewContext& context) const {
  const auto theme = observeTheme(context).wrappedValue();
  std::vector<std::pair<std::string, AnyView>> rows;
  for (const auto& shortcut : shortcuts) rows.emplace_back(shortcut.id, AnyView(LandingShortcutRow{shortcut}));
  return dividedPanel(std::move(rows), *theme);
}

AnyView LandingSpotlight::body(ViewContext& context) const {
  const auto theme = observeTheme(context).wrappedValue();
  const Color accent = accentOf(tint, *theme);
  AnyView tile = Symbol(icon)
                     .font(Font::system(24, FontWeight::semibold))
                     .foregroundColor(accent)
                     .frame(52.0, 52.0)
                     .background(RoundedRectangle(13, accent.withOpacity(0.14)));
  AnyView texts = VStack({Text(title).font(Font::system(16, FontWeight::semibold)).foregroundColor(theme->textPrimary()),
                          Text(message).font(AppTypography::footnoteMedium).foregroundColor(theme->textSecondary()).fixedSize(false, true),
                          trailing ? trailing() : AnyView()},
                         {.alignment = HorizontalAlignment::leading, .spacing = 6});
  return outlined(HStack({tile, texts, Spacer(0)}, {.alignment = VerticalAlignment::top, .spacing = 16}).padding(18), 14,
                  LinearGradient::diagonal({accent.withOpacity(0.1), theme->textSecondary().withOpacity(0.04)}),
                  accent.withOpacity(0.22));
}

AnyView LandingStatStrip::body(ViewContext& context) const {
  const auto theme = observeTheme(context).wrappedValue();
  const Color accent = accentOf(tint, *theme);
  std::vector<AnyView> tiles;
  for (const auto& metric : metrics)
    tiles.push_back(outlined(VStack({Text(metric.value)
                                         .font(Font::system(20, FontWeight::bold, FontDesign::rounded))
                                         .foregroundColor(accent)
                                         .lineLimit(1)
                                         .minimumScaleFactor(0.7),
                                     Text(metric.label).font(AppTypography::caption2).foregroundColor(theme->textTertiary()).lineLimit(1)},
                                    {.spacing = 3})
                                 .frame(fillWidth)
                                 .padding(EdgeSet::vertical, 12),
                             12, theme->textSecondary().withOpacity(0.05), theme->divider().withOpacity(0.9)));
  return LazyVGrid({GridItem::adaptive(minimumTileWidth)}, positionedRows(std::move(tiles)), spacing, HorizontalAlignment::leading);
}

AnyView LandingStepFlow::body(ViewContext& context) const {
  const auto theme = observeTheme(context).wrappedValue();
  std::vector<AnyView> rows;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& step = steps[i];
    const bool last = i + 1 == steps.size();
    AnyView mark = step.icon ? Symbol(*step.icon).font(Font::system(11, FontWeight::semibold))
                             : numberText((long long)(i + 1), "%lld").font(Font::system(12, FontWeight::bold, FontDesign::rounded));
    AnyView badge = ZStack({Circle(theme->primary().withOpacity(0.15)), mark.foregroundColor(theme->primary())}).frame(28.0, 28.0);
    AnyView marker = VStack({badge, last ? AnyView() : Rectangle(theme->divider()).frame(2.0, std::nullopt).padding(EdgeSet::vertical, 4)},
                            {.spacing = 0})
                         .frame(28.0, std::nullopt);
    AnyView texts = VStack({Text(step.title).font(AppTypography::subheadlineMedium).foregroundColor(theme->textPrimary()),
                            Text(step.description).font(AppTypography::caption).foregroundColor(theme->textSecondary()).fixedSize(false, true)},
                           {.alignment = HorizontalAlignment::leading, .spacing = 3})
                        .padding(EdgeSet::bottom, last ? 0 : 22);
    rows.push_back(landingAppear(HStack({marker, texts}, {.alignment = VerticalAlignment::top, .spacing = 12}), double(i) * 0.06).id(step.id));
  }
  return VStack(std::move(rows), {.alignment = HorizontalAlignment::leading, .spacing = 0});
}

}  // namespace kivo::kivo_ui
