#pragma once

namespace kivo::provider_message_rendering {

// An sRGB colour with components and opacity in 0...1.
struct MessageColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double opacity = 1;

  // From 8-bit components, at the given opacity.
  static MessageColor rgb(int red, int green, int blue, double opacity = 1);

  friend bool operator==(const MessageColor&, const MessageColor&) = default;
};

enum class MessageColorScheme { light, dark };

// The colours of the message look that goes with the dovuv response style.
struct DOvuvMessageAppearance {
  struct Palette {
    MessageColor background, border, hover, selected, panel, card, popover, surface, foreground, subtle, subtlest,
        destructive, warning, inlineCode, inlineCodeOverlay, iconBlue;

    friend bool operator==(const Palette&, const Palette&) = default;
  };

  DOvuvMessageAppearance() = delete;

  static const Palette& light();
  static const Palette& dark();
  // dark for the dark scheme, light for any other.
  static const Palette& palette(MessageColorScheme scheme);
};

}  // namespace kivo::provider_message_rendering
