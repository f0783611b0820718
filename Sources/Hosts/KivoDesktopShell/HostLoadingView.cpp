/*
 * Draws the screen shown during start-up and drives it with timers of its own. The view's body
 * reads the colours, layers background, decoration, glow and content, and starts two tasks: one
 * reveals the content, the other steps the stage whose message is shown. The brand mark inside the
 * content animates by itself, its arc from the clock and its glow through a repeating animation,
 * and both rest when the motion preferences forbid movement. Colours come from the theme once a
 * catalog exists and from a fixed light or dark palette until then.
 */
#include "KivoDesktopShell/HostLoadingView.hpp"

#include <chrono>
#include <cmath>
#include <numbers>
#include <utility>

#include "KivoFactory/KivoFactoryBundle.hpp"
#include "KivoUI/Foundation/AppTheme.hpp"
#include "KivoUI/Foundation/ChromeDecorations.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Foundation/HexColor.hpp"
#include "KivoUI/Foundation/KivoTheme.hpp"
#include "KivoUI/Foundation/KivoUIThemeRegistry.hpp"
#include "KivoUICore/Animation.hpp"
#include "KivoUICore/Path.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/MainActor.hpp"
#include "Platform/Async/Sleep.hpp"
#include "Platform/Async/Task.hpp"

namespace kivo::kivo_desktop {

using namespace ui_core;

namespace {

bool isDark(ColorScheme scheme) { return scheme == ColorScheme::dark; }

// The four colour roles: the current UI theme's once a catalog exists, the palette before.
struct LoadingColors {
  Color accent, secondaryAccent, title, message;

  static LoadingColors read(ViewContext& context) {
    const kivo_ui::KivoTheme theme;
    // Observed before the catalog is checked, so that the view also listens while it still uses
    // the fallback palette and can take the theme's colours when they arrive.
    for (const auto& object : theme.observedObjects()) context.observe(object);
    if (theme.registry()->catalog()) {
      const auto& ui = theme.wrappedValue();
      return {ui->primary(), ui->primarySecondary(), ui->textPrimary(), ui->textSecondary()};
    }
    const HostLoadingPalette palette{context.environment().colorScheme};
    return {palette.accent(), palette.secondaryAccent(), palette.titleText(), palette.messageText()};
  }
};

// Either preference alone is enough to stop all movement.
bool motionAllowed(ViewContext& context) {
  const auto preference = context.environment().effectiveMotionPreference();
  return !preference.reduceMotion && !preference.disableAnimations;
}

double clockSeconds() {
  using namespace std::chrono;
  // Fractional seconds on the executor's own clock. Where that clock starts does not matter,
  // because arcAngle() keeps only the position within one turn.
  return duration<double>(platform::async::MainActor::executor()->now().time_since_epoch()).count();
}

// The 0.62 share of a circle's outline, starting `degrees` clockwise from the top, in a square of
// `side` points: short segments, so that the stroke's round caps sit on the ends.
Path arcPath(double side, double inset, double degrees) {
  Path path;
  const double radius = side / 2 - inset;
  constexpr int segments = 64;
  // The inclusive bound gives 65 points for 64 segments, so the last point lies exactly at the
  // 0.62 share.
  for (int i = 0; i <= segments; ++i) {
    const double turn = degrees / 360.0 + 0.62 * i / segments;
    // Subtracting a quarter turn moves the start from the right-hand side to the top; as y grows
    // downwards, larger angles run clockwise. For 90 degrees the arc goes from turn 0.25 (the
    // right) to turn 0.87.
    const double angle = -std::numbers::pi / 2 + 2 * std::numbers::pi * turn;
    const Point point{side / 2 + radius * std::cos(angle), side / 2 + radius * std::sin(angle)};
    if (i == 0) path.move(point);
    else path.line(point);
  }
  return path;
}

// The arc, redrawn on every frame while motion is allowed; at rest otherwise.
struct LoadingArc {
  Color accent, secondaryAccent;
  bool operator==(const LoadingArc&) const = default;

