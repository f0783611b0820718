#pragma once

#include <optional>
#include <string>

namespace kivo::kivo_factory {

// A size in points.
struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// Who the host is: its display name, its logging subsystem, its window identifiers and sizes.
struct HostIdentity {
  std::string appName;          // display name; title of the first default status-menu item
  std::string loggerSubsystem;  // subsystem of the bootstrapper's log (category "bootstrap")
  std::string mainWindowID;
  std::string settingsWindowID;
  std::string accessibilityPrefix;  // e.g. prefix + ".statusbar.main"
  std::optional<Size> mainWindowMinimumSize;
  std::optional<Size> settingsWindowMinimumSize;
  Size mainWindowDefaultSize;
  Size settingsWindowDefaultSize;

  friend bool operator==(const HostIdentity&, const HostIdentity&) = default;
};

}  // namespace kivo::kivo_factory
