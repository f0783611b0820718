/*
 * Turns a byte count into a short localized size and shows it as a label. The shorter overload
 * only looks up the numeric locale; the longer one does the scaling, the rounding and the sign.
 * The label formats its count each time its body runs.
 */
#include "KivoUI/Content/AppSizeLabel.hpp"

#include <array>
#include <cmath>

#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Unicode/LocaleFormatting.hpp"

namespace kivo::kivo_ui {

std::string formatByteCount(std::int64_t bytes, ByteCountStyle style) {
  return formatByteCount(bytes, style, platform::unicode::environmentLocale(platform::unicode::LocaleCategory::numeric));
}

std::string formatByteCount(std::int64_t bytes, ByteCountStyle style, const std::string& localeIdentifier) {
  const bool negative = bytes < 0;
  // The magnitude in unsigned arithmetic: negating the least int64 would overflow.
  const std::uint64_t magnitude = negative ? std::uint64_t(0) - std::uint64_t(bytes) : std::uint64_t(bytes);
  const std::string sign = negative ? "-" : "";
  const double base = style == ByteCountStyle::file || style == ByteCountStyle::decimal ? 1000 : 1024;
  // Counts below one unit stay whole bytes. The singular goes by magnitude, so -1 gives "-1 byte".
  if (double(magnitude) < base)
    return sign + platform::unicode::fixedDecimalText(double(magnitude), 0, localeIdentifier) + (magnitude == 1 ? " byte" : " bytes");
  static constexpr std::array<const char*, 6> units = {"KB", "MB", "GB", "TB", "PB", "EB"};
  double value = double(magnitude) / base;
  std::size_t unit = 0;
  // 1,500,000 file bytes enter as 1500 KB and leave after one pass as 1.5 MB. The index test keeps
  // unit inside the table.
  while (value >= base && unit + 1 < units.size()) {
    value /= base;
    ++unit;
  }
  // Rounded to what is shown; a value that rounds up to a whole next unit is told in that unit.
  double shown = value < 100 ? std::round(value * 10) / 10 : std::round(value);
  // 999,999 file bytes scale to 999.999 KB, which rounds to 1000 and is written as "1 MB".
  if (shown >= base && unit + 1 < units.size()) {
    shown = 1;
    ++unit;
  }
  const int decimals = shown < 100 && shown != std::floor(shown) ? 1 : 0;
  return sign + platform::unicode::fixedDecimalText(shown, decimals, localeIdentifier) + " " + units[unit];
}

ui_core::AnyView AppSizeLabel::body(ui_core::ViewContext& context) const {
  for (const auto& object : theme.observedObjects()) context.observe(object);
  return ui_core::Text(formatByteCount(bytes, style))
      .font(DesignTokens::Typography::caption)
      .foregroundColor(theme->textSecondary());
}

}  // namespace kivo::kivo_ui
