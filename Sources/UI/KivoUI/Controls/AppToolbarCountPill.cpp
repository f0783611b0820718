/*
 * Draws a toolbar pill that toggles a popover, and the row label used in such a popover's list.
 * The pill keeps one Boolean in its view state; the button's action and the popover's binding
 * share it, so closing through either is seen by both.
 */
#include "KivoUI/Controls/AppToolbarCountPill.hpp"

#include <vector>

#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

AnyView AppToolbarCountPill::body(ViewContext& context) const {
  const auto theme = observeTheme(context).wrappedValue();
  const auto presented = context.state(false);
  const Font font = Font::system(10, FontWeight::medium);
  AnyView caption = Text(text).font(monospacedDigits ? font.monospacedDigit() : font);
  AnyView label = HStack({Symbol(systemImage).font(font), std::move(caption)}, {.spacing = 3})
                      .foregroundColor(theme->primary())
                      .padding(EdgeInsets{3, 6, 3, 6})
                      .background(RoundedRectangle(5, theme->primary().withOpacity(0.22)));
  // The popover function runs only while the state is true, so its content is not built for a
  // closed pill. Without a function an empty view stands in, even though a click still flips the
  // state.
  AnyView shown = presented.get() && popover ? popover() : AnyView(EmptyView());
  // Named by its tooltip, which says what the short text counts.
  return Button(std::move(label), [presented] { presented.set(!presented.get()); })
      .help(tooltip)
      .accessibilityLabel(tooltip)
      .popover(presented.binding(), std::move(shown), Edge::bottom);
}

AnyView AppPopoverRowLabel::body(ViewContext& context) const {
  const auto theme = observeTheme(context).wrappedValue();
  AnyView tile = Symbol(systemImage)
                     .font(Font::system(13, FontWeight::semibold))
                     .foregroundColor(theme->primary())
                     .frame(24, 24)
                     .background(RoundedRectangle(6, theme->textPrimary().withOpacity(0.06)));
  // The texts are collected in a vector so that an empty description adds no second child. The
  // title then stands alone, without the 2-point gap below it.
  std::vector<AnyView> texts{Text(title).font(Font::system(13, FontWeight::medium)).lineLimit(1).foregroundColor(theme->textPrimary())};
  if (!description.empty())
    texts.push_back(Text(description).font(Font::system(11, FontWeight::regular)).lineLimit(2).foregroundColor(theme->textSecondary()));
  return HStack({std::move(tile), VStack(std::move(texts), {.alignment = HorizontalAlignment::leading, .spacing = 2}), Spacer(),
                 trailing},
                {.spacing = 10});
}

}  // namespace kivo::kivo_ui