  AnyView body(ViewContext& context) const {
    const bool moving = motionAllowed(context);
    // Only the act of setting this matters. The angle is taken from the clock and not from the
    // count, so a late tick makes the arc less smooth but not slower.
    const auto frame = context.state<int>(0);  // a new value per frame drawn
    (void)frame.get();
    const double angle = moving ? HostLoadingTimeline::arcAngle(clockSeconds()) : 0;
    // The angular gradient runs along the arc: clear at its tail, the accent through its middle,
    // the secondary accent at its head; a gradient between the arc's two ends stands in for it.
    const double tail = angle * std::numbers::pi / 180 - std::numbers::pi / 2;
    // Must use the same 0.62 share as arcPath(), or the gradient would no longer end at the arc's
    // head.
    const double head = tail + 2 * std::numbers::pi * 0.62;
    // Maps an angle to the circle inscribed in the unit square. At rest the tail, -90 degrees,
    // gives (0.5, 0), the top centre; the head, 133.2 degrees, gives about (0.16, 0.86), at the
    // lower left.
    const auto unit = [](double a) { return UnitPoint{0.5 + 0.5 * std::cos(a), 0.5 + 0.5 * std::sin(a)}; };
    const Paint stroke = LinearGradient{
        {accent.withOpacity(0), accent.withOpacity(0.45), accent, secondaryAccent, secondaryAccent}, unit(tail), unit(head)};
    StrokeStyle style;
    style.lineWidth = 4;
    style.lineCap = LineCap::round;
    AnyView arc = PathShape(arcPath(168, 2, angle), std::nullopt, stroke, style).frame(168, 168).opacity(moving ? 1.0 : 0.55);
    // At rest no task is attached, so nothing asks for further frames.
    if (!moving) return arc;
    return arc.task(true, [frame]() -> platform::async::Task<void> {
      for (int tick = 1;; ++tick) {
        // About sixty ticks a second. The loop has no end of its own; cancellation of the task is
        // what stops it.
        if (!co_await platform::async::sleepUnlessCancelled(std::chrono::milliseconds(16))) co_return;
        frame.set(tick);
      }
    });
  }
};

// The glow, ring, arc and overlay, 200 points square.
struct LoadingBrand {
  AnyView overlay;
  LoadingColors colors;

