/*
 * Draws plugin posters, a card that pages through posters above an enable bar, a centred text bar
 * and a small progress ring. Each body starts with read, which subscribes the context to the theme
 * before any colour is used. The card keeps its page as a stored number and passes it through
 * PosterPager for display and for stepping, so a number left over from a longer list still leads
 * to an existing poster. The ring and its label share one fraction, but only the ring clamps it.
 */
#include "KivoUI/Settings/AppSettingsPluginRows.hpp"

#include <cmath>
#include <limits>

#include "KivoUI/Content/AppCard.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Glass/GlassSupport.hpp"
#include "KivoUI/Foundation/KivoUILocalization.hpp"
#include "KivoUI/Foundation/KivoUITheme.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

namespace {

constexpr Animation pagerCurve = Animation::easeInOut(0.18);

const UIThemePtr& read(ViewContext& context, const KivoTheme& theme) {
  // Observing comes with reading, so a body that gets its theme through here is also registered
  // for the theme's changes.
  for (const auto& object : theme.observedObjects()) context.observe(object);
  return theme.wrappedValue();
}

// The same radius as the card's own corners, shared by posters, tiles and icon squares.
ShapeOutline rounded8() { return ShapeOutline::roundedRectangle(8); }

// A capsule tag: verbatim text in caption2 medium on the secondary text at 0.1.
AnyView tag(const KivoUITheme& theme, const std::string& text, double horizontal, double vertical) {
  // EdgeInsets takes the top first although the parameters put horizontal first: a call with 9 and
  // 5 gives 5 above and below and 9 at the sides.
  return Text(text)
      .font(AppTypography::caption2Medium)
      .foregroundColor(theme.textSecondary())
      .lineLimit(1)
      .padding(EdgeInsets{vertical, horizontal, vertical, horizontal})
      .background(Capsule(theme.textSecondary().withOpacity(0.1)));
}

AnyView iconTile(const std::string& icon, Font font, Color color, Color fill, double side) {
  // The frame comes before the background, so the fill covers the whole square and not just the
  // glyph.
  return Symbol(icon).font(font).foregroundColor(color).frame(side, side).background(Shape(rounded8(), Paint(fill)));
}

}  // namespace

AnyView AppPluginPosterView::body(ViewContext& context) const {
  const UIThemePtr& t = read(context, theme);
  std::vector<AnyView> left{
      iconTile(icon, Font::system(34, FontWeight::semibold), accent, accent.withOpacity(0.13), 64),
      VStack({Text(title).font(AppTypography::title2Semibold).foregroundColor(t->textPrimary()).lineLimit(2),
              Text(subtitle).font(AppTypography::caption).foregroundColor(t->textSecondary()).lineLimit(3)},
             {.alignment = HorizontalAlignment::leading, .spacing = 5})};
  if (!chips.empty()) {
    std::vector<AnyView> line;
    // Chips after the third are dropped without notice. Identity follows the text, not the
    // position, so a chip keeps it when the list is reordered.
    for (std::size_t i = 0; i < chips.size() && i < 3; ++i) line.push_back(tag(*t, chips[i], 9, 5).id(Identity(chips[i])));
    left.push_back(HStack(std::move(line), {.spacing = 6}));
  }
  // Takes up the remaining height, which holds the icon, texts and chips at the top.
  left.push_back(Spacer(0));
  std::vector<AnyView> right;
  if (!metrics.empty()) {
    std::vector<AnyView> tiles;
    // The unlimited width lets the tiles share the strip. The newline in the identity keeps pairs
    // apart that would otherwise join to the same text, such as "1" with "2x" and "12" with "x".
    for (const AppPluginPosterMetric& metric : metrics)
      tiles.push_back(VStack({Text(metric.value).font(AppTypography::subheadlineMedium).foregroundColor(accent).lineLimit(1),
                              Text(metric.label).font(AppTypography::caption2).foregroundColor(t->textTertiary()).lineLimit(1)},
                             {.spacing = 3})
                          .frame(FlexibleFrame{.maxWidth = infinity})
                          .padding(EdgeInsets{10, 0, 10, 0})
                          .background(Shape(rounded8(), Paint(t->surface().withOpacity(0.82))))
                          .id(Identity(metric.value + "\n" + metric.label)));
    right.push_back(HStack(std::move(tiles), {.spacing = 8}));
  }
  if (!rows.empty()) {
    std::vector<AnyView> items;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // The first row is emphasised with an accent dot and a denser background; the others recede.
      const bool first = i == 0;
      items.push_back(HStack({Circle(first ? accent : t->textTertiary().withOpacity(0.35)).frame(7.0, 7.0),
                              Text(rows[i]).font(AppTypography::caption).foregroundColor(t->textPrimary()).lineLimit(1), Spacer(0)},
                             {.spacing = 9})
                          .padding(EdgeInsets{9, 12, 9, 12})
                          .background(Shape(rounded8(), Paint(t->surface().withOpacity(first ? 0.94 : 0.64)))));
    }
    right.push_back(VStack(std::move(items), {.spacing = 8}));
  }
  // The gradient lies behind both columns. The right one is capped at 245, so extra width goes to
  // the texts on the left.
  return ZStack({Fill(LinearGradient::diagonal({accent.withOpacity(0.22), t->surface(), t->surface().withOpacity(0.62)})),
                 HStack({VStack(std::move(left), {.alignment = HorizontalAlignment::leading, .spacing = 14}),
                         VStack(std::move(right), {.spacing = 10}).frame(FlexibleFrame{.maxWidth = 245})},
                        {.spacing = 18})
                     .padding(24)});
}

