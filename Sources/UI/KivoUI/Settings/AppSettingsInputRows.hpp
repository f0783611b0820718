#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KivoUI/Content/AppEmptyState.hpp"
#include "KivoUI/Foundation/KivoTheme.hpp"
#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Binding.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// Ready-made input rows of the settings scaffold, each an AppSettingsRow padded 8 with a title
// (subheadline), an optional description (caption) and the control at the trailing end, bound to the
// caller's state. Texts are application string keys or verbatim (ContentText).

// The line the input rows share: an optional symbol (footnote medium, primary, 24 wide), the labels,
// a spacer and the control, 12 apart.
ui_core::AnyView settingsInputLine(ui_core::ViewContext& context, const KivoTheme& theme, const std::optional<std::string>& systemImage,
                                   const ContentText& title, const std::optional<ContentText>& description, ui_core::AnyView control);

// A small switch bound to `isOn`.
struct AppSettingsToggleRow {
  KivoTheme theme;
  ContentText title;
  std::optional<ContentText> description;
  std::optional<std::string> systemImage;
  ui_core::Binding<bool> isOn;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// An integer stepper within `lower`…`upper` (swapped when given the wrong way round), step 1: the
// value in decimal (at least 28 wide, at its trailing edge) beside up and down arrows, the whole
// exactly 112 wide; an arrow at its bound is disabled.
struct AppSettingsStepperRow {
  KivoTheme theme;
  ContentText title;
  std::optional<ContentText> description;
  std::optional<std::string> systemImage;
  ui_core::Binding<std::int64_t> value;
  std::int64_t lower = 0;
  std::int64_t upper = 100;

  // The value one step up or down, kept within the bounds (in either order).
  static std::int64_t stepped(std::int64_t value, std::int64_t lower, std::int64_t upper, bool up);
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// A menu picker over the caller's options, at least 120 wide; it shows the title of the selected
// option (nothing when the selection matches none).
template <class T>
struct AppSettingsPickerRow {
  struct Option {
    T value;
    ContentText title;
  };

  KivoTheme theme;
  ContentText title;
  std::optional<ContentText> description;
  std::optional<std::string> systemImage;
  ui_core::Binding<T> selection;
  std::vector<Option> options;

  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// A segmented picker of integers (each segment its number in decimal), exactly 150 wide; a
// selection that matches no option selects no segment.
struct AppSettingsSegmentedPickerRow {
  KivoTheme theme;
  ContentText title;
  std::optional<ContentText> description;
  ui_core::Binding<int> selection;
  std::vector<int> options;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// A read-only badge: caption2 text (secondary) padded 8 by 4 on a capsule of the tertiary text at 0.15.
struct AppSettingsReadOnlyRow {
  KivoTheme theme;
  ContentText title;
  std::optional<ContentText> description;
  ContentText badge;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// A secure glass text field with its own reveal and copy buttons, in a row padded 8 by 12.
struct AppSettingsSecureFieldRow {
  ContentText title;
  ContentText placeholder;
  ui_core::Binding<std::string> text;
  bool allowsReveal = true;
  bool allowsCopy = true;
  ui_core::AnyView body() const;
};

namespace detail {
ui_core::AnyView pickerMenu(ui_core::AnyView label, std::vector<ui_core::MenuItem> items);
}

template <class T>
ui_core::AnyView AppSettingsPickerRow<T>::body(ui_core::ViewContext& context) const {
  std::vector<ui_core::MenuItem> items;
  std::optional<ContentText> shown;
  const T current = selection.get();
  for (const Option& option : options) {
    if (option.value == current) shown = option.title;
    ui_core::MenuItem item;
    item.title = option.title.text;
    if (option.value == current) item.symbol = "checkmark";
    item.action = [binding = selection, value = option.value] { binding.set(value); };
    items.push_back(std::move(item));
  }
  ui_core::AnyView label = shown ? shown->view() : ui_core::AnyView();
  return settingsInputLine(context, theme, systemImage, title, description, detail::pickerMenu(std::move(label), std::move(items)));
}

}  // namespace kivo::kivo_ui
