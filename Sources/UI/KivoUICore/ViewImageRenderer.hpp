#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Environment.hpp"
#include "KivoUICore/Node.hpp"

namespace kivo::ui_core {

// Draws a view into pixels the way the back end's windows paint it, for pictures a user saves.
// A desktop host installs one; without it (the headless server) nothing is drawn.
class ViewImageRenderer {
 public:
  virtual ~ViewImageRenderer() = default;
  // `view` laid out `width` points wide and as tall as it wants, drawn at `scale` pixels per point;
  // none when nothing could be drawn. Main actor.
  virtual std::shared_ptr<const ImageBitmap> render(const AnyView& view, const EnvironmentValues& environment,
                                                    double width, double scale) = 0;
  // The bitmap as PNG data; none when it cannot be encoded. Safe on any thread.
  virtual std::optional<std::vector<std::uint8_t>> encodePNG(const ImageBitmap& bitmap) const = 0;

  // The installed renderer, or none.
  static std::shared_ptr<ViewImageRenderer> installed();
  // Replaces it (none removes it); returns the previous one.
  static std::shared_ptr<ViewImageRenderer> install(std::shared_ptr<ViewImageRenderer> renderer);
};

}  // namespace kivo::ui_core