AnyView AppSettingsStatsBar::body(ViewContext& context) const {
  const UIThemePtr& t = read(context, theme);
  // Equal spacers centre the text, and the padding is inside the material.
  return HStack({Spacer(), Text(text).font(AppTypography::caption2).foregroundColor(t->textTertiary()), Spacer()})
      .padding(EdgeInsets{8, 0, 8, 0})
      .padding(EdgeInsets{0, 24, 0, 24})
      .background(themedMaterial(*t, DesignTokens::Material::thin));
}

std::size_t PosterPager::currentIndex(std::int64_t stored, std::size_t count) {
  // Negative numbers must be caught before the cast, where they would turn into huge unsigned
  // values and select the last poster. An empty list also gives 0, which is not a valid subscript,
  // so callers check the count first.
  if (count == 0 || stored <= 0) return 0;
  // A stored 7 with 3 posters gives 2, the last one.
  return std::min(static_cast<std::size_t>(stored), count - 1);
}

std::int64_t PosterPager::previous(std::int64_t stored, std::size_t count) {
  // Returning early keeps the stored number and avoids a remainder by zero.
  if (count == 0) return stored;
  const auto n = static_cast<std::int64_t>(count);
  // Adding n matters because the remainder of a negative number is negative in C++: from index 0
  // of 3 this computes (0 - 1 + 3) % 3 = 2, where -1 % 3 would stay -1.
  return (static_cast<std::int64_t>(currentIndex(stored, count)) - 1 + n) % n;
}

std::int64_t PosterPager::next(std::int64_t stored, std::size_t count) {
  if (count == 0) return stored;
  const auto n = static_cast<std::int64_t>(count);
  // Wraps at the end: index 2 of 3 leads to 0. A stale 7 with 3 posters is first brought to 2, so
  // it also leads to 0.
  return (static_cast<std::int64_t>(currentIndex(stored, count)) + 1 + n) % n;
}

