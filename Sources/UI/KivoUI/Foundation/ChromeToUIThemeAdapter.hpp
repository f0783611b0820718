#pragma once

#include <memory>
#include <string>

#include "KivoUI/Foundation/KivoAppChromeTheme.hpp"
#include "KivoUI/Foundation/KivoUITheme.hpp"

namespace kivo::kivo_ui {

// Presents a chrome theme as a UI theme, so that one chosen theme colours the chrome and every
// view. Nothing is kept but the chrome theme: each answer asks it again, so a chrome theme whose
// colours follow the appearance yields the current ones. The status colours (success, warning,
// error) are fixed and the chrome theme's glow colours are not used.
class ChromeToUIThemeAdapter final : public KivoUITheme {
 public:
  // `chrome` must not be null.
  explicit ChromeToUIThemeAdapter(std::shared_ptr<const KivoAppChromeTheme> chrome) : chrome(std::move(chrome)) {}

  const std::shared_ptr<const KivoAppChromeTheme> chrome;

  const std::string& id() const override { return chrome->identifier(); }
  const std::string& name() const override { return chrome->displayName(); }
  Color primary() const override { return chrome->accentColors().primary; }
  Color primarySecondary() const override { return chrome->accentColors().secondary; }
  Color textPrimary() const override { return chrome->textPrimary(); }
  Color textSecondary() const override { return chrome->textSecondary(); }
  Color textTertiary() const override { return chrome->textTertiary(); }
  Color textDisabled() const override { return chrome->textTertiary().withOpacity(0.7); }
  Color background() const override { return chrome->atmosphereColors().deep; }
  Color surface() const override { return chrome->atmosphereColors().medium; }
  Color elevatedSurface() const override { return chrome->atmosphereColors().light; }
  Color overlay() const override { return chrome->atmosphereColors().medium.withOpacity(0.85); }
  Color divider() const override { return chrome->divider(); }
  // 30D158, FF9F0A and FF453A in both appearances.
  Color success() const override;
  Color warning() const override;
  Color error() const override;
  Color info() const override { return chrome->accentColors().tertiary; }
  Color glowAccent() const override { return chrome->accentColors().primary; }
  Color emphasisText() const override { return chrome->emphasisText(); }
  Color hoverFill() const override { return chrome->hoverBackground(false); }
  Color selectionFill() const override { return chrome->hoverBackground(true); }
  Color darkText() const override { return chrome->darkText(); }

  // The scheme the chrome theme stands for: dark, light, or the resolved system colour scheme.
  ColorScheme preferredColorScheme() const;
};

}  // namespace kivo::kivo_ui
