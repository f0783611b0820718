// The context popover as the Qt back end paints it (golden images in light and dark, with Chinese
// texts and a right-to-left model name), and the picture it saves: drawn by the offscreen renderer,
// written where a save-panel stand-in says, 720 pixels wide and as tall as all its content.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KivoUI/Foundation/ActiveChromeTheme.hpp"
#include "KivoUI/Foundation/KivoDefaultTheme.hpp"
#include "KivoUI/Foundation/KivoFallbackChromeTheme.hpp"
#include "KivoUI/Foundation/KivoUIThemeStore.hpp"
#include "KivoUICore/SavePanel.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUIQt/Offscreen.hpp"
#include "KivoUIQt/PopupWindows.hpp"
#include "KivoUIQt/QtTextMeasurer.hpp"
#include "KivoUIQt/SavePanel.hpp"
#include "KivoUIQtTests/GoldenImage.hpp"
#include "KivoUIQtTests/QtTestSupport.hpp"
#include "Platform/Async/Continuation.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Log/LogSink.hpp"
#include "PluginLLMContext/ContextPopover.hpp"
#include "PluginLLMContextTests/ContextButtonServices.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo {
namespace {

using platform::foundation::Date;
using platform::foundation::UUID;
using plugin_llm_context::ContextPopover;
using plugin_llm_context::ContextUsageHistory;
using plugin_llm_context::testing::snapshot;
using provider_llm_context::LLMAuxiliaryPurpose;
using provider_llm_context::LLMAuxiliaryUsageEntry;
using provider_message::Message;
using Destination = std::optional<std::filesystem::path>;

const std::filesystem::path popoverGoldenFolder =
    std::filesystem::path(KIVO_TEST_SOURCE_DIR) / "PluginLLMContextQtTests" / "Golden";

// 1 December 2026, 09:30 UTC, and every hour after it.
Date at(int hour) { return Date::fromTimeIntervalSince1970(1796117400.0 + hour * 3600.0); }

Message compaction(int hour, const char* reason, std::optional<std::string> provider, std::string model) {
  Message message{.id = UUID::random(), .role = provider_message::MessageRole::status, .createdAt = at(hour)};
  message.providerID = std::move(provider);
  message.modelName = std::move(model);
  // Metadata values are all texts, the numbers and flags included. This one tells of an estimate
  // cut from 180000 to 42000 tokens.
  message.metadata = {{"kivo.timelineEvent", "context-compaction"},
                      {"contextCompactionActual", "true"},
                      {"contextCompactionReason", reason},
                      {"contextCompactionContextWindowTokens", "200000"},
                      {"contextCompactionInputTokenLimit", "120000"},
                      {"contextCompactionOriginalEstimate", "180000"},
                      {"contextCompactionCompactedEstimate", "42000"},
                      {"contextCompactionSummaryModelName", "small"},
                      {"contextCompactionSpentTokens", "3500"},
                      {"contextCompactionSpentIsEstimated", "true"}};
  return message;
}

// Every section: an estimate near the budget, a trend with one estimated point and a compaction,
// background calls of all three purposes and `events` compaction rows (newest first), one of them
// naming its model in Arabic.
ContextPopover fullPopover(int events = 2) {
  ContextUsageHistory history;
  const std::int64_t tokens[] = {12000, 30500, 61000, 94000, 40000, 58000};
  for (int i = 0; i < 6; ++i) history.samples.push_back({UUID::random(), i, at(i), tokens[i], i == 5});
  // The marker sits after sample 3, just where the trend falls from 94000 to 40000 tokens.
  history.compactionMarkers.push_back({.id = UUID::random(), .date = at(4), .afterSampleIndex = 3});
  ContextPopover popover{.usage = snapshot(200000, 91000, 120000), .history = history};
  // Counting down puts the latest hour first. Odd numbers give a hard-threshold row with a
  // provider, even ones an emergency row without a provider and with the Arabic model name; two
  // events therefore show one of each, and a single event only the first kind.
  for (int i = events; i > 0; --i)
    popover.events.push_back(i % 2 ? compaction(i, "hard-threshold", "vendor", "big-model")
                                   : compaction(i, "emergency", std::nullopt, "نموذج-كبير"));
  // Each entry fills in different counts: input and output, an estimated input alone, and cleared
  // tokens alone.
  popover.auxiliaryEntries = {
      {.id = UUID::random(), .purpose = LLMAuxiliaryPurpose::title, .inputTokenCount = 800, .outputTokenCount = 20},
      {.id = UUID::random(), .purpose = LLMAuxiliaryPurpose::compaction, .inputTokenCount = 2500, .isEstimated = true},
      {.id = UUID::random(), .purpose = LLMAuxiliaryPurpose::microcompaction, .clearedTokenCount = 15000}};
  return popover;
}

// These settings are shared by the process and nothing here puts them back, so a test sets them
// before it draws and does not rely on what an earlier one left.
void useDefaultTheme(ui_core::ColorScheme scheme) {
  kivo_ui::ActiveChromeTheme::setCurrent(std::make_shared<kivo_ui::KivoFallbackChromeTheme>());
  kivo_ui::ResolvedSystemColorScheme::setCurrent(scheme);
  kivo_ui::KivoUIThemeStore::setCurrent(std::make_shared<kivo_ui::KivoDefaultTheme>());
}

TEST(ContextPopoverGolden, MatchesItsImagesInLightAndDark) {
  ui_qt::testing::ensureApplication();
  platform::async::ScopedMainActor main;
  for (const auto scheme : {ui_core::ColorScheme::light, ui_core::ColorScheme::dark}) {
    const bool dark = scheme == ui_core::ColorScheme::dark;
    SCOPED_TRACE(dark ? "dark" : "light");
    useDefaultTheme(scheme);
    // At scale 2 the 360 by 520 points become an image of 720 by 1040 pixels.
    const QImage image =
        ui_qt::renderView(ui_core::AnyView(fullPopover()), {360, 520}, {.scale = 2, .colorScheme = scheme});
    ui_qt::testing::expectMatchesGolden(
        image, popoverGoldenFolder / (dark ? "context-popover-dark.png" : "context-popover-light.png"));
  }
}

// A save panel that answers what the test says once the test lets it.
class SavePanelStandIn final : public ui_core::SavePanel {
 public:
  // Records the request, then suspends the caller until answer() resumes it. `pending` is
  // therefore set exactly while a panel counts as open, and the tests use it to tell whether one
  // was asked for.
  platform::async::Task<Destination> choose(ui_core::SavePanelRequest request) override {
    requests.push_back(std::move(request));
    co_return co_await platform::async::withContinuation<Destination>(
        [this](platform::async::Continuation<Destination> answer) { pending.emplace(std::move(answer)); });
  }
  // An empty destination stands for a cancelled panel. Tests run the main actor until idle
  // afterwards, so that the rest of the export is carried out. The assertion leaves only this
  // method: a test that answers without an open panel fails but runs on.
  void answer(Destination destination) {
    ASSERT_TRUE(pending);
    pending->resume(std::move(destination));
    pending.reset();
  }
  std::vector<ui_core::SavePanelRequest> requests;
  std::optional<platform::async::Continuation<Destination>> pending;
};

class ContextPopoverExportTests : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_qt::testing::ensureApplication();
    useDefaultTheme(ui_core::ColorScheme::light);
    // Panel and renderer are installed for the whole process; install hands back the previous one,
    // which TearDown restores for later tests.
    previousPanel = ui_core::SavePanel::install(panel);
    previousRenderer = ui_core::ViewImageRenderer::install(std::make_shared<ui_qt::QtViewImageRenderer>());
    folder = test::makeTempDirectory("context-popover-export");
    // Keeps only the plugin's own category, so messages from elsewhere cannot upset the counts.
    // The lock lets a record arrive on another thread while the test reads the list.
    sink = platform::log::addSink([this](const platform::log::Record& record) {
      if (record.category != "LLMContextPlugin") return;
      std::lock_guard lock(mutex);
      errors.push_back(record.text);
    });
  }
  void TearDown() override {
    // The callback uses `mutex` and `errors`, which are destroyed before `sink`, so it is
    // cancelled here while they still exist.
    sink.cancel();
    ui_core::SavePanel::install(previousPanel);
    ui_core::ViewImageRenderer::install(previousRenderer);
  }

  // The popover in a graph laid out as its window lays it out; `press` presses its save button
  // and answers whether the press was taken.
  struct Shown {
    explicit Shown(ContextPopover popover) : graph(ui_core::AnyView(std::move(popover))) {
      graph.setTextMeasurer(std::make_shared<ui_qt::QtTextMeasurer>());
      graph.layout({360, 520});
    }
    bool press() {
      // The button is enabled or disabled by the popover's state. Updating and laying out first
      // makes the press meet the current state instead of the one last drawn.
      graph.update();
      graph.layout({360, 520});
      const auto* button = graph.findByIdentifier("kivo.context.popover.export");
      return button && graph.activate(button->id);
    }
    ui_core::ViewGraph graph;
  };

  // Returns a copy taken under the lock, so a caller can go through it while further records
  // arrive.
  std::vector<std::string> loggedErrors() {
    std::lock_guard lock(mutex);
    return errors;
  }

  // Declared first and so destroyed last, after the panel, the renderer and the sink token.
  platform::async::ScopedMainActor main;
  std::shared_ptr<SavePanelStandIn> panel = std::make_shared<SavePanelStandIn>();
  std::shared_ptr<ui_core::SavePanel> previousPanel;
  std::shared_ptr<ui_core::ViewImageRenderer> previousRenderer;
  std::filesystem::path folder;
  platform::log::SinkToken sink;
  std::mutex mutex;
  std::vector<std::string> errors;
};