AnyView AppSettingsPluginToggleRow::body(ViewContext& context) const {
  const UIThemePtr& t = read(context, theme);
  // The stored page is not rewritten when the number of posters changes; it is brought into range
  // on each read and replaced at the next pager click.
  const auto stored = context.state(std::int64_t{0});
  const std::size_t count = posterViews.size();
  const std::size_t current = PosterPager::currentIndex(stored.get(), count);
  const bool enabled = isEnabled.get();

  auto framed = [&](AnyView poster) {
    // The border ignores hits so that the poster beneath still receives them. The padding is
    // inside the fixed height, which leaves the poster 32 points less than posterHeight.
    return poster.clipShape(rounded8())
        .overlay(StrokeBorder(rounded8(), t->divider()).allowsHitTesting(false))
        .padding(16)
        .frame(FlexibleFrame{.maxWidth = infinity})
        .frame(std::nullopt, posterHeight);
  };
  AnyView posterArea;
  if (count == 0) {
    AnyView tile = iconTile(icon, Font::system(48, FontWeight::semibold), t->primary(), t->primary().withOpacity(0.1), 84);
    // Only this placeholder replaces an empty description with a general sentence; the bar below
    // shows the description as it is.
    AnyView texts = VStack({VStack({Text(name).font(AppTypography::title2Semibold).foregroundColor(t->textPrimary()).lineLimit(1),
                                    Text(description.empty() ? "为 Kivo 增加一项可配置能力" : description)
                                        .font(AppTypography::caption)
                                        .foregroundColor(t->textSecondary())
                                        .lineLimit(2)},
                                   {.alignment = HorizontalAlignment::leading, .spacing = 5}),
                            HStack({tag(*t, "可配置", 10, 6), tag(*t, enabled ? "当前已启用" : "可按需启用", 10, 6)}, {.spacing = 8}), Spacer(0)},
                           {.alignment = HorizontalAlignment::leading, .spacing = 14});
    posterArea = framed(ZStack({Fill(LinearGradient::diagonal({t->primary().withOpacity(0.16), t->primarySecondary().withOpacity(0.08), t->surface()})),
                                HStack({tile, texts, Spacer(0)}, {.alignment = VerticalAlignment::top, .spacing = 18}).padding(24)},
                               Alignment::topLeading()));
  } else if (count == 1) {
    // A single poster needs no pager, so neither arrows nor dots are built.
    posterArea = framed(posterViews[0]);
  } else {
    auto pagerButton = [&](const char* symbol, bool forward) {
      // The handler copies the state handle and the count, and reads the page at click time, so
      // repeated clicks each step from the latest page.
      return Button(Symbol(symbol)
                        .font(AppTypography::captionMedium)
                        .foregroundColor(t->textPrimary())
                        .frame(28.0, 28.0)
                        .background(Circle(t->surface().withOpacity(0.82))),
                    [stored, count, forward] {
                      withAnimation(pagerCurve, [&] {
                        stored.set(forward ? PosterPager::next(stored.get(), count) : PosterPager::previous(stored.get(), count));
                      });
                    })
          .accessibilityLabel(forward ? "Next" : "Previous");
    };
    std::vector<AnyView> dots;
    // Dots are identified by position, so paging recolours the same dots: with 3 posters and page
    // 1, the middle one is primary.
    for (std::size_t i = 0; i < count; ++i)
      dots.push_back(Circle(i == current ? t->primary() : t->textTertiary().withOpacity(0.35)).frame(6.0, 6.0).id(Identity(static_cast<std::int64_t>(i))));
    AnyView pager = HStack({pagerButton("chevron.left", false),
                            HStack(std::move(dots), {.spacing = 5}).padding(EdgeInsets{7, 8, 7, 8}).background(Capsule(t->surface().withOpacity(0.82))),
                            pagerButton("chevron.right", true)},
                           {.spacing = 8});
    // The pager is laid over the framed poster and so escapes its clipping. Its bottom inset of 22
    // exceeds the frame's padding of 16, placing it 6 points above the lower edge of a poster that
    // fills its frame.
    posterArea = ZStack({framed(posterViews[current]), pager.padding(EdgeInsets{0, 0, 22, 0})}, Alignment::bottom());
  }

  // The label reflects the value at build time, while the click inverts the binding's value at
  // that moment. The minimum width keeps the pill steady between its two labels as long as both
  // fit in 58.
  AnyView pill = Button(LocalizedText(enabled ? "Enabled" : "Enable")
                            .font(AppTypography::captionMedium)
                            .foregroundColor(enabled ? t->textSecondary() : t->primary())
                            .frame(FlexibleFrame{.minWidth = 58})
                            .padding(EdgeInsets{6, 12, 6, 12})
                            .background(Capsule((enabled ? t->textSecondary() : t->primary()).withOpacity(0.1))),
                        [binding = isEnabled] { binding.set(!binding.get()); });
  AnyView bar = HStack({Symbol(icon)
                            .font(AppTypography::title2Semibold)
                            .foregroundColor(t->primary())
                            .frame(44.0, 44.0)
                            .background(Shape(rounded8(), Paint(t->primary().withOpacity(0.1))))
                            .overlay(StrokeBorder(rounded8(), t->divider()).allowsHitTesting(false)),
                        VStack({Text(name).font(AppTypography::subheadlineMedium).foregroundColor(t->textPrimary()).lineLimit(1),
                                Text(description).font(AppTypography::caption).foregroundColor(t->textSecondary()).lineLimit(2)},
                               {.alignment = HorizontalAlignment::leading, .spacing = 3}),
                        Spacer(12), pill},
                       {.spacing = 14})
                    .padding(16)
                    .background(Rectangle(t->surface().withOpacity(0.82)));
  // Zero padding lets the poster area and the bar reach the card's edges; each brings its own
  // insets.
  return AnyView(AppCard{.style = AppCardStyle::elevated,
                         .cornerRadius = 8,
                         .padding = EdgeInsets{0, 0, 0, 0},
                         .showShadow = true,
                         .shadowIntensity = 0.55,
                         .borderIntensity = 0.08,
                         .content = VStack({posterArea, bar}, {.alignment = HorizontalAlignment::leading, .spacing = 0})});
}

