#pragma once

#include <string>

#include "KivoUI/Foundation/Color.hpp"
#include "KivoUI/Foundation/Geometry.hpp"

namespace kivo::kivo_ui {

// A UI colour theme: what every view reads its colours from. A theme supplies its id, its name and
// seventeen base colours; the glows, gradients and fills below have defaults computed from those on
// every read, which a theme may replace. Values are immutable; any thread.
class KivoUITheme {
 public:
  virtual ~KivoUITheme() = default;

  virtual const std::string& id() const = 0;
  virtual const std::string& name() const = 0;
  virtual Color primary() const = 0;
  virtual Color primarySecondary() const = 0;
  virtual Color textPrimary() const = 0;
  virtual Color textSecondary() const = 0;
  virtual Color textTertiary() const = 0;
  virtual Color textDisabled() const = 0;
  virtual Color background() const = 0;
  virtual Color surface() const = 0;
  virtual Color elevatedSurface() const = 0;
  virtual Color overlay() const = 0;
  virtual Color divider() const = 0;
  virtual Color success() const = 0;
  // The status colour at opacity 0.65, for each of the four.
  virtual Color successGlow() const { return success().withOpacity(0.65); }
  virtual Color warning() const = 0;
  virtual Color warningGlow() const { return warning().withOpacity(0.65); }
  virtual Color error() const = 0;
  virtual Color errorGlow() const { return error().withOpacity(0.65); }
  virtual Color info() const = 0;
  virtual Color infoGlow() const { return info().withOpacity(0.65); }
  // Primary, then primary secondary; diagonal.
  virtual LinearGradient primaryGradient() const;
  // Background, then elevated surface; diagonal.
  virtual LinearGradient backgroundGradient() const;
  // Primary, primary secondary, info; diagonal.
  virtual LinearGradient accentGradient() const;
  // Info, then primary; leading to trailing.
  virtual LinearGradient horizontalAccentGradient() const;
  // Clear, the divider at opacity 0.55, clear; diagonal.
  virtual LinearGradient fadingDividerGradient() const;
  virtual Color glowAccent() const { return primary(); }
  virtual Color emphasisText() const { return textPrimary(); }
  virtual Color hoverFill() const { return textPrimary().withOpacity(0.08); }
  virtual Color selectionFill() const { return primary().withOpacity(0.14); }
  // The theme's dark text colour, which text on its light fills takes: 1C1C1E by default.
  virtual Color darkText() const;
  // Text and symbols drawn on a solid fill of the primary colour: white or the dark text, whichever
  // reads with the higher contrast on that fill.
  Color textOnPrimary() const;

  // The fills and separators views derive from a theme, each reading its colour afresh.
  Color textSecondaryFill8() const { return textSecondary().withOpacity(0.08); }
  Color textSecondaryFill10() const { return textSecondary().withOpacity(0.1); }
  Color primaryFill10() const { return primary().withOpacity(0.1); }
  Color textSecondaryFill14() const { return textSecondary().withOpacity(0.14); }
  Color dividerStrong() const { return divider().withOpacity(0.9); }
  Color textSecondaryFill5() const { return textSecondary().withOpacity(0.05); }
  Color primaryFill12() const { return primary().withOpacity(0.12); }
  Color surfaceColor() const { return surface(); }
  Color dividerColor() const { return divider(); }
  Color primaryFill32() const { return primary().withOpacity(0.32); }
  Color elevatedSurfaceStrong() const { return elevatedSurface().withOpacity(0.96); }
  Color textSecondaryFill6() const { return textSecondary().withOpacity(0.06); }
  Color backgroundColor() const { return background(); }
  Color primaryFill55() const { return primary().withOpacity(0.55); }
};

// The colour scheme that suits a UI theme: dark when its primary text is light (luma
// 0.299 R + 0.587 G + 0.114 B above 0.5), light otherwise. Windows take their appearance from it.
ColorScheme preferredColorScheme(const KivoUITheme& theme);

}  // namespace kivo::kivo_ui
