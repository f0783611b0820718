#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KivoUI/Foundation/Color.hpp"
#include "KivoUI/Foundation/KivoTheme.hpp"
#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Binding.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// A value and its label, as poster and landing metric tiles show them.
struct AppPluginPosterMetric {
  std::string value;
  std::string label;
  bool operator==(const AppPluginPosterMetric&) const = default;
};

// The standard poster of a plugin: over a diagonal wash of the accent, the symbol tile, title (two
// lines), subtitle (three lines) and at most three chips on the left; metric tiles sharing one line
// and a short list of rows (the first one accented) in a right column at most 245 wide.
struct AppPluginPosterView {
  KivoTheme theme;
  std::string title;
  std::string subtitle;
  std::string icon;
  Color accent;
  std::vector<AppPluginPosterMetric> metrics;
  std::vector<std::string> rows;
  std::vector<std::string> chips;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// A centred caption (caption2, tertiary) across the full width on the bar material, padded 24 by 8.
struct AppSettingsStatsBar {
  KivoTheme theme;
  std::string text;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The pager arithmetic of the toggle row. A stored index past the list is clamped when read, never
// corrected.
namespace PosterPager {
std::size_t currentIndex(std::int64_t stored, std::size_t count);
std::int64_t previous(std::int64_t stored, std::size_t count);
std::int64_t next(std::int64_t stored, std::size_t count);
}  // namespace PosterPager

// One plugin as a card: a 280-high poster area (the placeholder poster without posters, one poster,
// or the current one with a pager of previous, dots and next from two on) above a bar with the
// symbol, name, description and an "Enabled"/"Enable" pill that flips `isEnabled`.
struct AppSettingsPluginToggleRow {
  static constexpr double posterHeight = 280;

  KivoTheme theme;
  std::string name;
  std::string description;
  std::string icon;
  std::vector<ui_core::AnyView> posterViews;
  ui_core::Binding<bool> isEnabled;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// How many of a set are enabled, as a 32-point ring with the percentage inside.
struct AppMiniProgressRing {
  // enabled / total when total ≥ 1, else 0; not limited to 1.
  static double fraction(std::int64_t total, std::int64_t enabled);
  // The fraction times 100 truncated toward zero, saturated to the 64-bit range; 0 when total < 1.
  static std::int64_t percentage(std::int64_t total, std::int64_t enabled);

  KivoTheme theme;
  std::int64_t total = 0;
  std::int64_t enabled = 0;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui
