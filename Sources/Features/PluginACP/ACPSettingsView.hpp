#pragma once

// The agent server's settings page: where the `kivo-acp` executable lies, a button that copies
// that path, and one card per editor with a button that opens its step-by-step setup sheet.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "PluginACP/ACPSetupGuides.hpp"

namespace kivo::plugin_acp {

// Main actor. The path is worked out again at every evaluation and every copy, so a moved
// installation shows and copies its new place; the guides are fixed when the page is made.
struct ACPSettingsView {
  // How long the copy button reads "Copied" (and stays disabled).
  static constexpr double copyFeedbackSeconds = 1.5;

  ACPSettingsView();
  // Over another program location (tests, hosts that are not installed beside the server).
  explicit ACPSettingsView(std::function<std::filesystem::path()> locateExecutable);

  std::string executablePath() const { return acpExecutablePath(locateExecutable_()); }
  const std::vector<ACPAppGuide>& appGuides() const noexcept { return appGuides_; }

  ui_core::AnyView body(ui_core::ViewContext& context) const;

 private:
  std::function<std::filesystem::path()> locateExecutable_;
  std::vector<ACPAppGuide> appGuides_;
};

// The sheet that walks through one guide, a step at a time, from its first step. `dismiss` closes it.
struct ACPGuideSetupSheetView {
  static constexpr double width = 540;
  static constexpr double height = 480;

  ACPAppGuide guide;
  std::function<void()> dismiss;

  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::plugin_acp
