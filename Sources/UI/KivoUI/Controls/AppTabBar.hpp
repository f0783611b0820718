#pragma once

#include <optional>
#include <string>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Binding.hpp"
#include "KivoUICore/ViewContext.hpp"

namespace kivo::kivo_ui {

// A horizontally scrolling strip of rounded tabs; the selected one is filled with the primary
// colour. The caller holds the selected tab's id; a click writes it. With scrollToSelected the
// strip keeps the selected tab centred (when it appears and after every change of the selection).
class AppTabBar {
 public:
  struct Tab {
    std::string id;
    std::string title;
    std::optional<std::string> icon;
    bool operator==(const Tab&) const = default;
  };

  AppTabBar(std::vector<Tab> tabs, ui_core::Binding<std::string> selectedTab, bool showText, bool scrollToSelected);
  // One tab per string, as both id and title; text shown, the selection kept centred.
  AppTabBar(const std::vector<std::string>& tabs, ui_core::Binding<std::string> selectedTab);

  ui_core::AnyView body(ui_core::ViewContext& context) const;

 private:
  std::vector<Tab> tabs_;
  ui_core::Binding<std::string> selectedTab_;
  bool showText_;
  bool scrollToSelected_;
};

}  // namespace kivo::kivo_ui
