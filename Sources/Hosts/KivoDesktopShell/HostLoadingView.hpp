#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Geometry.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_desktop {

// The built-in colours of the loading screen, used while no theme catalog is registered.
struct HostLoadingPalette {
  ui_core::ColorScheme scheme = ui_core::ColorScheme::light;

  ui_core::Color accent() const;
  ui_core::Color secondaryAccent() const;
  ui_core::Color titleText() const;
  ui_core::Color messageText() const;
};

// What the loading screen says while the kernel starts; the messages advance on a fixed timer, not
// with the boot.
enum class HostLoadingStage { starting = 0, loadingPlugins = 1, preparingInterface = 2 };

struct HostLoadingTimeline {
  static constexpr std::chrono::milliseconds revealDelay{400};
  static constexpr std::chrono::milliseconds loadingPluginsDelay{260};
  // Measured from the moment the stage before it began.
  static constexpr std::chrono::milliseconds preparingInterfaceDelay{520};
  // One turn of the brand arc.
  static constexpr double arcTurnSeconds = 1.4;

  // The English text, looked up in the host's string table.
  static std::string message(HostLoadingStage stage);
  // The arc's rotation in degrees for a clock reading in seconds: a turn every 1.4 s.
  static double arcAngle(double seconds);
};

// The full-window screen shown while the kernel boots: the window background, the chrome theme's
// decoration, a backdrop glow while no theme catalog exists and, from 400 ms after it appears, the
// brand mark, the application's name and the stage message. One accessibility container with the
// identifier prefix + ".kernel.loading". Main actor.
class HostLoadingView {
 public:
  HostLoadingView(std::string appName, std::string accessibilityPrefix, ui_core::AnyView brandOverlay = {});

  ui_core::AnyView body(ui_core::ViewContext& context) const;

 private:
  std::string appName_;
  std::string accessibilityPrefix_;
  ui_core::AnyView brandOverlay_;
};

}  // namespace kivo::kivo_desktop
