/*
 * Turns a message's role, error flag and style into colours and padding, then wraps the content
 * with them. The free function is a shortcut that fills a modifier and calls its body.
 */
#include "KivoUI/Content/AppMessageBubble.hpp"

#include <utility>

#include "KivoUI/Foundation/HexColor.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

// The reference is to one const object shared by all callers, so a variation starts from a copy.
const AppMessageBubbleStyle& AppMessageBubbleStyle::standard() {
  static const AppMessageBubbleStyle style = [] {
    AppMessageBubbleStyle s;
    s.errorBackground = colorFromHex("FF453A").withOpacity(0.1);
    s.userBackground = colorFromHex("0A84FF").withOpacity(0.1);
    s.assistantBackground = clearColor;
    s.defaultBackground = colorFromHex("98989E").withOpacity(0.1);
    s.errorForeground = colorFromHex("FF453A");
    s.defaultForeground = adaptiveHexColor("1C1C1E", "FFFFFF");
    return s;
  }();
  return style;
}

// An override hides even the error fill. Without one, a failed user message gets the error fill,
// because the flag is tested before the role.
Color AppMessageBubbleModifier::background() const {
  if (style.backgroundOverride) return *style.backgroundOverride;
  if (isError) return style.errorBackground;
  switch (role) {
    case MessageBubbleRole::user:
      return style.userBackground;
    case MessageBubbleRole::assistant:
      return style.assistantBackground;
    default:
      return style.defaultBackground;
  }
}

// The role plays no part here: user and assistant text share the default colour.
Color AppMessageBubbleModifier::foreground() const {
  if (style.foregroundOverride) return *style.foregroundOverride;
  return isError ? style.errorForeground : style.defaultForeground;
}

double AppMessageBubbleModifier::trailingPadding() const {
  return role == MessageBubbleRole::assistant ? style.assistantTrailingPadding : 0;
}

// Both paddings come before the background so that the fill covers them: by default an assistant
// bubble has 10 + 20 = 30 points at its trailing edge, others 10. Clipping comes last to round the
// filled area.
ui_core::AnyView AppMessageBubbleModifier::body(ui_core::AnyView content) const {
  return content.padding(style.contentPadding)
      .padding(ui_core::EdgeInsets{0, 0, 0, trailingPadding()})
      .background(ui_core::ColorView(background()))
      .foregroundColor(foreground())
      .clipShape(ui_core::ShapeOutline::roundedRectangle(style.cornerRadius));
}

// The style is copied into the modifier.
ui_core::AnyView appMessageBubble(ui_core::AnyView content, MessageBubbleRole role, bool isError,
                                  const AppMessageBubbleStyle& style) {
  return AppMessageBubbleModifier{role, isError, style}.body(std::move(content));
}

}  // namespace kivo::kivo_ui