TEST_F(ContextPopoverExportTests, TheSavedPictureIs720PixelsWideAndAsTallAsAllItsContent) {
  const auto destination = folder / "picture.png";
  { std::ofstream(destination) << "an older file the panel agreed to replace"; }
  std::optional<int> shortHeight;
  // One row is the short case and nine the long one; the height of the first round is kept for
  // comparison with the second.
  for (const int events : {1, 9}) {
    SCOPED_TRACE(events);
    Shown shown(fullPopover(events));
    ASSERT_TRUE(shown.press());
    main.runUntilIdle();
    ASSERT_EQ(panel->requests.size(), 1u);
    EXPECT_EQ(panel->requests[0], (ui_core::SavePanelRequest{"llm-context.png", {"png"}}));
    // While the panel is open the button is disabled: a second press starts nothing.
    EXPECT_FALSE(shown.press());
    main.runUntilIdle();
    EXPECT_EQ(panel->requests.size(), 1u);
    panel->answer(destination);
    main.runUntilIdle();

    // Naming the format makes Qt decode the file as PNG, so the older text, had it stayed, would
    // give a null image.
    const QImage saved(QString::fromStdString(destination.string()), "PNG");
    ASSERT_FALSE(saved.isNull()) << "a real PNG replaced the older file";
    EXPECT_EQ(saved.width(), 720);
    ui_core::EnvironmentValues environment;
    // Measures the same content at 360 points wide with practically unlimited height, rounds up to
    // whole points and doubles for the scale: a height of 612.3 would become 613 points and 1226
    // pixels.
    const double contentHeight =
        std::ceil(ui_qt::fittingSize(fullPopover(events).exportContent(), environment, {360, 1e6}).height);
    EXPECT_EQ(saved.height(), int(2 * contentHeight)) << "the whole content, not the popover's 520 points";
    // The popover's own height would be 1040 pixels; even with a single row the content is taller
    // than that.
    EXPECT_GT(saved.height(), 2 * 520);
    if (shortHeight) {
      EXPECT_GT(saved.height(), *shortHeight) << "eight more rows";
    }
    shortHeight = saved.height();
    // This press opens another panel, which has to be cancelled below, or its continuation would
    // still be pending when the next round starts.
    EXPECT_TRUE(shown.press()) << "enabled again once the picture is written";
    main.runUntilIdle();
    panel->answer(std::nullopt);
    main.runUntilIdle();
    // The next round again expects exactly one request.
    panel->requests.clear();
  }
  EXPECT_TRUE(loggedErrors().empty()) << ::testing::PrintToString(loggedErrors());
}

