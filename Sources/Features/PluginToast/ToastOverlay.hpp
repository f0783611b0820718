#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KivoUICore/AnyView.hpp"
#include "ProviderToast/ToastProviding.hpp"
#include "ProviderToast/ToastRecords.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::plugin_toast {

class ToastCenter;

// The id of the window a view is in, which its host sets for the toast overlay; none: a window
// without one, which never shows an error notice that names its window.
using ToastWindowIDKey = provider_toast::ToastWindowIDEnvironmentKey;
// Whether the window is the key window (its host keeps it current); a notice that names no window
// shows in the key window only.
struct ToastWindowIsKeyKey {
  using Value = bool;
  static Value defaultValue() { return true; }
};

// A window's content with the toast centre's current toast (else its loading notice) as a banner
// at the top edge, at most 380 wide: it slides in from the top and fades (only fades under reduced
// motion or without animations), and lets clicks through to the content beneath. Over it, the
// current error notice when this window shows it: the window the notice names, or the key window
// when it names none. Follows the centre while on screen.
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

// Whether a window (its id, whether it is key) shows `notice`.
bool showsErrorNotice(const provider_toast::KivoErrorNotice& notice, const std::optional<std::string>& windowID, bool isKey);

// The width of an error notice card's content in a window `windowWidth` wide for content whose
// natural width is `ideal`: at most the window less 48 and 620, at least 300 (or that maximum when
// it is smaller).
double errorNoticeContentWidth(double windowWidth, double ideal);

// The error notice over the whole window: a dimmed backdrop that takes the clicks, and the card in
// its middle (at most the window's height less 48), which closes the notice.
struct ErrorNoticeOverlay {
  provider_toast::KivoErrorNotice error;
  std::shared_ptr<ToastCenter> center;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The card of an error notice: the title with the error icon and a close button, the whole message
// in a scrolling, selectable box, a copy button and the default "Close" button.
struct ErrorNoticePanel {
  provider_toast::KivoErrorNotice error;
  double minimumWidth = 300;
  double maximumWidth = 620;
  std::function<void()> onDismiss;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::plugin_toast
