/*
 * Draws the toast centre's state over a window's content: one banner at the top and, above it, the
 * error notice when this window is the one to show it. ToastOverlay reads the centre again in each
 * body run and keeps no copy in its view state. While it is on screen, an observation bumps a
 * counter there, and that counter stands for "the centre changed". The one change the views ask of
 * the centre is closing the notice. Banner and notice both go without animation when motion is
 * reduced or animations are disabled.
 */
#include "PluginToast/ToastOverlay.hpp"

#include <algorithm>
#include <utility>

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "KivoUI/Controls/AppButton.hpp"
#include "KivoUI/Foundation/AppDivider.hpp"
#include "KivoUI/Controls/AppIconButton.hpp"
#include "KivoUI/Content/AppSectionLabel.hpp"
#include "KivoUI/Content/AppStatusBanner.hpp"
#include "KivoUI/Foundation/AppSurface.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Controls/CopyMessageButton.hpp"
#include "KivoUI/Content/ErrorIconView.hpp"
#include "KivoUI/Foundation/KivoMotion.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "PluginToast/ToastCenter.hpp"

namespace kivo::plugin_toast {

using namespace ui_core;
using kivo_ui::AppStatusBanner;
using kivo_ui::ContentText;

namespace {

// The switch has no default label, so a compiler can warn when a style is added without a case.
// Info leaves the switch and shares the final return with a value outside the enumeration.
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
  // The order counts: the shadow belongs to the framed banner, and the padding goes outside both.
  // With its side padding the result is at most 380 + 2 * 16 = 412 wide.
  return AnyView(std::move(banner))
      .frame(FlexibleFrame{.maxWidth = 380, .alignment = Alignment::leading()})
      .shadow(ShadowStyle{{0, 0, 0, 0.15}, 12, 0, 6})
      .padding(EdgeSet::horizontal, 16)
      .padding(EdgeSet::top, 8);
}

// Only a missing detail gives none; an empty string still gives a text, though an empty one.
std::optional<ContentText> detailOf(const std::optional<std::string>& detail) {
  return detail ? std::optional(ContentText::verbatim(*detail)) : std::nullopt;
}

}  // namespace

// Uses the same placed() as the loading banner, so a toast that takes over from a loading notice
// sits in the same spot.
AnyView ToastBannerView::body(ViewContext&) const {
  return placed(AppStatusBanner{kindOf(toast.style), ContentText::verbatim(toast.title), detailOf(toast.detail)});
}

// A notice that names a window ignores isKey: one naming "w1" shows in "w1" even while "w2" is the
// key window. The id is tested for presence before it is read, so a window without an id simply
// doesn't match.
bool showsErrorNotice(const provider_toast::KivoErrorNotice& notice, const std::optional<std::string>& windowID, bool isKey) {
  if (notice.sourceWindowID) return windowID && *windowID == *notice.sourceWindowID;
  return isKey;
}

// The lower bound is itself capped by the space available, so it can't push the card past the
// window. In a window 1000 wide the range is 300 to 620: an ideal of 450 stays 450 and 900 becomes
// 620. In one 300 wide, 252 is available and becomes both bounds, whatever the ideal.
double errorNoticeContentWidth(double windowWidth, double ideal) {
  const double available = std::min(windowWidth - 48, 620.0);
  const double floor = std::min(available, 300.0);
  return std::min(std::max(ideal, floor), available);
}

