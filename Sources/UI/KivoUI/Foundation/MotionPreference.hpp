#pragma once

#include "KivoUICore/MotionPreference.hpp"

namespace kivo::kivo_ui {
using ui_core::effectiveMotionPreference;
using ui_core::KivoMotionPreference;
}  // namespace kivo::kivo_ui
