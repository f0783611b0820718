#pragma once

#include <optional>

#include "KivoUI/Foundation/Color.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::kivo_ui {

// Who wrote a chat message. Only the user and the assistant look different; the other five share
// one look (an error message is red only through the bubble's error flag, never through its role).
enum class MessageBubbleRole { user, assistant, tool, status, error, system, other };

// Paddings, radius and colours of a message bubble. Every field may be changed on a copy of
// `standard()`.
struct AppMessageBubbleStyle {
  double contentPadding = 10;            // on all four sides
  double assistantTrailingPadding = 20;  // on the trailing side as well, assistant only
  double cornerRadius = 8;
  Color errorBackground;
  Color userBackground;
  Color assistantBackground;
  Color defaultBackground;
  Color errorForeground;
  Color defaultForeground;
  std::optional<Color> backgroundOverride;  // the fill in every case when present
  std::optional<Color> foregroundOverride;  // the foreground in every case when present

  bool operator==(const AppMessageBubbleStyle&) const = default;

  // The shared default: error FF453A (fill at 0.1), user 0A84FF at 0.1, assistant clear, others
  // 98989E at 0.1; text 1C1C1E in light appearances and FFFFFF in dark ones. Made once, on first
  // use (thread-safe): its text colour is that of the appearance at that moment and stays so.
  static const AppMessageBubbleStyle& standard();
};

// The bubble's choices for one message, and the view they make around its content.
struct AppMessageBubbleModifier {
  MessageBubbleRole role = MessageBubbleRole::other;
  bool isError = false;
  AppMessageBubbleStyle style = AppMessageBubbleStyle::standard();

  // Override, then the error flag, then the role.
  Color background() const;
  Color foreground() const;
  double trailingPadding() const;  // beyond contentPadding

  // The content padded, filled, coloured and clipped to the continuous rounded rectangle.
  ui_core::AnyView body(ui_core::AnyView content) const;
};

// `content` inside the bubble of a message of `role`.
ui_core::AnyView appMessageBubble(ui_core::AnyView content, MessageBubbleRole role, bool isError = false,
                                  const AppMessageBubbleStyle& style = AppMessageBubbleStyle::standard());

}  // namespace kivo::kivo_ui