// The panel doesn't remove itself: the icon button, the Close button and the Return key all end in
// onDismiss, and the owner decides what that does.
AnyView ErrorNoticePanel::body(ViewContext& context) const {
  const auto theme = kivo_ui::observeTheme(context).wrappedValue();
  // Kept in view state because the panel value is rebuilt with each body run; the copy button
  // reads and writes it through the binding.
  const auto copied = context.state(false);
  const std::string message = error.message;
  auto text = [](const char* key) { return localization_kit::KivoLocalization::moduleString(key, "KivoPluginToast_PluginToast.bundle"); };
  const AnyView header = HStack({AnyView(kivo_ui::ErrorIconView{22, FontWeight::semibold}),
                                 Text(error.title)
                                     .font(Font::system(TextStyle::title3, FontWeight::semibold))
                                     .foregroundColor(theme->textPrimary())
                                     .lineLimit(2)
                                     .minimumScaleFactor(0.8),
                                 Spacer(8),
                                 AnyView(kivo_ui::AppIconButton("xmark", text("Close"), std::nullopt,
                                                                kivo_ui::AppIconButton::Size::compact, false, onDismiss))},
                                {.alignment = VerticalAlignment::top, .spacing = 8});
  // The same radius of 8 as the surface below, so text scrolled to the edge is cut along the
  // rounded corners.
  const auto box = ShapeOutline::roundedRectangle(8);
  const AnyView messageBox =
      kivo_ui::appSurface(ScrollView(SelectableText(message)
                                         .font(Font::monospaced(TextStyle::footnote))
                                         .foregroundColor(theme->textPrimary())
                                         .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()})
                                         .padding(8)),
                          kivo_ui::AppSurfaceStyle::of(kivo_ui::AppSurfaceStyle::Kind::subtle), 8, theme->divider().withOpacity(0.9))
          // As high as the message, at most 240 (the box then scrolls).
          .frame(FlexibleFrame{.maxHeight = 240})
          .fixedSize(false, true)
          .clipShape(box);
  const AnyView footer =
      HStack({AnyView(kivo_ui::CopyMessageButton(message, copied.binding())), Spacer(),
              AnyView(kivo_ui::AppButton(text("Close"), std::nullopt, kivo_ui::AppButton::Style::primary, kivo_ui::AppButton::Size::medium,
                                         false, onDismiss))
                  .fixedSize()
                  .keyboardShortcut(KeyboardShortcut{Key::returnKey(), KeyModifier::none})},
             {.spacing = 8})
          .padding(EdgeSet::top, 16);
  // The padding of 24 on each side comes on top of the content width, which is why the widths are
  // worked out from the window less 48. A window 500 wide leaves 452 for the content, and 452 + 48
  // fills it exactly.
  const AnyView column =
      VStack({header, AnyView(kivo_ui::AppDivider{Axis::horizontal}).padding(EdgeSet::vertical, 16),
              AnyView(kivo_ui::AppSectionLabel(text("Error details"))).padding(EdgeSet::bottom, 4), messageBox, footer},
             {.alignment = HorizontalAlignment::leading, .spacing = 0});
  // The content takes its natural width within the bounds the overlay worked out.
  return kivo_ui::appSurface(column.frame(FlexibleFrame{.minWidth = minimumWidth, .maxWidth = maximumWidth}).fixedSize(true, false).padding(24),
                             kivo_ui::AppSurfaceStyle::of(kivo_ui::AppSurfaceStyle::Kind::panel), 16, theme->divider().withOpacity(0.9))
      .shadow(ShadowStyle{{0, 0, 0, 0.25}, 20, 0, 10});
}

