#pragma once

#include <optional>
#include <string>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Binding.hpp"
#include "KivoUICore/ViewContext.hpp"

namespace kivo::kivo_ui {

// A picker of a few exclusive options side by side: the selected segment is filled with the primary
// colour, a hovered one faintly. The selection is an index the caller holds; a value outside the
// options selects nothing and is left as it is.
class AppSegmentedControl {
 public:
  AppSegmentedControl(std::vector<std::string> options, ui_core::Binding<int> selection, std::optional<double> maxWidth,
                      std::optional<std::vector<std::string>> accessibilityIdentifiers);

  // The hovered segment after segment `index` reports the pointer entering (true) or leaving:
  // a late leave of a segment does not clear the hover of the one entered since.
  static std::optional<int> hoveredAfter(std::optional<int> hovered, int index, bool entered);

  ui_core::AnyView body(ui_core::ViewContext& context) const;

 private:
  std::vector<std::string> options_;
  ui_core::Binding<int> selection_;
  std::optional<double> maxWidth_;
  std::optional<std::vector<std::string>> accessibilityIdentifiers_;
};

}  // namespace kivo::kivo_ui
