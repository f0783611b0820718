#pragma once

#include "KivoUICore/Animation.hpp"

namespace kivo::kivo_ui {
using ui_core::Animation;
using ui_core::currentTransactionAnimation;
using ui_core::withTransaction;
}  // namespace kivo::kivo_ui
