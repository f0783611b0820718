#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "KivoFactory/HostFeatures.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::kernel_core {
class KernelCoreContainer;
}
namespace kivo::platform::notifications {
struct Notification;
}
namespace kivo::provider_logo {
enum class LogoScene;
}
namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_desktop {

// The request, posted on the default notification centre without object, for the status item's
// highlight: user info "isActive" (bool) and "source" (string).
inline constexpr const char* statusBarAppearanceUpdateNotification = "requestStatusBarAppearanceUpdate";

// Which parts of the system report activity to the status item: the icon is highlighted while any
// source is active, each source switching only its own entry, so overlapping sources do not cancel
// each other.
class HostStatusBarActivity {
 public:
  // Takes one appearance request; one without user info, or with "isActive" or "source" missing or
  // of another type, changes nothing. True when the highlight changed.
  bool handle(const platform::notifications::Notification& request);
  bool isActive() const { return !activeSources_.empty(); }
  const std::set<std::string>& activeSources() const { return activeSources_; }

 private:
  std::set<std::string> activeSources_;
};

// A logo of the kernel's logo service for `scene`: the item whose id is `selectedLogoId`, else the
// first; with no item (or no kernel or service) the symbol "app.dashed" fitted to the frame, in
// the primary colour in the status-bar scene and in the accent everywhere else.
struct HostLogoView {
  std::shared_ptr<kernel_core::KernelCoreContainer> kernel;
  provider_logo::LogoScene scene;
  std::optional<std::string> selectedLogoId;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The status item's icon, 20 × 20: the configuration's own icon view when it has one (and there is a
// kernel), else the logo in the status-bar scene, highlighted while `isActive` or while the logo
// service asks for its highlight.
ui_core::AnyView makeHostStatusBarIcon(const std::shared_ptr<kernel_core::KernelCoreContainer>& kernel,
                                       const kivo_factory::HostStatusBarConfiguration& configuration, bool isActive);

}  // namespace kivo::kivo_desktop
