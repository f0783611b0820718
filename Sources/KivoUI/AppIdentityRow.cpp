/*
 * Builds three small one-line pieces: a title with metadata, a label between two dividers, and a
 * capsule tag. Each body reads the theme from the context and returns a horizontal stack. Metadata
 * is filtered when a row is made, so its body draws every entry it holds. Only the tag keeps
 * state: a hover flag that its pointer handler sets and a later evaluation turns into a scale.
 */
#include "KivoUI/AppIdentityRow.hpp"

#include <algorithm>

#include "KivoUI/AppDivider.hpp"
#include "KivoUI/ContentViewSupport.hpp"
#include "KivoUI/DesignTokens.hpp"
#include "KivoUI/KivoMotion.hpp"
#include "Platform/Unicode/Graphemes.hpp"
#include "Platform/Unicode/UTF8.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

namespace {
// Whether some character of the text starts with a code point that is not white space.
bool hasVisibleCharacter(const std::string& text) {
  // For " a" the starts are 0 and 1: the space fails and the letter passes, so the text counts as
  // visible. The size check keeps the decode inside the text if a boundary equals its length, and
  // an empty text gives false.
  const auto boundaries = platform::unicode::graphemeBoundaries(text);
  return std::any_of(boundaries.begin(), boundaries.end(), [&](std::size_t start) {
    return start < text.size() && !platform::unicode::isWhitespaceOrNewline(platform::unicode::decodeUTF8(text, start).value);
  });
}
}  // namespace

AppIdentityRow AppIdentityRow::make(std::string title, std::vector<std::string> metadata, std::optional<Color> titleColor,
                                    std::optional<Color> metadataColor) {
  // Remaining entries keep their order and their own spaces: {"v2", "  ", "beta"} becomes {"v2",
  // "beta"}. A row built by filling the struct directly skips this step.
  std::erase_if(metadata, [](const std::string& entry) { return !hasVisibleCharacter(entry); });
  return {std::move(title), std::move(metadata), titleColor, metadataColor};
}

AnyView AppIdentityRow::body(ViewContext& context) const {
  const KivoTheme theme = observeTheme(context);
  // Colours given by the caller win over the theme's, separately for title and metadata.
  std::vector<AnyView> children{Text(title)
                                    .font(DesignTokens::Typography::subheadlineMedium)
                                    .foregroundColor(titleColor.value_or(theme->textPrimary()))
                                    .lineLimit(1)};
  for (const auto& entry : metadata)
    children.push_back(Text(entry).font(DesignTokens::Typography::caption).foregroundColor(metadataColor.value_or(theme->textTertiary())).lineLimit(1));
  return HStack(std::move(children), {.spacing = 4});
}

AnyView AppLabeledDivider::body(ViewContext& context) const {
  const KivoTheme theme = observeTheme(context);
  std::vector<AnyView> label{Text(title).font(DesignTokens::Typography::caption.weighted(FontWeight::medium)).foregroundColor(theme->textSecondary())};
  if (detail) label.push_back(Text(*detail).font(DesignTokens::Typography::caption).foregroundColor(theme->textTertiary()));
  // The label is fixed at its ideal size, so the dividers take up the change when the row's width
  // varies.
  return HStack({AnyView(AppDivider{Axis::horizontal}), HStack(std::move(label), {.spacing = 4}).fixedSize(),
                 AnyView(AppDivider{Axis::horizontal})},
                {.spacing = 12})
      .padding(EdgeInsets{8, 0, 8, 0});
}

AnyView AppTag::body(ViewContext& context) const {
  const auto hovering = context.state(false);
  const KivoTheme theme = observeTheme(context);
  const bool reduced = motionReduced(context);
  const bool isHovering = hovering.get();
  const Color ink = style == Style::accent ? theme->primary() : theme->textSecondary();
  const Color fill = style == Style::accent ? theme->primary().withOpacity(0.12) : theme->textSecondary().withOpacity(0.08);
  std::vector<AnyView> children;
  if (systemImage) children.push_back(Symbol(*systemImage).font(Font::system(10, FontWeight::medium)).foregroundColor(ink).frame(10.0, 10.0));
  // Its ideal width: a stack beside a framed symbol offers a text less than it needs.
  children.push_back(Text(title).font(AppTypography::caption2Medium).foregroundColor(ink).lineLimit(1).fixedSize());
  // With reduced motion the scale stays at 1.0 even while the hover flag is true.
  return HStack(std::move(children), {.spacing = 4})
      .padding(EdgeInsets::symmetric(8, 3))
      .background(Capsule(fill))
      .scaleEffect(isHovering && !reduced ? KivoMotion::hoverScale : 1.0)
      .animation(hoverAnimation(reduced), isHovering)
      .onHover([hovering, reduced](bool inside) {
        // The outer handler runs after body has returned, so it holds copies of the state handle
        // and the motion setting.
        KivoMotion::withOptionalAnimation(hoverAnimation(reduced), [&] { hovering.set(inside); });
      });
}

}  // namespace kivo::kivo_ui