double AppMiniProgressRing::fraction(std::int64_t total, std::int64_t enabled) {
  // A total below 1 counts as no progress, which also avoids dividing by zero. The result is not
  // limited to 1: 5 enabled of 4 gives 1.25.
  return total >= 1 ? static_cast<double>(enabled) / static_cast<double>(total) : 0;
}

std::int64_t AppMiniProgressRing::percentage(std::int64_t total, std::int64_t enabled) {
  if (total < 1) return 0;
  // Cuts toward zero, so 2 of 3 is 66 and 100 is not shown before the total is reached.
  const double value = std::trunc(fraction(total, enabled) * 100);
  // Truncating a double outside the integer range is undefined: saturate instead.
  constexpr double top = 9223372036854775807.0;
  // As a double, top rounds up to 2 to the power 63, one more than the largest integer, so
  // equality must saturate too. A total of 1 with a very large enabled count gets here.
  if (value >= top) return std::numeric_limits<std::int64_t>::max();
  if (value <= -top) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

AnyView AppMiniProgressRing::body(ViewContext& context) const {
  const UIThemePtr& t = read(context, theme);
  // The arc needs a share between 0 and 1, but the label keeps the unclamped figure: 5 of 4 draws
  // a full ring around 125.
  const double shown = std::clamp(fraction(total, this->enabled), 0.0, 1.0);
  // The arc is left out at zero because a round cap can turn a stroke without length into a dot.
  return ZStack({Shape(ShapeOutline::circle(), std::nullopt, Paint(t->textSecondary().withOpacity(0.1)), StrokeStyle{3}),
                 shown > 0 ? Shape(ShapeOutline::arc(shown), std::nullopt, Paint(t->primary()), StrokeStyle{3, LineCap::round}) : AnyView(),
                 Text(detail::fillFormat("%lld%", {std::to_string(percentage(total, this->enabled))}))
                     .font(AppTypography::caption2Medium)
                     .foregroundColor(t->primary())})
      .frame(32.0, 32.0)
      .accessibilityElement(AccessibilityChildBehavior::combine);
}

}  // namespace kivo::kivo_ui
