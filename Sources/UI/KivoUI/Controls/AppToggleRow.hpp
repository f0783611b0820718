#pragma once

#include <optional>
#include <string>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Binding.hpp"
#include "KivoUICore/ViewContext.hpp"

namespace kivo::kivo_ui {

// A small on/off switch bound to a Boolean the caller owns: a capsule in the theme's primary colour
// while on, faint while off, with a white knob at the matching end. A click anywhere on it flips
// the value; screen readers find a toggle whose value is "on" or "off", selected (checked) while on.
struct AppSwitch {
  ui_core::Binding<bool> isOn;
  // What a screen reader calls the switch (the row's title in a toggle row).
  std::string accessibilityLabel;
  static constexpr double width = 30;
  static constexpr double height = 18;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// A settings row with a switch: an optional symbol in the primary colour in a 24-point slot, the
// title with an optional description under it, and the switch at the trailing edge. Only the switch
// reacts; title and description wrap onto as many lines as they need.
class AppToggleRow {
 public:
  // Title and description shown as written.
  AppToggleRow(std::string title, std::optional<std::string> systemImage, std::optional<std::string> description,
               ui_core::Binding<bool> isOn);
  // Title and description as keys of the application's string table.
  static AppToggleRow localized(std::string titleKey, std::optional<std::string> systemImage,
                                std::optional<std::string> descriptionKey, ui_core::Binding<bool> isOn);

  ui_core::AnyView body(ui_core::ViewContext& context) const;

 private:
  std::string title_;
  std::optional<std::string> systemImage_;
  std::optional<std::string> description_;
  ui_core::Binding<bool> isOn_;
  bool isLocalized_ = false;
};

}  // namespace kivo::kivo_ui
