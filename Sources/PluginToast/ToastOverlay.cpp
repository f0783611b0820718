#include "PluginToast/ToastOverlay.hpp"

#include <utility>

#include "KivoUI/AppStatusBanner.hpp"
#include "KivoUI/KivoMotion.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "PluginToast/ToastCenter.hpp"

namespace kivo::plugin_toast {

using namespace ui_core;
using kivo_ui::AppStatusBanner;
using kivo_ui::ContentText;

namespace {

AppStatusBanner::Kind kindOf(provider_toast::KivoToastStyle style) {
  switch (style) {
    case provider_toast::KivoToastStyle::success: return AppStatusBanner::Kind::success;
    case provider_toast::KivoToastStyle::warning: return AppStatusBanner::Kind::warning;
    case provider_toast::KivoToastStyle::error: return AppStatusBanner::Kind::error;
    case provider_toast::KivoToastStyle::info: break;
  }
  return AppStatusBanner::Kind::info;
}

// The banner as both layers place it: at most 380 wide and leading in that frame, the extra-large
// shadow, 16 at the sides, 8 above.
AnyView placed(AppStatusBanner banner) {
  return AnyView(std::move(banner))
      .frame(FlexibleFrame{.maxWidth = 380, .alignment = Alignment::leading()})
      .shadow(ShadowStyle{{0, 0, 0, 0.15}, 12, 0, 6})
      .padding(EdgeSet::horizontal, 16)
      .padding(EdgeSet::top, 8);
}

std::optional<ContentText> detailOf(const std::optional<std::string>& detail) {
  return detail ? std::optional(ContentText::verbatim(*detail)) : std::nullopt;
}

}  // namespace

AnyView ToastBannerView::body(ViewContext&) const {
  return placed(AppStatusBanner{kindOf(toast.style), ContentText::verbatim(toast.title), detailOf(toast.detail)});
}

AnyView ToastOverlay::body(ViewContext& context) const {
  const auto revision = context.state<std::int64_t>(0);
  const auto handle = context.state<std::shared_ptr<provider_toast::ToastProvidingObserverHandle>>(nullptr);
  (void)revision.get();
  const auto motion = context.environment().effectiveMotionPreference();
  const bool animated = !(motion.reduceMotion || motion.disableAnimations);
  const Transition transition =
      animated ? Transition::asymmetric(Transition::move(Edge::top).combined(Transition::opacity()), Transition::opacity())
               : Transition::opacity();
  const std::optional<Animation> animation = animated ? std::optional(kivo_ui::KivoMotion::easeOutStandard) : std::nullopt;

  const auto toast = center->currentToast();
  const auto loading = center->currentLoading();
  AnyView banner;
  if (toast) {
    banner = AnyView(ToastBannerView{*toast}).transition(transition).id("toast");
  } else if (loading) {
    banner = placed(AppStatusBanner{AppStatusBanner::Kind::loading, ContentText::verbatim(loading->title), detailOf(loading->detail)})
                 .transition(transition)
                 .id("loading");
  }
  AnyView layer = ZStack({banner}, Alignment::top())
                      .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::top()})
                      .animation(animation, toast)
                      .animation(animation, loading)
                      .allowsHitTesting(false);
  std::weak_ptr<ToastCenter> weak = center;
  return content.overlay(layer, Alignment::top())
      .onAppear([weak, handle, revision] {
        const auto target = weak.lock();
        if (handle.get() || !target) return;
        handle.set(target->observeWillChange([revision] { revision.set(revision.get() + 1); }));
      })
      .onDisappear([handle] {
        if (const auto held = handle.get()) held->cancel();
        handle.set(nullptr);
      });
}

}  // namespace kivo::plugin_toast
