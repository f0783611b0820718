#pragma once

#include <optional>
#include <string>
#include <vector>

#include "KivoUI/Settings/AppSettingsPluginRows.hpp"
#include "KivoUI/Foundation/KivoTheme.hpp"
#include "KivoUICore/AnyView.hpp"
#include "Platform/Foundation/UUID.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// A plugin's introduction page: a hero line (a 64-point badge with the symbol, the name in bold
// title and the description wrapping), the feature rows 8 apart with a divider between two of
// them, and at the bottom an optional tip in a warning-tinted box with a bulb. Texts are verbatim;
// the host gives insets, size and background.
struct PluginOnboardingPageView {
  struct Feature {
    platform::foundation::UUID id = platform::foundation::UUID::random();  // each record its own row
    std::string icon;
    std::string title;
    std::string description;
    static Feature make(std::string icon, std::string title, std::string description) {
      return {platform::foundation::UUID::random(), std::move(icon), std::move(title), std::move(description)};
    }
  };

  std::string icon;
  std::string displayName;
  std::string description;
  std::vector<Feature> features;
  std::optional<std::string> tip;  // an empty text still shows the box
  KivoTheme theme;

  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// Posters in the form the plugin toggle row takes them.
namespace PluginPosterSupport {
ui_core::AnyView poster(std::string title, std::string subtitle, std::string icon, Color accent,
                        std::vector<AppPluginPosterMetric> metrics, std::vector<std::string> rows, std::vector<std::string> chips);
}  // namespace PluginPosterSupport

}  // namespace kivo::kivo_ui
