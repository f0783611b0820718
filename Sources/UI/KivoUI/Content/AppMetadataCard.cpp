/*
 * Provides a card and the labelled rows meant to be stacked in it; the card adds no insets or
 * gaps, so spacing is decided by the rows.
 */
#include "KivoUI/Content/AppMetadataCard.hpp"

#include "KivoUI/Content/AppCard.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

AnyView AppMetadataCard::body(ViewContext&) const {
  return AnyView(AppCard{AppCardStyle::subtle, cornerRadius, EdgeInsets{}, false, 1, std::nullopt, 0.08, VStack({content}, {.spacing = 0})});
}

AnyView AppMetadataRow::body(ViewContext& context) const {
  const KivoTheme theme = observeTheme(context);
  const Color secondary = theme->textSecondary();
  // Without a symbol name an empty view stands in, and it still gets the 20 × 20 frame below, so
  // titles line up across rows with and without symbols.
  AnyView icon = systemImage.empty() ? EmptyView() : Symbol(systemImage).font(Font::system(15, FontWeight::medium)).foregroundColor(secondary);
  // With the default label width, values start 12 + 20 + 10 + 112 + 10 = 164 points from the row's
  // leading edge.
  return HStack({icon.frame(20.0, 20.0),
                 Text(title)
                     .font(AppTypography::subheadline)
                     .foregroundColor(secondary)
                     .lineLimit(std::nullopt)
                     .frame(labelWidth, std::nullopt, Alignment::leading()),
                 value.frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::topLeading()})},
                {.alignment = VerticalAlignment::top, .spacing = 10})
      .padding(EdgeInsets::symmetric(12, 10));
}

}  // namespace kivo::kivo_ui
