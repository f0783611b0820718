// Animations in a real window under the private display: the window's frame loop runs the views'
// animations on the display's time while something animates, paints each frame, settles at the end
// values and then sleeps; reduced motion moves at once.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>

#include <vector>

#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "KivoUIQt/ViewWindow.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "WindowTestSupport.hpp"

namespace kivo::ui_qt {
namespace {

using namespace ui_core;
using testing::serveUntil;

// A 40-point square on white that slides 100 points right and darkens as `shown` turns on.
struct Slide {
  bool shown = false;
  bool operator==(const Slide&) const = default;
  AnyView body() const {
    return ZStack({Rectangle(whiteColor),
                   Rectangle(blackColor)
                       .frame(40.0, 40.0)
                       .opacity(shown ? 1 : 0.2)
                       .offset(shown ? 100 : 0, 0)
                       .animation(Animation::linear(0.5), shown)},
                  Alignment::topLeading())
        .frame(200.0, 60.0, Alignment::topLeading());
  }
};

// Where the square is in the painted frame (its left edge, -1 when none) and how dark it is (the
// red channel of its middle: 204 at 0.2 opacity, 0 at full).
struct Probe {
  int x = -1;
  int red = 255;
  bool operator==(const Probe&) const = default;
};
Probe probe(const QImage& frame) {
  for (int x = 0; x < frame.width(); ++x) {
    const int red = qRed(frame.pixel(x, 20));
    if (red < 250) return {x, qRed(frame.pixel(x + 20, 20))};
  }
  return {};
}

// Counts the paints and update requests a window gets.
class Wakes final : public QObject {
 public:
  int count = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest) ++count;
    return false;
  }
};

// Serves the loop for `ms` milliseconds whatever happens.
void serveFor(platform::async::ScopedMainActor& main, int ms) {
  QElapsedTimer timer;
  timer.start();
  serveUntil(main, [&] { return timer.elapsed() >= ms; });
}

TEST(WindowAnimation, AnAnimatedChangePassesThroughItsFramesSettlesAndThenTheWindowSleeps) {
  platform::async::ScopedMainActor main;
  ViewWindow window(Slide{false});
  window.resize(200, 60);
  window.show();
  ASSERT_TRUE(serveUntil(main, [&] { return window.isExposed() && probe(window.frame()).x == 0; }));
  EXPECT_NEAR(probe(window.frame()).red, 204, 2);

  // Idle: nothing wakes the window.
  Wakes wakes;
  window.installEventFilter(&wakes);
  serveFor(main, 300);
  EXPECT_EQ(wakes.count, 0);
  EXPECT_EQ(window.animationFrames(), 0u);

  window.graph().setRoot(Slide{true});
  window.refresh();
  std::vector<Probe> seen;
  const bool settled = serveUntil(main, [&] {
    const Probe now = probe(window.frame());
    if (seen.empty() || !(seen.back() == now)) seen.push_back(now);
    return now.x == 100 && now.red == 0 && !window.graph().isAnimating();
  });
  ASSERT_TRUE(settled) << "last frame: x " << seen.back().x << ", red " << seen.back().red;
  // Frames between the ends, moving one way only.
  int between = 0;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    if (seen[i].x > 0 && seen[i].x < 100 && seen[i].red > 0 && seen[i].red < 200) ++between;
    if (i > 0) {
      EXPECT_GE(seen[i].x, seen[i - 1].x);
      EXPECT_LE(seen[i].red, seen[i - 1].red);
    }
  }
  EXPECT_GE(between, 2);
  // About one frame per display refresh, not a busy loop: 0.5 s at 60 Hz is 30.
  const quint64 frames = window.animationFrames();
  EXPECT_GE(frames, 3u);
  EXPECT_LE(frames, 70u);

  // Settled: the loop has stopped.
  serveFor(main, 50);
  wakes.count = 0;
  serveFor(main, 300);
  EXPECT_EQ(wakes.count, 0);
  EXPECT_EQ(window.animationFrames(), frames);
  EXPECT_EQ(probe(window.frame()), (Probe{100, 0}));
}

// Shown with a fade when `shown` turns on, faded out and taken away when it turns off.
struct Indicator {
  bool shown = false;
  bool operator==(const Indicator&) const = default;
  AnyView body() const {
    return ZStack({Rectangle(whiteColor),
                   If(shown, Rectangle(blackColor).frame(40.0, 40.0).transition(Transition::opacity()).accessibilityIdentifier("indicator"))},
                  Alignment::topLeading())
        .frame(200.0, 60.0, Alignment::topLeading());
  }
};

TEST(WindowAnimation, ATransitionFadesAViewInAndOutAndTheRemovedViewGoes) {
  platform::async::ScopedMainActor main;
  ViewWindow window(Indicator{false});
  window.resize(200, 60);
  window.show();
  ASSERT_TRUE(serveUntil(main, [&] { return window.isExposed() && !window.frame().isNull(); }));
  auto red = [&] { return qRed(window.frame().pixel(20, 20)); };
  ASSERT_EQ(red(), 255);

  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "insertion" : "removal");
    withAnimation(Animation::easeInOut(0.4), [&] { window.graph().setRoot(Indicator{shown}); });
    window.refresh();
    const int end = shown ? 0 : 255;
    bool between = false;
    EXPECT_TRUE(serveUntil(main, [&] {
      between = between || (red() > 0 && red() < 255);
      return red() == end && !window.graph().isAnimating();
    }));
    EXPECT_TRUE(between);
    EXPECT_EQ(window.graph().findByIdentifier("indicator") != nullptr, shown);
  }
}

TEST(WindowAnimation, UnderReducedMotionAMoveShowsAtOnceAndNoFrameLoopRuns) {
  platform::async::ScopedMainActor main;
  struct Mover {
    bool moved = false;
    bool operator==(const Mover&) const = default;
    AnyView body() const {
      return ZStack({Rectangle(whiteColor), Rectangle(blackColor).frame(40.0, 40.0).offset(moved ? 100 : 0, 0).animation(Animation::linear(0.5), moved)},
                    Alignment::topLeading())
          .frame(200.0, 60.0, Alignment::topLeading());
    }
  };
  EnvironmentValues environment;
  environment.systemReduceMotion = true;
  ViewWindow window(Mover{false}, environment);
  window.resize(200, 60);
  window.show();
  ASSERT_TRUE(serveUntil(main, [&] { return window.isExposed() && probe(window.frame()).x == 0; }));
  window.graph().setRoot(Mover{true});
  window.refresh();
  std::vector<int> positions;
  ASSERT_TRUE(serveUntil(main, [&] {
    positions.push_back(probe(window.frame()).x);
    return positions.back() == 100;
  }));
  for (const int x : positions) EXPECT_TRUE(x == 0 || x == 100) << x;
  EXPECT_FALSE(window.graph().isAnimating());
  EXPECT_EQ(window.animationFrames(), 0u);
}

}  // namespace
}  // namespace kivo::ui_qt
