#include "ProviderChatSection/ChatSectionWidth.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kivo::provider_chat_section {

ChatSectionWidth::ChatSectionWidth(double minWidth, double idealWidth, double maxWidth) {
  minWidth_ = std::isfinite(minWidth) && minWidth >= 0 ? minWidth : 0;
  maxWidth_ = std::isfinite(maxWidth) ? std::max(minWidth_, maxWidth) : std::numeric_limits<double>::infinity();
  const double ideal = std::isfinite(idealWidth) ? idealWidth : minWidth_;
  idealWidth_ = std::min(std::max(ideal, minWidth_), maxWidth_);
}

ChatSectionWidth ChatSectionWidth::defaultWidth() {
  return ChatSectionWidth(280, 320, std::numeric_limits<double>::infinity());
}

ChatSectionWidth ChatSectionWidth::withIdealWidth(double idealWidth) const {
  return ChatSectionWidth(minWidth_, idealWidth, maxWidth_);
}

double ChatSectionWidth::clamped(double width) const {
  const double value = std::isfinite(width) ? width : minWidth_;
  return std::min(std::max(value, minWidth_), maxWidth_);
}

}  // namespace kivo::provider_chat_section
