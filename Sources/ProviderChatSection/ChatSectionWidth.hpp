#pragma once

namespace kivo::provider_chat_section {

// The chat column's width triple. Built through the normalising constructor it always holds
// 0 <= minWidth <= idealWidth <= maxWidth with the first two finite; maxWidth may be infinite.
struct ChatSectionWidth {
  // Normalises: a negative or non-finite minimum becomes 0; a finite maximum (negative included) is
  // raised to the minimum, any other becomes infinity; a non-finite ideal becomes the minimum, and
  // the ideal is then clamped into [minimum, maximum].
  ChatSectionWidth(double minWidth, double idealWidth, double maxWidth);

  // 280, 320, infinity.
  static ChatSectionWidth defaultWidth();

  // The same minimum and maximum with another ideal, normalised.
  ChatSectionWidth withIdealWidth(double idealWidth) const;
  // `width` clamped into [minWidth, maxWidth]; a non-finite width counts as minWidth.
  double clamped(double width) const;

  double minWidth() const { return minWidth_; }
  double idealWidth() const { return idealWidth_; }
  double maxWidth() const { return maxWidth_; }

  friend bool operator==(const ChatSectionWidth&, const ChatSectionWidth&) = default;

 private:
  double minWidth_;
  double idealWidth_;
  double maxWidth_;
};

}  // namespace kivo::provider_chat_section
