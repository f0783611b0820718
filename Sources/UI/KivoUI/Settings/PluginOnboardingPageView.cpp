/*
 * Assembles a plugin's introduction page from plain data and wraps poster data in the view type
 * that the plugin toggle row takes. The page stacks a hero line, an optional feature list, a
 * flexible gap and an optional tip, with spacing 0 so that each optional block brings its own
 * 24-point top inset. Theme objects are observed first, and the colours are then read from that
 * one theme value.
 */
#include "KivoUI/Settings/PluginOnboardingPageView.hpp"

#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Glass/GlassSupport.hpp"
#include "KivoUI/Foundation/KivoUITheme.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

AnyView PluginOnboardingPageView::body(ViewContext& context) const {
  for (const auto& object : theme.observedObjects()) context.observe(object);
  const UIThemePtr& t = theme.wrappedValue();
  const Color primary = t->primary();
  // The symbol takes its badge's gradient as a tint: the core colours symbols with one colour, so
  // the gradient's first colour is used.
  AnyView badge = ZStack({Circle(LinearGradient::diagonal({primary.withOpacity(0.15), primary.withOpacity(0.05)})).frame(64.0, 64.0),
                          Symbol(icon).font(Font::system(28, FontWeight::semibold)).foregroundColor(primary)});
  // Lifting the line limit and fixing only the vertical size lets the description wrap at the
  // offered width and keep its full height instead of being truncated. The feature and tip texts
  // use the same pair.
  AnyView hero = HStack({badge,
                         VStack({Text(displayName).font(DesignTokens::Typography::title).foregroundColor(t->textPrimary()),
                                 Text(description)
                                     .font(DesignTokens::Typography::subheadline)
                                     .foregroundColor(t->textSecondary())
                                     .lineLimit(std::nullopt)
                                     .fixedSize(false, true)},
                                {.alignment = HorizontalAlignment::leading, .spacing = 6}),
                         Spacer()},
                        {.spacing = 20});
  AnyView featureList;
  // With no features the list stays an empty view, so its top inset disappears along with it.
  if (!features.empty()) {
    std::vector<AnyView> rows;
    for (std::size_t i = 0; i < features.size(); ++i) {
      const Feature& feature = features[i];
      AnyView tile = ZStack({Shape(ShapeOutline::roundedRectangle(8), Paint(t->textSecondary().withOpacity(0.08))).frame(36.0, 36.0),
                             Symbol(feature.icon).font(Font::system(16, FontWeight::medium)).foregroundColor(t->textPrimary())});
      // The background comes before the clip so that the tint gets the rounded corners as well.
      // The row's identity is the feature's UUID, not its position, so it follows the feature when
      // the list is reordered. Feature::make draws a new UUID on each call, so keep the records
      // between builds if the rows are to keep their identity.
      rows.push_back(HStack({tile,
                             VStack({Text(feature.title).font(DesignTokens::Typography::subheadlineMedium).foregroundColor(t->textPrimary()),
                                     Text(feature.description)
                                         .font(DesignTokens::Typography::footnote)
                                         .foregroundColor(t->textSecondary())
                                         .lineLimit(std::nullopt)
                                         .fixedSize(false, true)},
                                    {.alignment = HorizontalAlignment::leading, .spacing = 3}),
                             Spacer()},
                            {.spacing = 14})
                         .padding(14)
                         .background(Rectangle(t->textSecondary().withOpacity(0.05)))
                         .clipShape(ShapeOutline::roundedRectangle(12))
                         .id(Identity(feature.id.uuidString())));
      // Adds a divider after each feature but the last: three features give five entries. The
      // stack's spacing of 8 applies on both sides of the one-point line, so neighbouring features
      // end up 17 apart.
      if (i + 1 < features.size())
        rows.push_back(Rectangle(detail::platformColor(context, detail::separatorColor())).frame(std::nullopt, 1.0).opacity(0.3));
    }
    featureList = VStack(std::move(rows), {.spacing = 8}).padding(EdgeInsets{24, 0, 0, 0});
  }
  AnyView tipBox;
  // Presence alone decides whether the box is built; the text is not inspected. One outline serves
  // both fill and stroke, so their corners match.
  if (tip) {
    const auto outline = ShapeOutline::roundedRectangle(10);
    tipBox = HStack({Symbol("lightbulb.fill").font(Font::system(14, FontWeight::regular)).foregroundColor(t->warning()),
                     Text(*tip).font(DesignTokens::Typography::footnote).foregroundColor(t->textSecondary()).lineLimit(std::nullopt).fixedSize(false, true),
                     Spacer()},
                    {.spacing = 10})
                 .padding(12)
                 .background(ZStack({Shape(outline, Paint(t->warning().withOpacity(0.08))), StrokeBorder(outline, t->warning().withOpacity(0.2))}))
                 .padding(EdgeInsets{24, 0, 0, 0});
  }
  // The zero-minimum spacer pushes the tip to the bottom when the host offers spare height and
  // collapses to nothing when it does not.
  return VStack({hero, featureList, Spacer(0), tipBox}, {.alignment = HorizontalAlignment::leading, .spacing = 0});
}

AnyView PluginPosterSupport::poster(std::string title, std::string subtitle, std::string icon, Color accent,
                                    std::vector<AppPluginPosterMetric> metrics, std::vector<std::string> rows, std::vector<std::string> chips) {
  // The theme is left at its default, since the caller passes only an accent. The by-value
  // arguments are moved into the view, which then owns its texts and lists.
  return AnyView(AppPluginPosterView{.title = std::move(title),
                                     .subtitle = std::move(subtitle),
                                     .icon = std::move(icon),
                                     .accent = accent,
                                     .metrics = std::move(metrics),
                                     .rows = std::move(rows),
                                     .chips = std::move(chips)});
}

}  // namespace kivo::kivo_ui
