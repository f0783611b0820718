// The desktop shell's screens as node trees, without a display: the failure screen's texts, byte
// counts and buttons by kind and what its buttons do; the loading screen's stages and reveal on a
// manual clock, its palette and its stillness under reduced motion.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "../KivoUICoreTests/NodeTree.hpp"
#include "KivoDesktopShell/HostBootstrapFailureView.hpp"
#include "KivoDesktopShell/HostLoadingView.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/ManualExecutor.hpp"

namespace kivo::kivo_desktop {
namespace {

using namespace std::chrono_literals;
using kivo_factory::BootstrapFailureKind;
using kivo_factory::BootstrapFailureReport;
using ui_core::testing::showsText;
using Button = HostFailureButton;

// Bytes in the order of the kind's factory: what is available, then what is required. Both are
// signed, so a negative amount can be passed as well. No plugin or phase is given, and "disk
// check" becomes the technical detail that the last check of the button test looks for.
BootstrapFailureReport diskFailure(std::int64_t available, std::int64_t required) {
  return BootstrapFailureReport(BootstrapFailureKind::insufficientDiskSpace(available, required), std::nullopt, std::nullopt,
                                "disk check");
}

TEST(FailureScreen, SaysWhatFailedWithTheBytesPluginAndPhaseFilledIn) {
  struct Case {
    BootstrapFailureReport report;
    std::string title, message;
    std::vector<std::string> detailLines;
  };
  // The amount left stands in the middle of the text, so the template keeps a `%s` for it, while
  // the required amount is simply put in front.
  const std::string diskTail =
      " of free disk space to start. Only %s remains. Free up disk space and restart \u2014 the data directory often "
      "contains large files you can clean up.";
  // Takes the required amount first, the reverse of `diskFailure`. The `%s` has to stay in the
  // template: without it `find` gives `npos` and `replace` throws.
  auto disk = [&](const std::string& required, const std::string& available) {
    std::string tail = diskTail;
    tail.replace(tail.find("%s"), 2, available);
    return "Kivo needs at least " + required + tail;
  };
  const std::string pluginTail =
      " phase. The original error is in the technical details below; copy it to investigate.";
  // Units are powers of 1024: 2147483648 / 1024³ is "2 GB", 1610612736 / 1024³ is "1.5 GB" and
  // 536870912 / 1024² is "512 MB"; a negative amount reads "0 MB". Without a plugin and a phase
  // the sentence falls back to "a plugin" and "boot" and there are no detail lines. A known plugin
  // is quoted in the message but not in its detail line.
  const Case cases[] = {
      {diskFailure(536870912, 2147483648), "Insufficient Disk Space", disk("2 GB", "512 MB"), {}},
      {diskFailure(-5, 1610612736), "Insufficient Disk Space", disk("1.5 GB", "0 MB"), {}},
      {BootstrapFailureReport(BootstrapFailureKind::pluginBootFailed(), std::nullopt, std::nullopt, "boom"),
       "Plugin Failed to Start", "Plugin a plugin failed during the boot" + pluginTail, {}},
      {BootstrapFailureReport(BootstrapFailureKind::pluginBootFailed(), "com.x.store", "ready", "boom"),
       "Plugin Failed to Start", "Plugin \"com.x.store\" failed during the ready" + pluginTail,
       {"Plugin: com.x.store", "Phase: ready"}},
      {BootstrapFailureReport(BootstrapFailureKind::unknown(), std::nullopt, std::nullopt, "boom"), "Kivo Failed to Start",
       "An unexpected error occurred during startup. The original error is in the technical details below; copy it to "
       "investigate.",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title + " / " + c.report.technicalDetail());
    const auto text = HostFailureText::describe(c.report, "Kivo", true);
    EXPECT_EQ(text.title, c.title);
    EXPECT_EQ(text.message, c.message);
    EXPECT_EQ(text.detailLines, c.detailLines);
    EXPECT_EQ(text.technicalDetail, c.report.technicalDetail());
  }
}

TEST(FailureScreen, OffersTheButtonsOfItsKindAndOpensTheDetailsOnlyForPluginAndUnknownFailures) {
  const BootstrapFailureReport plugin(BootstrapFailureKind::pluginBootFailed(), std::nullopt, std::nullopt, "boom");
  const BootstrapFailureReport unknown(BootstrapFailureKind::unknown(), std::nullopt, std::nullopt, "boom");
  struct Case {
    BootstrapFailureReport report;
    bool hasRetry;
    std::vector<Button> buttons;
    bool detailsOpen;
  };
  // The order of the buttons counts, as whole vectors are compared. A full disk gets no Retry even
  // though one is on hand, while a plugin failure puts it first, and only if the host has one.
  const Case cases[] = {
      {diskFailure(1, 2), true, {Button::openDataDirectory, Button::restart, Button::quit}, false},
      {plugin, true, {Button::retry, Button::copyTechnicalDetails, Button::quit}, true},
      {plugin, false, {Button::copyTechnicalDetails, Button::quit}, true},
      {unknown, false, {Button::copyTechnicalDetails, Button::quit}, true},
  };
  for (const Case& c : cases) {
    // Both plugin rows carry the detail "boom", so the suffix is what tells them apart in a
    // failure message.
    SCOPED_TRACE(c.report.technicalDetail() + (c.hasRetry ? " with retry" : ""));
    const auto text = HostFailureText::describe(c.report, "Kivo", c.hasRetry);
    EXPECT_EQ(text.buttons, c.buttons);
    EXPECT_EQ(text.showsTechnicalDetailInitially, c.detailsOpen);
  }
}

TEST(FailureScreen, ButtonsReachTheHostAndOpeningTheDataFolderCreatesItFirst) {
  platform::async::ScopedMainActor main;
  // The process id keeps runs at the same time apart. Two levels, `a/b`, mean that the parent has
  // to be created too.
  const auto folder = std::filesystem::temp_directory_path() / ("kivo-desktop-shell-" + std::to_string(::getpid())) / "a" / "b";
  // Two parents up from `b` is the folder with the process id. Clearing it first matters: a folder
  // left from an earlier run would let the check in `openDirectory` pass without anything having
  // been created.
  std::filesystem::remove_all(folder.parent_path().parent_path());
  std::vector<std::string> calls;
  int retries = 0;
  HostFailureActions actions{
      .openDirectory =
          [&](const std::filesystem::path& path) {
            // Checked inside the callback, since a check after `perform` could not tell whether
            // the folder was made before or after the host was asked to open it.
            EXPECT_TRUE(std::filesystem::is_directory(path));
            calls.push_back("open " + path.filename().string());
          },
      .restart = [&] { calls.push_back("restart"); },
      .quit = [&] { calls.push_back("quit"); },
      .copyText = [&](const std::string& text) { calls.push_back("copy " + text); },
  };
  const BootstrapFailureReport report(BootstrapFailureKind::unknown(), "p", "boot", "the error text");
  const HostBootstrapFailureView view(report, "Kivo", folder, [&] { ++retries; }, actions);
  // `perform` is called directly, so a button acts here whether or not the screen of this kind
  // would offer it.
  for (Button button : {Button::openDataDirectory, Button::restart, Button::retry, Button::copyTechnicalDetails, Button::quit})
    view.perform(button);
  // Retry leaves no entry, because it goes to the view's own callback and not through
  // `HostFailureActions`; `retries` counts it.
  EXPECT_EQ(calls, (std::vector<std::string>{"open b", "restart", "copy the error text", "quit"}));
  EXPECT_EQ(retries, 1);
  std::filesystem::remove_all(folder.parent_path().parent_path());

  // Drawn, the disk screen shows its texts and its details stay shut until the disclosure is pressed.
  ui_core::ViewGraph graph(ui_core::AnyView(HostBootstrapFailureView(diskFailure(0, 1 << 30), "Kivo", folder, {}, {})));
  // Drawing alone presses nothing, so this view gets neither a retry nor any host action.
  graph.layout({900, 700});
  EXPECT_TRUE(showsText(graph.root(), "Insufficient Disk Space"));
  EXPECT_TRUE(showsText(graph.root(), "Restart"));
  EXPECT_FALSE(showsText(graph.root(), "disk check"));
}

// The loading screen in a graph on the manual clock.
struct LoadingScreen {
  explicit LoadingScreen(ui_core::AnyView view) : graph(std::move(view)) { lay(); }
  // Queued work runs before the layout so that it draws the current state, and again afterwards so
  // that work the layout has queued is done before a test looks at the tree or moves the clock.
  void lay() {
    main.runUntilIdle();
    graph.layout({800, 600});
    main.runUntilIdle();
  }
  // The deltas add up: each call moves the clock on from where the last one left it, then lays out
  // again so that the checks see the tree of that moment.
  void after(std::chrono::milliseconds delta) {
    main.advance(delta);
    lay();
  }
  // Declared before `graph`, so the main actor exists when the graph is built and is still there
  // when the graph is destroyed.
  platform::async::ScopedMainActor main;
  ui_core::ViewGraph graph;
};

TEST(LoadingScreen, RevealsItsContentAfter400MsAndStepsThroughTheStagesOnItsOwnTimer) {
  LoadingScreen screen(ui_core::AnyView(HostLoadingView("Kivo", "kivo")).motionPreference({.reduceMotion = true}));
  const auto tree = screen.graph.accessibilityTree();
  // Fatal, as `children[0]` is read next.
  ASSERT_EQ(tree.children.size(), 1u) << tree.dump();
  EXPECT_EQ(tree.children[0].identifier, "kivo.kernel.loading");
  // Before the reveal only the background layers are there.
  EXPECT_FALSE(showsText(screen.graph.root(), "Kivo"));
  // The first stage step is due at 260 ms, but its text must stay hidden until the reveal.
  screen.after(260ms);
  EXPECT_FALSE(showsText(screen.graph.root(), "Loading plugins\u2026"));
  // 260 + 139 = 399 ms, one short of the reveal.
  screen.after(139ms);
  EXPECT_FALSE(showsText(screen.graph.root(), "Kivo"));
  screen.after(1ms);  // 400 ms: revealed, the first stage step has passed
  EXPECT_TRUE(showsText(screen.graph.root(), "Kivo"));
  EXPECT_TRUE(showsText(screen.graph.root(), "Loading plugins\u2026"));
  // 400 + 379 = 779 ms, one short of the second step at 780.
  screen.after(379ms);
  EXPECT_TRUE(showsText(screen.graph.root(), "Loading plugins\u2026"));
  screen.after(1ms);  // 260 + 520 ms
  EXPECT_TRUE(showsText(screen.graph.root(), "Preparing the interface\u2026"));
  // Nothing is left to wait for: the arc stands still under reduced motion.
  EXPECT_EQ(screen.main.executor().pendingTimerCount(), 0u);
}

TEST(LoadingScreen, LeavingBeforeTheFirstStepStopsBothTimers) {
  platform::async::ScopedMainActor main;
  auto shown = std::make_shared<bool>(true);
  struct Switch {
    std::shared_ptr<bool> shown;
    ui_core::AnyView body() const { return ui_core::If(*shown, ui_core::AnyView(HostLoadingView("Kivo", "kivo"))); }
  };
  ui_core::ViewGraph graph(ui_core::AnyView(Switch{shown}).motionPreference({.reduceMotion = true}));
  graph.layout({800, 600});
  main.runUntilIdle();
  // Short of both the first step at 260 ms and the reveal at 400 ms, so both timers are still
  // waiting when the view leaves.
  main.advance(100ms);
  *shown = false;
  // The flag is a plain bool that nothing observes; giving the graph a new root is what makes it
  // read `body` again and drop the loading view.
  graph.setRoot(ui_core::AnyView(Switch{shown}).motionPreference({.reduceMotion = true}));
  graph.layout({800, 600});
  main.runUntilIdle();
  main.advance(2s);
  EXPECT_EQ(main.executor().pendingTimerCount(), 0u);
}

TEST(LoadingScreen, PaletteByColourSchemeAndTheArcTurningOnceEvery1point4Seconds) {
  const HostLoadingPalette dark{ui_core::ColorScheme::dark};
  const HostLoadingPalette light{ui_core::ColorScheme::light};
  // Rounds instead of cutting off, so that a channel of 52/255 which comes back as 51.999… still
  // prints as 34. The buffer holds six digits and the terminator.
  auto hex = [](const ui_core::Color& c) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", int(std::lround(c.red * 255)), int(std::lround(c.green * 255)),
                  int(std::lround(c.blue * 255)));
    return std::string(text);
  };
  EXPECT_EQ((std::vector{hex(dark.titleText()), hex(dark.messageText()), hex(dark.accent()), hex(dark.secondaryAccent())}),
            (std::vector<std::string>{"FAFAF9", "D6D3D1", "34D399", "F59E0B"}));
  EXPECT_EQ((std::vector{hex(light.titleText()), hex(light.messageText()), hex(light.accent()), hex(light.secondaryAccent())}),
            (std::vector<std::string>{"1C1917", "57534E", "059669", "D97706"}));
  // The angle is 360 × seconds / 1.4, wrapped into one turn: 0.35 s is a quarter, 2.1 s is one and
  // a half turns and so 180, and a full turn gives 0, not 360. A negative time wraps forward as
  // well, to 270 and not -90.
  for (const auto& [seconds, degrees] : std::vector<std::pair<double, double>>{{0, 0}, {0.35, 90}, {1.4, 0}, {2.1, 180}, {-0.35, 270}}) {
    SCOPED_TRACE(seconds);
    EXPECT_NEAR(HostLoadingTimeline::arcAngle(seconds), degrees, 1e-9);
  }
}

}  // namespace
}  // namespace kivo::kivo_desktop
