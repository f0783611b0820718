#pragma once

#include <string>

#include "KivoUICore/AnyView.hpp"

namespace kivo::kivo_factory {

// The toolbar's settings button: a compact gear icon button without label that posts
// "kivo.openSettings" (no object, no user info) on the default notification centre, which the
// desktop host answers by opening its settings window. Identifier: `accessibilityPrefix` +
// ".toolbar.settings". Main actor.
ui_core::AnyView makeHostSettingsToolbarButton(const std::string& accessibilityPrefix);

}  // namespace kivo::kivo_factory
