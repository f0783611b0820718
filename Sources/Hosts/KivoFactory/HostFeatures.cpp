#include "KivoFactory/HostFeatures.hpp"

#include <csignal>

#include "KivoFactory/KivoFactoryBundle.hpp"

namespace kivo::kivo_factory {

std::vector<HostStatusMenuItem> HostStatusBarConfiguration::defaultMenuItems(const HostIdentity& identity) {
  return {
      HostStatusMenuItem{identity.appName, identity.mainWindowID, identity.accessibilityPrefix + ".statusbar.main",
                         false, nullptr},
      HostStatusMenuItem{kivoFactoryLocalizedString("Settings..."), identity.settingsWindowID,
                         identity.accessibilityPrefix + ".statusbar.settings", false, nullptr},
      // Quitting asks the process to terminate, the same request the system sends at log-out, so
      // that the host shuts down in order rather than exiting on the spot.
      HostStatusMenuItem{kivoFactoryLocalizedString("Quit"), std::nullopt,
                         identity.accessibilityPrefix + ".statusbar.quit", true, [] { std::raise(SIGTERM); }},
  };
}

}  // namespace kivo::kivo_factory
