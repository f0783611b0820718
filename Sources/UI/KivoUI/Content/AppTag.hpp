#pragma once

#include <optional>
#include <string>

#include "KivoUI/Foundation/Color.hpp"
#include "KivoUI/Foundation/KivoTheme.hpp"
#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Paint.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

class KivoUITheme;

// A small chip: an optional symbol and a one-line title in a tinted, outlined rounded box. While
// the pointer is over it the fill and outline grow stronger, a soft shadow shows and (where motion
// is allowed) it grows to 1.006, eased over 0.15 s; with reduced motion the colours change at once
// and the scale stays 1.
struct AppTag {
  enum class Style { subtle, accent };

  // The colours of a chip of `style` at rest or hovered, in `theme`.
  struct Look {
    Color foreground;
    Color fill;
    Color border;
    ui_core::ShadowStyle shadow;
    bool operator==(const Look&) const = default;
  };
  static Look look(const KivoUITheme& theme, Style style, bool isHovered);

  KivoTheme theme;
  std::string title;  // shown as it is
  std::optional<std::string> systemImage;
  Style style = Style::subtle;

  explicit AppTag(std::string title, std::optional<std::string> systemImage = std::nullopt, Style style = Style::subtle)
      : title(std::move(title)), systemImage(std::move(systemImage)), style(style) {}
  bool operator==(const AppTag& other) const {
    return title == other.title && systemImage == other.systemImage && style == other.style;
  }
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// A role name as a chip without a symbol: a neutral badge is a subtle tag, an accent one an accent tag.
struct AppRoleBadge {
  enum class Style { neutral, accent };
  std::string title;
  Style style = Style::neutral;

  bool operator==(const AppRoleBadge&) const = default;
  ui_core::AnyView body() const;
};

}  // namespace kivo::kivo_ui
