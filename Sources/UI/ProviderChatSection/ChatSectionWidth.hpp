#pragma once

#include <limits>

#include "KivoUICore/LengthBounds.hpp"

namespace kivo::provider_chat_section {

// The chat column's width triple. The constructor is the only way to build one and normalises its
// arguments: the minimum is finite and not negative (else 0), a finite maximum (negative included)
// is raised to the minimum and any other is +infinity, and the ideal lies within both (the minimum
// when not finite).
class ChatSectionWidth {
 public:
  ChatSectionWidth(double minWidth, double idealWidth, double maxWidth)
      : bounds_(ui_core::LengthBounds::normalized(minWidth, idealWidth, maxWidth)) {}

  // 280, 320, infinity.
  static ChatSectionWidth defaultWidth() { return ChatSectionWidth(280, 320, std::numeric_limits<double>::infinity()); }

  double minWidth() const { return bounds_.lower; }
  double idealWidth() const { return bounds_.ideal; }
  double maxWidth() const { return bounds_.upper; }

  // The same minimum and maximum with another ideal, normalised.
  ChatSectionWidth withIdealWidth(double idealWidth) const {
    return ChatSectionWidth(minWidth(), idealWidth, maxWidth());
  }
  // `width` clamped into [minWidth, maxWidth]; a non-finite width counts as minWidth.
  double clamped(double width) const { return bounds_.clamped(width); }

  friend bool operator==(const ChatSectionWidth&, const ChatSectionWidth&) = default;

 private:
  ui_core::LengthBounds bounds_;
};

}  // namespace kivo::provider_chat_section