TEST_F(ContextPopoverExportTests, CancellingWritesNothingAndFailuresAreLoggedOnly) {
  Shown shown(fullPopover());
  ASSERT_TRUE(shown.press());
  main.runUntilIdle();
  panel->answer(std::nullopt);
  main.runUntilIdle();
  // The folder was created empty for this test, so a single stray file would show here.
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  EXPECT_TRUE(loggedErrors().empty());

  // A folder that cannot be written (here a file stands where the folder should be).
  { std::ofstream(folder / "not-a-folder") << "x"; }
  ASSERT_TRUE(shown.press()) << "enabled again after the cancel";
  main.runUntilIdle();
  // A regular file serves as the parent folder, so the write fails on any account, whatever the
  // user's permissions.
  panel->answer(folder / "not-a-folder" / "picture.png");
  main.runUntilIdle();
  auto errors = loggedErrors();
  // Exactly one entry: the earlier cancel added none.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("上下文弹窗导出失败：写入出错 "), std::string::npos) << errors[0];
  // The system's wording is looked up when the test runs, because it differs between platforms.
  EXPECT_NE(errors[0].find(std::make_error_code(std::errc::not_a_directory).message()), std::string::npos) << errors[0];

  // Without a renderer nothing is drawn: logged, and no panel is shown.
  ui_core::ViewImageRenderer::install(nullptr);
  ASSERT_TRUE(shown.press()) << "enabled again after the failure";
  main.runUntilIdle();
  // The previous answer cleared `pending`, so an empty value proves that no new panel was asked
  // for. Drawing thus comes before the panel: a failed drawing never bothers the user for a
  // destination.
  EXPECT_FALSE(panel->pending);
  errors = loggedErrors();
  // The list is not cleared between the failures, so the second one brings it to two.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[1].find("上下文弹窗导出失败：视图渲染为空"), std::string::npos) << errors[1];
  // The button also comes back when the export ends before any panel was opened.
  EXPECT_TRUE(shown.press());
}

}  // namespace
}  // namespace kivo
