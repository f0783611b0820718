#pragma once

#include <cstdint>
#include <string>

#include "KivoUI/Foundation/KivoTheme.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// How a byte count is told: file and decimal sizes count in units of 1000 bytes, memory and binary
// sizes in units of 1024.
enum class ByteCountStyle { file, memory, decimal, binary };

// A byte count as a short size: "0 bytes", "1 byte", "999 bytes", then the largest unit (KB, MB, GB,
// TB, PB, EB) the count reaches, with one decimal below 100 units ("1.5 KB", "12 MB" without a
// trailing ".0", "512 KB"). A negative count keeps its sign; every int64 value, the least included,
// is told. The number is written in the locale's digits and decimal mark ("1,5 KB" in German), in
// the user's LC_NUMERIC locale unless one is given.
std::string formatByteCount(std::int64_t bytes, ByteCountStyle style);
std::string formatByteCount(std::int64_t bytes, ByteCountStyle style, const std::string& localeIdentifier);

// A byte count in the caption font and the active theme's secondary text colour.
struct AppSizeLabel {
  KivoTheme theme;
  std::int64_t bytes = 0;
  ByteCountStyle style = ByteCountStyle::file;

  AppSizeLabel(std::int64_t bytes, ByteCountStyle style) : bytes(bytes), style(style) {}
  bool operator==(const AppSizeLabel& other) const { return bytes == other.bytes && style == other.style; }
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui
