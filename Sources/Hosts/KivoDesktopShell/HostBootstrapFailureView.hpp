#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KivoFactory/BootstrapFailureReport.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_desktop {

// The buttons the failure screen can offer, each with its English title.
enum class HostFailureButton { openDataDirectory, restart, quit, retry, copyTechnicalDetails };
std::string hostFailureButtonTitle(HostFailureButton button);

// What the screen says about one failure: texts localised, the report's own strings as they are.
struct HostFailureText {
  std::string title;
  std::string message;
  std::vector<HostFailureButton> buttons;  // left to right; the first is the prominent one
  bool showsTechnicalDetailInitially = false;
  std::vector<std::string> detailLines;  // "Plugin: …", "Phase: …" when known
  std::string technicalDetail;

  static HostFailureText describe(const kivo_factory::BootstrapFailureReport& failure, const std::string& appName,
                                  bool hasRetry);
  bool operator==(const HostFailureText&) const = default;
};

// What the buttons do, given by the host (the window system's side).
struct HostFailureActions {
  std::function<void(const std::filesystem::path&)> openDirectory;  // shows a folder in the file manager
  std::function<void()> restart;                                    // starts a new instance, then quits
  std::function<void()> quit;
  std::function<void(const std::string&)> copyText;                 // to the system clipboard
};

// The screen shown in place of a window's content when the kernel failed to boot: an icon, the
// title and message for the failure's kind, the buttons that can get the user going again, and the
// technical details in a box that opens and closes. Main actor.
class HostBootstrapFailureView {
 public:
  HostBootstrapFailureView(kivo_factory::BootstrapFailureReport failure, std::string appName,
                           std::filesystem::path dataDirectory, std::function<void()> onRetry,
                           HostFailureActions actions);

  ui_core::AnyView body(ui_core::ViewContext& context) const;

  // The button's action: creates the data directory first for "Open Data Directory".
  void perform(HostFailureButton button) const;

 private:
  kivo_factory::BootstrapFailureReport failure_;
  std::string appName_;
  std::filesystem::path dataDirectory_;
  std::function<void()> onRetry_;
  HostFailureActions actions_;
};

}  // namespace kivo::kivo_desktop
