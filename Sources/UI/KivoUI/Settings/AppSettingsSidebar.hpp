#pragma once

#include <functional>
#include <optional>
#include <string>

#include "KivoUI/Foundation/ChromeDecorations.hpp"
#include "KivoUI/Foundation/KivoAppChromeTheme.hpp"
#include "KivoUI/Foundation/KivoTheme.hpp"
#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Binding.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// The frame of a two-column settings window:
//   AppSettingsSidebarShell{
//       .sidebar = AppSettingsSidebarContainer{.width = 220, .content = VStack({header, items...})},
//       .detail = AppSettingsDetailPane{.content = page}}

// The sidebar at its own width, a separator line, and the detail taking the rest of the room.
struct AppSettingsSidebarShell {
  ui_core::AnyView sidebar;
  ui_core::AnyView detail;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The sidebar column: the content exactly `width` wide on the window background at 0.6.
struct AppSettingsSidebarContainer {
  double width = 220;
  ui_core::AnyView content;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The page over the active chrome theme's backdrop, on the window background at 0.8.
struct AppSettingsDetailPane {
  ui_core::AnyView content;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The application's icon, name (verbatim), "v<version>" and "Build <build>" lines (each only when
// given), between empty bands of `topSpacing` and `bottomSpacing`, centred 12 apart.
struct AppSettingsSidebarHeader {
  KivoTheme theme;
  std::string name;
  std::optional<std::string> version;
  std::optional<std::string> build;
  double topSpacing = 16;
  double bottomSpacing = 16;
  ui_core::AnyView icon;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// A one-point line of the theme's divider colour across the offered width.
struct AppSettingsDivider {
  KivoTheme theme;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// One selectable entry: symbol (18 wide) and verbatim title, at least 32 high across the whole
// width, a plain button over a 6-point rounded fill of the secondary colour at 0.25 while selected
// (clear otherwise). Font and colour come from around it.
struct AppSettingsSidebarItem {
  std::string title;
  std::string systemImage;
  bool isSelected = false;
  std::function<void()> action;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// A collapsible group: a header row with a chevron turned 90° while open (caption font, the chevron
// caption2 medium in the theme's tertiary text), and the content below it only while open. A click
// flips the binding inside a 0.15 s ease-in-out animation; the content fades in and out.
struct AppSettingsExpandableSidebarGroup {
  KivoTheme theme;
  ui_core::Binding<bool> isExpanded;
  std::string title;
  std::string systemImage;
  ui_core::AnyView content;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui
