#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KivoUI/Landing/Landing.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// The text and figure blocks of in-app manual pages. Texts are shown as given; the numbers the
// blocks draw are shown as plain integers. No outer padding: the page spaces its blocks. Main actor.

// The page title, a line under it and a strong rule.
struct ManualHeader {
  std::string title;
  std::string subtitle;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// A section's number (as given, also 0 or negative) and title over a thin rule.
struct ManualSectionHeader {
  std::int64_t number = 0;
  std::string title;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

struct ManualBulletItem {
  std::string id = landingItemID();
  std::string text;
};

// Rows of a dot and a text that wraps in full, the dot level with its first line.
struct ManualBulletList {
  std::vector<ManualBulletItem> items;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

struct ManualStepItem {
  std::string id = landingItemID();
  std::string text;
};

// Rows numbered "1." … by position in a 20-point column aligned trailing.
struct ManualStepList {
  std::vector<ManualStepItem> items;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// A drawing framed on a faint tint of the appearance's label colour (never the theme's), full
// width, with its caption centred under it.
struct ManualFigure {
  std::string caption;
  ui_core::AnyView content;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// A numbered 14-point dot a page places on a figure.
struct ManualFigureMarker {
  std::int64_t number = 0;
  static constexpr double diameter = 14;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// A marker beside the label that explains it.
struct ManualFigureLegendItem {
  std::int64_t number = 0;
  std::string label;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui
