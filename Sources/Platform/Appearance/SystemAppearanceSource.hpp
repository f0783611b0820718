#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace kivo::platform::appearance {

// What the desktop says about its look: whether it prefers a dark appearance and whether it wants
// animations. A desktop host installs one source for the process (its desktop reader over the
// session bus, DesktopAppearanceSource.hpp); the headless server installs none, so nothing is asked.
class SystemAppearanceSource {
 public:
  virtual ~SystemAppearanceSource() = default;

  // True for dark, false for light (also when the desktop states no preference); none while the
  // desktop has not answered, or when it cannot be asked. Any thread.
  virtual std::optional<bool> prefersDark() const = 0;
  // Whether the desktop animates; none when it does not say. Any thread.
  virtual std::optional<bool> animationsEnabled() const = 0;
  // Starts following the desktop. Called on the main actor, at most once; `onChange` runs there,
  // once after every change of either answer (the first answer included). Never fails: a desktop
  // that cannot be reached leaves both answers none.
  virtual void start(std::function<void()> onChange) = 0;
};

// The process's source, none until a host installs one.
std::shared_ptr<SystemAppearanceSource> installedSystemAppearanceSource();
// Replaces the process's source (none removes it); returns the previous one.
std::shared_ptr<SystemAppearanceSource> installSystemAppearanceSource(std::shared_ptr<SystemAppearanceSource> source);

}  // namespace kivo::platform::appearance
