#include "ProviderMessageRendering/DOvuvMessageAppearance.hpp"

namespace kivo::provider_message_rendering {

MessageColor MessageColor::rgb(int red, int green, int blue, double opacity) {
  return MessageColor{red / 255.0, green / 255.0, blue / 255.0, opacity};
}

const DOvuvMessageAppearance::Palette& DOvuvMessageAppearance::light() {
  static const Palette palette{
      .background = MessageColor::rgb(248, 248, 248),
      .border = MessageColor::rgb(13, 13, 13, 0.1),
      .hover = MessageColor::rgb(13, 13, 13, 0.05),
      .selected = MessageColor::rgb(13, 13, 13, 0.05),
      .panel = MessageColor::rgb(255, 255, 255),
      .card = MessageColor::rgb(255, 255, 255),
      .popover = MessageColor::rgb(255, 255, 255),
      .surface = MessageColor::rgb(13, 13, 13, 0.03),
      .foreground = MessageColor::rgb(38, 38, 38),
      .subtle = MessageColor::rgb(38, 38, 38, 0.6),
      .subtlest = MessageColor::rgb(38, 38, 38, 0.4),
      .destructive = MessageColor::rgb(224, 49, 49),
      .warning = MessageColor::rgb(224, 123, 0),
      .inlineCode = MessageColor::rgb(230, 230, 230),
      .inlineCodeOverlay = MessageColor::rgb(230, 230, 230, 0.5),
      .iconBlue = MessageColor::rgb(0, 102, 221),
  };
  return palette;
}

const DOvuvMessageAppearance::Palette& DOvuvMessageAppearance::dark() {
  static const Palette palette{
      .background = MessageColor::rgb(22, 22, 22),
      .border = MessageColor::rgb(255, 255, 255, 0.1),
      .hover = MessageColor::rgb(255, 255, 255, 0.05),
      .selected = MessageColor::rgb(255, 255, 255, 0.1),
      .panel = MessageColor::rgb(32, 32, 32),
      .card = MessageColor::rgb(43, 43, 43),
      .popover = MessageColor::rgb(43, 43, 43),
      .surface = MessageColor::rgb(255, 255, 255, 0.05),
      .foreground = MessageColor::rgb(212, 212, 212),
      .subtle = MessageColor::rgb(212, 212, 212, 0.6),
      .subtlest = MessageColor::rgb(212, 212, 212, 0.3),
      .destructive = MessageColor::rgb(255, 92, 92),
      .warning = MessageColor::rgb(255, 138, 48),
      .inlineCode = MessageColor::rgb(54, 54, 54),
      .inlineCodeOverlay = MessageColor::rgb(54, 54, 54, 0.5),
      .iconBlue = MessageColor::rgb(128, 190, 255),
  };
  return palette;
}

const DOvuvMessageAppearance::Palette& DOvuvMessageAppearance::palette(MessageColorScheme scheme) {
  return scheme == MessageColorScheme::dark ? dark() : light();
}

}  // namespace kivo::provider_message_rendering
