#include "KivoUI/Controls/AppPanelBar.hpp"

#include "KivoUI/Foundation/AppViewModifiers.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "KivoUI/Foundation/AppDivider.hpp"
#include "KivoUI/Controls/AppSlider.hpp"
#include "KivoUI/Foundation/AppTheme.hpp"
#include "KivoUI/Controls/AppToolbarContainer.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

AppPanelBar::AppPanelBar(std::function<AnyView()> content) : content_(std::move(content)) {}

AnyView AppPanelBar::body(ViewContext&) const {
  using namespace AppPanelChromeMetrics;
  auto content = content_;
  return appShadowMd(appBottomDivider(AnyView(AppToolbarContainer(
      barHeight, AppSurfaceStyle::of(AppSurfaceStyle::Kind::panel),
      EdgeInsets{verticalPadding, horizontalPadding, verticalPadding, horizontalPadding},
      [content] { return (content ? content() : AnyView()).frame(std::nullopt, contentHeight); }))));
}

double playbackControlScale(bool isHovering, bool isPressed, bool reducesMotion) {
  if (reducesMotion) return 1;
  return (isHovering ? 1.05 : 1.0) * (isPressed ? 0.985 : 1.0);
}

namespace {

// The style's label: the caller's view, scaled by hover and press, each change with its own motion.
struct PlaybackControlLabel {
  AnyView label;
  bool isPressed = false;
  bool operator==(const PlaybackControlLabel&) const = default;

  AnyView body(ViewContext& context) const {
    const bool reduced = motionReduced(context);
    const auto isHovering = context.state(false);
    const auto animation = [reduced](Animation a) { return reduced ? std::nullopt : std::optional<Animation>(a); };
    return label.scaleEffect(playbackControlScale(isHovering.get(), isPressed, reduced))
        .animation(animation(KivoMotion::press), isPressed)
        .animation(animation(KivoMotion::hover), isHovering.get())
        .onHover([isHovering](bool over) { isHovering.set(over); });
  }
};

AnyView playbackButton(AnyView label, std::function<void()> action) {
  return Button(std::move(label), std::move(action), ButtonRole::none,
                [](const AnyView& shown, bool isPressed) { return AnyView(PlaybackControlLabel{shown, isPressed}); });
}

bool positiveFinite(double value) { return value > 0 && std::isfinite(value); }

}  // namespace

AnyView appPlaybackControlButton(AnyView label, std::function<void()> action) {
  return playbackButton(std::move(label), std::move(action));
}

AnyView appPlaybackControlButton(AnyView label, std::string title, std::function<void()> action) {
  return playbackButton(label.accessibilityHidden(), std::move(action))
      .accessibilityElement(AccessibilityChildBehavior::ignore)
      .accessibilityLabel(title)
      .help(title);
}

namespace AppPlaybackProgress {

double safeDuration(double duration) { return positiveFinite(duration) ? duration : 0; }

double clampedTime(double time, double duration) {
  const double safe = safeDuration(duration);
  if (!std::isfinite(time) || safe == 0) return 0;
  return std::clamp(time, 0.0, safe);
}

double sliderUpperBound(double duration) { return std::max(safeDuration(duration), 1.0); }

double fraction(double currentTime, double duration) {
  if (!positiveFinite(duration)) return 0;
  const double time = positiveFinite(currentTime) ? currentTime : 0;
  return std::min(time, duration) / duration;
}

double fillWidth(double currentTime, double duration, double totalWidth) {
  if (!positiveFinite(totalWidth) || !std::isfinite(currentTime) || !positiveFinite(duration)) return 0;
  return totalWidth * std::clamp(currentTime / duration, 0.0, 1.0);
}

std::string formattedTime(double seconds) {
  // Minutes have no upper limit: the count needs 64 bits (2^62 seconds is about 7.7e16 minutes).
  const double limited = positiveFinite(seconds) ? std::min(seconds, 4611686018427387904.0) : 0;
  const auto whole = static_cast<std::int64_t>(limited);
  char text[32];
  std::snprintf(text, sizeof text, "%" PRId64 ":%02d", whole / 60, static_cast<int>(whole % 60));
  return text;
}

}  // namespace AppPlaybackProgress

AppPlaybackProgressBar::AppPlaybackProgressBar(Binding<double> currentTime, double duration, std::function<void(double)> onSeek)
    : currentTime_(std::move(currentTime)), duration_(duration), onSeek_(std::move(onSeek)) {}

AnyView AppPlaybackProgressBar::body(ViewContext& context) const {
  const KivoTheme theme = observeTheme(context);
  const double duration = duration_;
  const bool usable = positiveFinite(duration);
  const double upper = !std::isfinite(duration) || duration <= 1 ? 1 : duration;
  const double shown = usable && std::isfinite(currentTime_.get()) ? std::clamp(currentTime_.get(), 0.0, duration) : 0;
  const Binding<double> value(
      [shown] { return shown; },
      [time = currentTime_, onSeek = onSeek_, duration, usable](double v) {
        const double position = !std::isfinite(v) || !usable ? 0 : std::clamp(v, 0.0, duration);
        time.set(position);
        if (onSeek) onSeek(position);
      });
  return AppSlider(value, 0, upper, theme->primary(), "Playback progress", AppPlaybackProgress::formattedTime(shown));
}

}  // namespace kivo::kivo_ui
