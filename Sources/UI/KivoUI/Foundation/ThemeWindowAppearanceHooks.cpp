/*
 * Keeps windows and view content in the light or dark look of the stored theme. The host view
 * remembers its window and applies the appearance on entering it and at every update, while the
 * bridge and the content wrapper observe the store so that a new theme evaluates them again.
 */
#include "KivoUI/Foundation/ThemeWindowAppearanceHooks.hpp"

#include "KivoUI/Foundation/KivoUIThemeRegistry.hpp"
#include "KivoUI/Foundation/ThemeWindowAppearanceSync.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using ui_core::AnyView;

void ThemeWindowAppearanceHostView::moveToWindow(const std::shared_ptr<AppWindow>& window) {
  // Null on leaving a window clears the reference, so later updates do nothing.
  window_ = window;
  if (!window) return;
  SystemAppearanceObserver::shared().installEffectiveAppearanceObservationOnce();
  applyAppearance();
}

void ThemeWindowAppearanceHostView::update() { applyAppearance(); }

void ThemeWindowAppearanceHostView::effectiveAppearanceDidChange() {
  KivoUIThemeRegistry::shared()->handleSystemAppearanceChange();
}

void ThemeWindowAppearanceHostView::applyAppearance() const {
  const auto window = window_.lock();
  if (!window || !store_ || !store_->theme()) return;
  const WindowAppearance appearance = windowAppearance(*store_->theme());
  // Updates are frequent, and an unchanged appearance should not cost a redraw.
  if (window->appearance() == appearance) return;
  window->setAppearance(appearance);
  window->setContentNeedsDisplay();
}

AnyView ThemeWindowAppearanceBridge::body(ui_core::ViewContext& context) const {
  if (themeStore) context.observe(themeStore);
  // The hosted view exists only for its window, so it must not take clicks from the content.
  return ui_core::HostedView(std::make_shared<ThemeWindowAppearanceBridgeDescription>(themeStore)).allowsHitTesting(false);
}

namespace {

struct ThemedAppearanceView {
  AnyView content;
  bool operator==(const ThemedAppearanceView&) const = default;
  AnyView body(ui_core::ViewContext& context) const {
    const auto store = KivoUIThemeStore::shared();
    context.observe(store);
    // Changes announced by the registry alone, such as the motion preference, also evaluate this
    // body again.
    context.observe(KivoUIThemeRegistry::shared());
    // The scheme for the views inside and, as a request, for the window that shows them.
    const ColorScheme scheme = preferredColorScheme(*store->theme());
    return content.colorScheme(scheme).preferredColorScheme(scheme);
  }
};

}  // namespace

AnyView appThemedAppearance(AnyView view) { return AnyView(ThemedAppearanceView{std::move(view)}); }

}  // namespace kivo::kivo_ui
