#pragma once

#include <functional>
#include <string>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Binding.hpp"
#include "KivoUICore/ViewContext.hpp"

namespace kivo::kivo_ui {

// The panel chrome's sizes, in points.
namespace AppPanelChromeMetrics {
inline constexpr double contentHeight = 20;
inline constexpr double horizontalPadding = 10;
inline constexpr double verticalPadding = 4;
inline constexpr double barHeight = contentHeight + 2 * verticalPadding;
}  // namespace AppPanelChromeMetrics

// The thin bar at the top of a panel: the content in a 20-point frame on a 28-point panel strip,
// with the divider along its bottom edge and a medium shadow.
class AppPanelBar {
 public:
  explicit AppPanelBar(std::function<ui_core::AnyView()> content);
  ui_core::AnyView body(ui_core::ViewContext& context) const;

 private:
  std::function<ui_core::AnyView()> content_;
};

// A media playback button (play, pause, skip ...): `label` is its whole look; it grows to 1.05 while
// hovered and shrinks to 0.985 while pressed (1 throughout when motion is reduced).
ui_core::AnyView appPlaybackControlButton(ui_core::AnyView label, std::function<void()> action);
// The same with a title: the button is announced by the title alone and shows it as its tooltip.
ui_core::AnyView appPlaybackControlButton(ui_core::AnyView label, std::string title, std::function<void()> action);
// The scale of a playback button's label.
double playbackControlScale(bool isHovering, bool isPressed, bool reducesMotion);

// The time arithmetic of the playback slider. A number is positive finite when it is above 0 and
// neither infinite nor NaN. Pure; any thread.
namespace AppPlaybackProgress {
double safeDuration(double duration);
double clampedTime(double time, double duration);
double sliderUpperBound(double duration);
double fraction(double currentTime, double duration);
double fillWidth(double currentTime, double duration, double totalWidth);
// "M:SS" in whole minutes, without hours ("62:05"); not positive finite is "0:00".
std::string formattedTime(double seconds);
}  // namespace AppPlaybackProgress

// The seek slider over the playing time, tinted in the theme's primary colour. Every move of the
// knob, also during a drag, writes the clamped position into `currentTime` and then hands it to
// `onSeek`. Announced as "Playback progress" with the position as "M:SS".
class AppPlaybackProgressBar {
 public:
  AppPlaybackProgressBar(ui_core::Binding<double> currentTime, double duration, std::function<void(double)> onSeek);
  ui_core::AnyView body(ui_core::ViewContext& context) const;

 private:
  ui_core::Binding<double> currentTime_;
  double duration_;
  std::function<void(double)> onSeek_;
};

}  // namespace kivo::kivo_ui
