#pragma once

#include <string>
#include <utility>
#include <vector>

#include "KivoUI/Foundation/Color.hpp"
#include "KivoUI/Foundation/EditorSyntaxPalette.hpp"
#include "KivoUI/Foundation/Geometry.hpp"

namespace kivo::kivo_ui {

namespace ChromeThemes {

struct AccentColors {
  Color primary;
  Color secondary;
  Color tertiary;
  bool operator==(const AccentColors&) const = default;
};

struct AtmosphereColors {
  Color deep;
  Color medium;
  Color light;
  bool operator==(const AtmosphereColors&) const = default;
};

struct GlowColors {
  Color subtle;
  Color medium;
  Color intense;
  bool operator==(const GlowColors&) const = default;
};

}  // namespace ChromeThemes

// One blurred circle of a chrome theme's background decoration: `diameter` points across, filled
// with `fill`, blurred with `blurRadius`, its centre at `center` in the coordinates of the decorated
// container (origin at its top-leading corner).
struct DecorationCircle {
  RadialGradient fill;
  double diameter = 0;
  double blurRadius = 0;
  Point center;
  bool operator==(const DecorationCircle&) const = default;
};

// What a chrome theme draws behind the chrome of a container, bottom layer first.
struct BackgroundDecoration {
  std::vector<DecorationCircle> layers;
  bool operator==(const BackgroundDecoration&) const = default;
};

// A chrome theme: the colours of the desktop chrome (window, sidebar and panel backgrounds, text,
// accents, atmosphere shades, glows, gradients and a background decoration). A theme supplies its
// identity and its three colour groups; every other answer has a default computed from the theme's
// own answers at the moment of the call, which a theme may replace. Values are immutable; any
// thread.
class KivoAppChromeTheme {
 public:
  virtual ~KivoAppChromeTheme() = default;

  virtual const std::string& identifier() const = 0;
  virtual const std::string& displayName() const = 0;
  virtual const std::string& compactName() const = 0;
  virtual const std::string& description() const = 0;
  // A symbol name.
  virtual const std::string& iconName() const = 0;
  virtual Color iconColor() const = 0;
  virtual ThemeAppearanceKind appearanceKind() const = 0;

  // The editor theme to use for a requested one: the id unchanged.
  virtual std::string resolvedThemeId(const std::string& themeID) const { return themeID; }
  // derivedEditorSyntaxPalette() by default.
  virtual EditorSyntaxPalette editorSyntaxPalette(ColorScheme scheme) const {
    return derivedEditorSyntaxPalette(scheme);
  }
  virtual ChromeThemes::AccentColors accentColors() const = 0;
  virtual ChromeThemes::AtmosphereColors atmosphereColors() const = 0;
  virtual ChromeThemes::GlowColors glowColors() const = 0;
  // Atmosphere deep, medium, light, medium, deep; diagonal.
  virtual LinearGradient accentSweepGradient() const;
  // Glow intense, medium, subtle, then clear, from the centre out to radius 250.
  virtual RadialGradient atmosphereRadialGradient() const;
  // Clear, white at opacity 0.15, clear; diagonal.
  virtual LinearGradient sheenGradient() const;
  virtual Color panelBackground() const { return atmosphereColors().medium; }
  virtual Color windowBackground() const { return atmosphereColors().deep; }
  virtual Color selectionBackground() const { return accentColors().primary.withOpacity(0.22); }
  virtual Color textOnAccent() const { return textPrimary(); }
  // The theme's darkest text colour, which text on an accent fill takes where white reads worse:
  // the light appearance's default primary text, 1C1C1E.
  virtual Color darkText() const;
  // The light/dark hex colours 1C1C1E / FFFFFF.
  virtual Color textPrimary() const;
  // 6B6B7B / EBEBF5 at opacity 0.72.
  virtual Color textSecondary() const;
  // 98989E / EBEBF5 at opacity 0.48.
  virtual Color textTertiary() const;
  virtual Color sidebarBackground() const { return atmosphereColors().medium; }
  virtual Color titleText() const { return textPrimary(); }
  virtual Color divider() const { return textTertiary().withOpacity(0.18); }
  // The accent primary at 0.14 when active, the primary text at 0.08 otherwise.
  virtual Color hoverBackground(bool isActive) const;
  virtual Color emphasisText() const { return textPrimary(); }
  // Two circles: the atmosphere radial gradient, 600 across, blurred 120, centred 200 points up and
  // to the left of the container's centre; and glow intense, medium, clear out to radius 250, 500
  // across, blurred 120, centred on the container's bottom-trailing corner.
  virtual BackgroundDecoration backgroundDecoration(Size container) const;

  // The palette derived from this theme's answers for a colour scheme (see EditorSyntaxPalette.cpp).
  EditorSyntaxPalette derivedEditorSyntaxPalette(ColorScheme scheme) const;

  bool isDarkAppearance() const { return appearanceKind() == ThemeAppearanceKind::dark; }
  bool followsSystemAppearance() const { return appearanceKind() == ThemeAppearanceKind::system; }
  // Dark: true; light: false; system: whether the system appearance is dark now (the interface-style
  // default, read at each call).
  bool prefersDarkAppearance() const;
};

// The seven identity answers of a chrome theme, as a theme that keeps them in the value holds them.
struct ChromeThemeIdentity {
  std::string identifier;
  std::string displayName;
  std::string compactName;
  std::string description;
  std::string iconName;
  Color iconColor;
  ThemeAppearanceKind appearanceKind = ThemeAppearanceKind::system;
};

// A chrome theme whose identity is stored when the value is made.
class StoredIdentityChromeTheme : public KivoAppChromeTheme {
 public:
  const std::string& identifier() const override { return identity_.identifier; }
  const std::string& displayName() const override { return identity_.displayName; }
  const std::string& compactName() const override { return identity_.compactName; }
  const std::string& description() const override { return identity_.description; }
  const std::string& iconName() const override { return identity_.iconName; }
  Color iconColor() const override { return identity_.iconColor; }
  ThemeAppearanceKind appearanceKind() const override { return identity_.appearanceKind; }

 protected:
  explicit StoredIdentityChromeTheme(ChromeThemeIdentity identity) : identity_(std::move(identity)) {}

 private:
  ChromeThemeIdentity identity_;
};

}  // namespace kivo::kivo_ui
