#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/Appearance/SystemAppearanceSource.hpp"

namespace kivo::platform::appearance {

struct DesktopAppearanceOptions {
  // The bus to ask (a D-Bus address); none: the session bus.
  std::optional<std::string> busAddress;
};

// The desktop's appearance on Linux. The light/dark preference is the freedesktop settings
// portal's "color-scheme" of the namespace "org.freedesktop.appearance" (1 dark, 2 light, 0 no
// preference, which reads as light), followed through the portal's SettingChanged signal; when no
// portal answers, GSettings' org.gnome.desktop.interface "color-scheme" ("prefer-dark" is dark),
// until a portal that starts later answers (it is asked again whenever its name gets an owner).
// Animations are GSettings' org.gnome.desktop.interface "enable-animations". Both are asked on a
// thread of the reader's own once it is started, so a slow or missing bus never holds up the
// caller; a bus or schema that is missing is logged once and leaves the answer none. Destroying the
// reader stops its thread.
std::shared_ptr<SystemAppearanceSource> makeDesktopAppearanceSource(DesktopAppearanceOptions options = {});

}  // namespace kivo::platform::appearance
