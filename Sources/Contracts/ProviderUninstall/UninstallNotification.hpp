#pragma once

#include <string_view>

namespace kivo::provider_uninstall {

// Posted on the default notification centre, by any sender, before the application's data is
// removed; the file log stops writing when it hears it. Nothing in the server posts it.
constexpr std::string_view willUninstallNotification() noexcept { return "com.vorlane.kivo.uninstall.will-uninstall"; }

}  // namespace kivo::provider_uninstall