  AnyView body(ViewContext& context) const {
    const bool dark = isDark(context.environment().colorScheme);
    const bool moving = motionAllowed(context);
    const auto breathing = context.state(false);
    const bool isBreathing = breathing.get();
    // The glow swings between 0.95 and 1.05 of its size, 2.4 seconds each way. While not breathing
    // it has no animation, so it goes straight to the small, dimmer state.
    const AnyView glow = Circle(RadialGradient{{colors.accent.withOpacity(dark ? 0.3 : 0.18), colors.accent.withOpacity(0.05),
                                                clearColor},
                                               UnitPoint::center(), 8, 100})
                             .frame(190, 190)
                             .blur(10)
                             .scaleEffect(isBreathing ? 1.05 : 0.95)
                             .opacity(isBreathing ? 1.0 : 0.85)
                             .animation(isBreathing ? std::optional(Animation::easeInOut(2.4).repeatForever(true))
                                                    : std::nullopt,
                                        isBreathing);
    StrokeStyle ringStyle;
    ringStyle.lineWidth = 3;
    const AnyView ring = StrokeBorder(ShapeOutline::circle(), colors.accent.withOpacity(0.1), ringStyle).frame(168, 168);
    // Drawn from back to front, with the overlay on top. Breathing starts as false and is set only
    // on appearing, which gives the animation a change to run on; onChange then follows the motion
    // preference if it is switched while the screen is up.
    return ZStack({glow, ring, AnyView(LoadingArc{colors.accent, colors.secondaryAccent}), overlay})
        .frame(200, 200)
        .onAppear([breathing, moving] { breathing.set(moving); })
        .onChange(moving, [breathing, moving] { breathing.set(moving); });
  }
};

}  // namespace

// In all four roles the dark scheme takes the lighter colour of the pair, to stand out from the
// background.
Color HostLoadingPalette::accent() const { return kivo_ui::colorFromHex(isDark(scheme) ? "34D399" : "059669"); }
Color HostLoadingPalette::secondaryAccent() const { return kivo_ui::colorFromHex(isDark(scheme) ? "F59E0B" : "D97706"); }
Color HostLoadingPalette::titleText() const { return kivo_ui::colorFromHex(isDark(scheme) ? "FAFAF9" : "1C1917"); }
Color HostLoadingPalette::messageText() const { return kivo_ui::colorFromHex(isDark(scheme) ? "D6D3D1" : "57534E"); }

std::string HostLoadingTimeline::message(HostLoadingStage stage) {
  switch (stage) {
    case HostLoadingStage::starting:
      return kivo_factory::kivoFactoryLocalizedString("Starting\u2026");
    case HostLoadingStage::loadingPlugins:
      return kivo_factory::kivoFactoryLocalizedString("Loading plugins\u2026");
    case HostLoadingStage::preparingInterface:
      return kivo_factory::kivoFactoryLocalizedString("Preparing the interface\u2026");
  }
  // Reached only by a value outside the enumeration. Without a default case, compilers can warn
  // when a new stage has no message.
  return {};
}

double HostLoadingTimeline::arcAngle(double seconds) {
  // fmod keeps the sign of its first operand, so a negative remainder is lifted by one turn and
  // the result stays at or above 0. For example, 3.5 s leaves 0.7 s, which is 180 degrees, and
  // -0.35 s becomes 1.05 s, which is 270.
  const double phase = std::fmod(seconds, arcTurnSeconds);
  return (phase < 0 ? phase + arcTurnSeconds : phase) / arcTurnSeconds * 360.0;
}

HostLoadingView::HostLoadingView(std::string appName, std::string accessibilityPrefix, AnyView brandOverlay)
    : appName_(std::move(appName)), accessibilityPrefix_(std::move(accessibilityPrefix)), brandOverlay_(std::move(brandOverlay)) {}

AnyView HostLoadingView::body(ViewContext& context) const {
  const auto stage = context.state(HostLoadingStage::starting);
  const auto revealed = context.state(false);
  const LoadingColors colors = LoadingColors::read(context);
  const auto registry = kivo_ui::KivoUIThemeRegistry::shared();
  const bool hasCatalog = registry->catalog().has_value();
  const ColorScheme scheme = context.environment().colorScheme;
  const bool moving = motionAllowed(context);

  const AnyView background = Rectangle(kivo_ui::AppTheme::Colors::windowBackground().resolved(scheme));
  const AnyView decoration = GeometryReader(
      [chrome = registry->chromeTheme()](Size size) { return kivo_ui::backgroundDecorationView(*chrome, size); });
  // Stays in the tree at opacity 0 once a catalog exists, rather than being left out, so that the
  // change can fade over 0.4 seconds.
  const AnyView glow = Rectangle(RadialGradient{{colors.accent.withOpacity(isDark(scheme) ? 0.18 : 0.07),
                                                 colors.accent.withOpacity(0.02), clearColor},
                                                UnitPoint::center(), 0, 460})
                           .opacity(hasCatalog ? 0 : 1)
                           .animation(Animation::easeOut(0.4), hasCatalog);

  // Stays empty until the reveal, so the brand mark and its animations do not exist before then.
  AnyView content;
  if (revealed.get()) {
    const std::string message = HostLoadingTimeline::message(stage.get());
    // The message's identity is its own text: a new stage makes a new view, which lets the opacity
    // transition cross-fade old and new. Without motion the animation is absent and the text
    // simply changes.
    const AnyView texts = VStack(
        {Text(appName_).font(Font::system(24, FontWeight::semibold, FontDesign::rounded)).foregroundColor(colors.title),
         Text(message)
             .font(kivo_ui::DesignTokens::Typography::subheadline)
             .foregroundColor(colors.message)
             .id(Identity(message))
             .transition(Transition::opacity())
             .animation(moving ? std::optional(Animation::easeInOut(0.25)) : std::nullopt, message)},
        {.alignment = HorizontalAlignment::center, .spacing = 8});
    content = VStack({Spacer(0), VStack({AnyView(LoadingBrand{brandOverlay_, colors}), texts},
                                        {.alignment = HorizontalAlignment::center, .spacing = 32}),
                      Spacer(0)},
                     {.alignment = HorizontalAlignment::center, .spacing = 0})
                  .frame(FlexibleFrame{.maxWidth = std::numeric_limits<double>::infinity()})
                  .padding(EdgeSet::horizontal, 32)
                  .transition(Transition::opacity());
  }

  return ZStack({background, decoration, glow, content})
      .frame(FlexibleFrame{.maxWidth = std::numeric_limits<double>::infinity(),
                           .maxHeight = std::numeric_limits<double>::infinity()})
      .task(std::string("reveal"),
            [revealed]() -> platform::async::Task<void> {
              // The sleep yields false when cancelled, so a screen removed within the delay never
              // shows its content.
              if (co_await platform::async::sleepUnlessCancelled(HostLoadingTimeline::revealDelay)) revealed.set(true);
            })
      .task(std::string("stages"),
            [stage]() -> platform::async::Task<void> {
              const std::pair<HostLoadingStage, std::chrono::milliseconds> steps[] = {
                  {HostLoadingStage::loadingPlugins, HostLoadingTimeline::loadingPluginsDelay},
                  {HostLoadingStage::preparingInterface, HostLoadingTimeline::preparingInterfaceDelay}};
              // The delays add up: loadingPlugins begins at 260 ms, before the content is revealed
              // at 400 ms, and preparingInterface at 780 ms. That last stage then stays for as
              // long as the screen does.
              for (const auto& [next, delay] : steps) {
                if (!co_await platform::async::sleepUnlessCancelled(delay)) co_return;
                stage.set(next);
              }
            })
      .accessibilityElement(AccessibilityChildBehavior::contain)
      .accessibilityIdentifier(accessibilityPrefix_ + ".kernel.loading");
}

}  // namespace kivo::kivo_desktop
