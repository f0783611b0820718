#pragma once

#include <cstdint>

namespace kivo::kit_terminal_core {

// A colour of the user interface: components between 0 and 1.
struct PlatformColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  static constexpr PlatformColor grey(double white, double alpha) { return {white, white, white, alpha}; }
  bool operator==(const PlatformColor&) const = default;
};

// A colour of the emulator's palette: three 16-bit components.
struct EmulatorColor {
  std::uint16_t red = 0;
  std::uint16_t green = 0;
  std::uint16_t blue = 0;

  // Each component c × 65535, clamped to 0…65535 and truncated toward zero.
  static EmulatorColor fromComponents(double red, double green, double blue);
  bool operator==(const EmulatorColor&) const = default;
};

}  // namespace kivo::kit_terminal_core
