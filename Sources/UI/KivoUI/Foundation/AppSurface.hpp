#pragma once

#include <optional>

#include "KivoUI/Foundation/Color.hpp"
#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Paint.hpp"

namespace kivo::kivo_ui {

class KivoUITheme;

// The library's named backgrounds. A component names one instead of mixing its own colour, so a
// theme change reaches every surface at once.
struct AppSurfaceStyle {
  enum class Kind {
    custom,           // the caller's colour, its own opacity included
    glass,            // regular material
    glassThick,       // thick material
    glassUltraThick,  // ultra-thick material
    panel,            // surface
    popover,          // elevated surface at 0.96
    toolbar,          // secondary text at 0.06
    listRow,          // secondary text at 0.05
    listRowHover,     // secondary text at 0.08
    listRowSelected,  // accent at 0.12
    subtle,           // secondary text at 0.06, as the toolbar
  };
  Kind kind = Kind::panel;
  Color color;  // custom only

  static AppSurfaceStyle custom(Color color) { return {Kind::custom, color}; }
  static constexpr AppSurfaceStyle of(Kind kind) { return {kind, {}}; }
  bool operator==(const AppSurfaceStyle&) const = default;

  // The material of a glass style; none for the others.
  std::optional<ui_core::BlurMaterial> material() const;
  // The colour of a theme or custom style in `theme`; none for a glass style.
  std::optional<Color> fill(const KivoUITheme& theme) const;
};

// `content` on the surface: the style's fill in a continuous rounded rectangle of `cornerRadius`
// behind it, sized to it, and with a border colour that rectangle stroked `lineWidth` wide over it
// (centred on the edge, so half the width lies outside). The content is neither padded nor clipped.
// The fill follows the active UI theme.
ui_core::AnyView appSurface(ui_core::AnyView content, AppSurfaceStyle style, double cornerRadius,
                            std::optional<Color> borderColor, double lineWidth = 1);

// `content` clipped to a continuous rounded rectangle of `cornerRadius`.
ui_core::AnyView appSurfaceClip(ui_core::AnyView content, double cornerRadius);

}  // namespace kivo::kivo_ui
