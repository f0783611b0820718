#pragma once

#include "KivoUI/Foundation/Color.hpp"
#include "KivoUICore/Geometry.hpp"
#include "KivoUICore/Paint.hpp"

namespace kivo::kivo_ui {

// The view library's geometry and gradients are the view core's.
using ui_core::Edge;
using ui_core::EdgeInsets;
using ui_core::LinearGradient;
using ui_core::Point;
using ui_core::RadialGradient;
using ui_core::Size;
using ui_core::UnitPoint;

}  // namespace kivo::kivo_ui
