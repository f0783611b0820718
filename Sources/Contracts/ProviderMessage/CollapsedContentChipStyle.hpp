#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivo::provider_message {

// Style constants of the chip that shows a collapsed block.
struct CollapsedContentChipStyle {
  static constexpr double cornerRadius = 4;
  static constexpr double horizontalPadding = 10;
  static constexpr double iconSize = 11;
  static constexpr double iconSpacing = 6;
  static constexpr double detailSpacing = 6;
  static constexpr double titleSize = 12;
  static constexpr double detailSize = 10;
  static constexpr double fillOpacity = 0.06;
  static constexpr double strokeOpacity = 0.12;
  static constexpr double strokeWidth = 1;
  static constexpr double hoverFillOpacity = 0.1;
  static constexpr double hoverStrokeOpacity = 0.24;
  static constexpr double maximumWidth = 320;
  static constexpr double inlineVerticalPadding = 1;
  static constexpr double standaloneVerticalPadding = 6;
  // A space, U+00B7 MIDDLE DOT, a space.
  static constexpr std::string_view separator = " \u00B7 ";

  struct SplitTitle {
    std::string label;
    std::optional<std::string> detail;

    friend bool operator==(const SplitTitle&, const SplitTitle&) = default;
  };

  // The title before the first separator as `label` and the rest as `detail` (none when there is
  // no separator or nothing follows it).
  static SplitTitle split(std::string_view title);
};

}  // namespace kivo::provider_message
