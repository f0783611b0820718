#pragma once

#include "KivoUICore/Font.hpp"

namespace kivo::kivo_ui {
using ui_core::Font;
using ui_core::FontDesign;
using ui_core::FontWeight;
using ui_core::TextStyle;
}  // namespace kivo::kivo_ui
