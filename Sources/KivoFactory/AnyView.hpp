#pragma once

#include <any>

namespace kivo::kivo_factory {

// A type-erased view value of the user-interface layer. The host passes views through without
// looking inside them; the view library gives them their concrete types.
using AnyView = std::any;

}  // namespace kivo::kivo_factory
