#pragma once

#include "KivoUICore/AnyView.hpp"

namespace kivo::kivo_factory {

// The host passes views through without looking inside them: the workbench services' opaque view.
using AnyView = ui_core::AnyView;

}  // namespace kivo::kivo_factory
