#pragma once

#include <memory>

#include "KivoUICore/AnyView.hpp"
#include "ProviderToast/ToastRecords.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::plugin_toast {

class ToastCenter;

// A window's content with the toast centre's current toast (else its loading notice) as a banner
// at the top edge, at most 380 wide: it slides in from the top and fades (only fades under reduced
// motion or without animations), and lets clicks through to the content beneath. Follows the
// centre while on screen.
struct ToastOverlay {
  ui_core::AnyView content;
  std::shared_ptr<ToastCenter> center;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// One toast as a status banner of its style's kind, at most 380 wide, shadowed, padded 16 at the
// sides and 8 at the top.
struct ToastBannerView {
  provider_toast::KivoToast toast;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::plugin_toast
