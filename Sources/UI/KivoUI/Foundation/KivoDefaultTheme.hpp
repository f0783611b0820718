#pragma once

#include <string>

#include "KivoUI/Foundation/KivoUITheme.hpp"

namespace kivo::kivo_ui {

// The built-in UI theme, held before any theme is applied. Its light/dark colours are picked when
// the value is made, from the active chrome theme's appearance, and kept: a value made under the
// placeholder (dark) carries the dark colours for good.
class KivoDefaultTheme final : public KivoUITheme {
 public:
  KivoDefaultTheme();

  const std::string& id() const override { return id_; }
  const std::string& name() const override { return name_; }
  Color primary() const override { return primary_; }
  Color primarySecondary() const override { return primarySecondary_; }
  Color textPrimary() const override { return textPrimary_; }
  Color textSecondary() const override { return textSecondary_; }
  Color textTertiary() const override { return textTertiary_; }
  Color textDisabled() const override { return textDisabled_; }
  Color background() const override { return background_; }
  Color surface() const override { return surface_; }
  Color elevatedSurface() const override { return elevatedSurface_; }
  Color overlay() const override { return overlay_; }
  Color divider() const override { return divider_; }
  Color success() const override { return success_; }
  Color successGlow() const override { return successGlow_; }
  Color warning() const override { return warning_; }
  Color warningGlow() const override { return warningGlow_; }
  Color error() const override { return error_; }
  Color errorGlow() const override { return errorGlow_; }
  Color info() const override { return info_; }
  Color infoGlow() const override { return infoGlow_; }
  Color glowAccent() const override { return glowAccent_; }
  // The light appearance's primary text, 1C1917.
  Color darkText() const override;

 private:
  std::string id_;
  std::string name_;
  Color primary_;
  Color primarySecondary_;
  Color textPrimary_;
  Color textSecondary_;
  Color textTertiary_;
  Color textDisabled_;
  Color background_;
  Color surface_;
  Color elevatedSurface_;
  Color overlay_;
  Color divider_;
  Color success_;
  Color successGlow_;
  Color warning_;
  Color warningGlow_;
  Color error_;
  Color errorGlow_;
  Color info_;
  Color infoGlow_;
  Color glowAccent_;
};

}  // namespace kivo::kivo_ui