AnyView ErrorNoticeOverlay::body(ViewContext& context) const {
  const auto motion = context.environment().effectiveMotionPreference();
  const bool animated = !(motion.reduceMotion || motion.disableAnimations);
  // The close action outlives this call, so it holds the centre weakly; once the centre is gone,
  // closing does nothing.
  std::weak_ptr<ToastCenter> weak = center;
  const auto notice = error;
  return GeometryReader([notice, weak, animated](Size size) {
    const double available = std::min(size.width - 48, 620.0);
    // An ideal width of 0 makes errorNoticeContentWidth return its lower bound, which serves as
    // the minimum; the maximum is the available width. A window of 800 by 600 gives 300 to 620
    // wide and at most 552 high.
    AnyView panel = AnyView(ErrorNoticePanel{notice, errorNoticeContentWidth(size.width, 0), std::max(0.0, available), [weak] {
                              if (const auto target = weak.lock()) target->dismissErrorNotice();
                            }})
                        .frame(FlexibleFrame{.maxHeight = std::max(0.0, size.height - 48)})
                        .transition(Transition::opacity().combined(Transition::scale(0.96)))
                        .id(notice.id.uuidString());
    // The backdrop takes the clicks meant for the content beneath; clicking it does nothing.
    AnyView backdrop = Rectangle(blackColor.withOpacity(0.22)).contentShape(ShapeOutline::rectangle()).onTapGesture([] {});
    // The later child lies on top, so the panel covers the backdrop. The notice's id is both the
    // panel's identity and the animated value, so a newer notice counts as a new panel, not as a
    // change to the old one.
    return ZStack({backdrop.transition(Transition::opacity()), panel})
        .animation(animated ? std::optional(kivo_ui::KivoMotion::easeOutStandard) : std::nullopt, notice.id.uuidString());
  });
}

AnyView ToastOverlay::body(ViewContext& context) const {
  // The count itself has no meaning. It is read below and the value dropped, only so that this
  // body depends on it.
  const auto revision = context.state<std::int64_t>(0);
  const auto handle = context.state<std::shared_ptr<provider_toast::ToastProvidingObserverHandle>>(nullptr);
  (void)revision.get();
  const auto motion = context.environment().effectiveMotionPreference();
  const bool animated = !(motion.reduceMotion || motion.disableAnimations);
  const std::optional<Animation> animation = animated ? std::optional(kivo_ui::KivoMotion::easeOutStandard) : std::nullopt;

  const auto toast = center->currentToast();
  const auto loading = center->currentLoading();
  AnyView banner;
  // The toast wins if both are present. Each banner has a fixed id of its own, so toast and
  // loading notice are told apart, while a toast replacing a toast keeps the same identity.
  if (toast) {
    banner = kivo_ui::topSlideInTransition(AnyView(ToastBannerView{*toast}), motion).id("toast");
  } else if (loading) {
    banner = kivo_ui::topSlideInTransition(placed(AppStatusBanner{AppStatusBanner::Kind::loading, ContentText::verbatim(loading->title),
                                                                  detailOf(loading->detail)}),
                                           motion)
                 .id("loading");
  }
  // The layer fills the whole window to hold the banner at the top, so without the hit testing
  // switch it would take the clicks meant for the content.
  AnyView layer = ZStack({banner}, Alignment::top())
                      .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::top()})
                      .animation(animation, toast)
                      .animation(animation, loading)
                      .allowsHitTesting(false);
  const auto& environment = context.environment();
  // A reference into the centre, valid only until the notice changes; the overlay below therefore
  // gets its own copy.
  const auto& error = center->currentError();
  AnyView errorLayer = error && showsErrorNotice(*error, environment.get<ToastWindowIDKey>(), environment.get<ToastWindowIsKeyKey>())
                           ? AnyView(ErrorNoticeOverlay{*error, center})
                           : AnyView();
  std::weak_ptr<ToastCenter> weak = center;
  return content.overlay(layer, Alignment::top())
      .overlay(errorLayer)
      .onAppear([weak, handle, revision] {
        // A handle already held means the observation is running, so a repeated appearance doesn't
        // add a second one.
        const auto target = weak.lock();
        if (handle.get() || !target) return;
        // Runs just before the centre changes, when its values are still the old ones, so it reads
        // nothing from the centre and only marks the view for another run.
        handle.set(target->observeWillChange([revision] { revision.set(revision.get() + 1); }));
      })
      .onDisappear([handle] {
        if (const auto held = handle.get()) held->cancel();
        // Clearing the handle lets the next appearance observe again; the check in onAppear would
        // otherwise stop it.
        handle.set(nullptr);
      });
}

}  // namespace kivo::plugin_toast
