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
namespace kivo::provider_logo {
enum class LogoScene;
}
namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_desktop {

// Which parts of the system report activity to the status item (HostAppEvents'
// requestStatusBarAppearanceUpdate): the icon is highlighted while any source is active, each
// source switching only its own entry, so overlapping sources do not cancel each other.
class HostStatusBarActivity {
 public:
  // Takes one appearance request. True when the highlight changed.
  bool handle(bool isActive, const std::string& source);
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
