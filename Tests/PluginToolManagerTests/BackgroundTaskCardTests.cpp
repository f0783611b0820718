// The background-task card: the command it reads from a notice, the rows of a finished task, and
// a running task's card following the registry until the task is stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "BackgroundTasks/BackgroundTaskRegistry.hpp"
#include "KivoUICoreTests/NodeTree.hpp"
#include "KivoUICoreTests/ViewTestSupport.hpp"
#include "PluginToolManager/BackgroundTaskCardView.hpp"
#include "Support/AwaitTask.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::plugin_tool_manager {
namespace {

using background_tasks::BackgroundTaskRegistry;
using background_tasks::BackgroundTaskStatus;
using ui_core::testing::GraphHarness;
using ui_core::testing::showsText;

// The command is trimmed of blanks and tabs and has to come before the "Output file:" line. In the
// first case the second non-blank line is that marker itself, so there is no command. In the
// third, "more" is passed over, and in the last "make test" sits in the right place but no marker
// follows it.
TEST(BackgroundTaskCard, TheCommandIsTheSecondNonBlankLineBeforeTheOutputFile) {
  const struct {
    const char* content;
    std::optional<std::string> command;
  } cases[] = {
      {"Background task T completed successfully.\nOutput file: /tmp/t.log", std::nullopt},
      {"Background task T completed successfully.\n\n   make test  \nOutput file: /tmp/t.log", "make test"},
      {"Background task T\n\tnpm run build\t\nmore\nOutput file: /x", "npm run build"},
      {"Background task T\nmake test\nno marker here", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(backgroundTaskCommand(c.content), c.command) << c.content;
}

TEST(BackgroundTaskCard, AFinishedTasksCardShowsItsRowsWithoutOutputOrStop) {
  // The status picks the headline, not the exit code: a completed task with -2 still reads
  // "Completed successfully". "sleep 5" is passed in no field of its own, so the card has to read
  // it out of the notice text.
  GraphHarness harness(ui_core::AnyView(BackgroundTaskCardView{
                           "T-1", BackgroundTaskStatus::completed, -2, "/tmp/t.log",
                           "Background task T-1 completed successfully.\nsleep 5\nOutput file: /tmp/t.log", nullptr}),
                       {480, 400});
  harness.refresh();
  const auto& card = harness.find("kivo.background-task.card");
  EXPECT_EQ(ui_core::testing::countSymbolsNamed(card, "checkmark.circle.fill"), 1);
  for (const char* text : {"Completed successfully", "T-1", "/tmp/t.log", "-2", "sleep 5"})
    EXPECT_TRUE(showsText(card, text)) << text;
  EXPECT_EQ(harness.graph.findByIdentifier("kivo.background-task.stop"), nullptr);
  EXPECT_EQ(harness.graph.findByIdentifier("kivo.background-task.tail"), nullptr);
  // Each value keeps its ends when cut (a long path's file name shows), and its row lines up on the
  // label's first baseline.
  for (const char* value : {"T-1", "/tmp/t.log", "-2", "sleep 5"}) {
    const ui_core::Node* text = nullptr;
    // The walk calls itself by name, hence the std::function. A later match overwrites an earlier
    // one, so the last node with that text is the one examined.
    std::function<void(const ui_core::Node&)> find = [&](const ui_core::Node& node) {
      if (const auto* spec = node.payloadAs<ui_core::TextSpec>(); spec && spec->text == value) text = &node;
      for (const auto& child : node.children) find(*child);
    };
    find(card);
    ASSERT_TRUE(text) << value;
    EXPECT_EQ(text->payloadAs<ui_core::TextSpec>()->truncationMode, ui_core::TruncationMode::middle) << value;
    const ui_core::Node* row = text->parent;
    // Climbs past vertical stacks and other wrappers to the nearest horizontal stack, which is the
    // row holding both label and value. Without one the climb ends at null.
    while (row && !(row->payloadAs<ui_core::StackSpec>() && row->payloadAs<ui_core::StackSpec>()->axis == ui_core::Axis::horizontal))
      row = row->parent;
    ASSERT_TRUE(row) << value;
    EXPECT_EQ(row->payloadAs<ui_core::StackSpec>()->alignment.vertical, ui_core::VerticalAlignment::firstTextBaseline) << value;
  }
}

TEST(BackgroundTaskCard, ARunningTasksCardFollowsTheRegistryUntilStopIsPressed) {
  GraphHarness harness(ui_core::EmptyView(), {480, 500});
  auto registry = BackgroundTaskRegistry::make(test::makeTempDirectory("card"));
  test::await(harness.main, registry->beginTask("T-2", platform::foundation::UUID::random(), "sleep 100"));
  test::await(harness.main, registry->appendOutput("T-2", "building…\n"));
  // The task and its first output already exist here, so the card's first poll has something to
  // read. The card is given the running status as a plain value; a later change of state can reach
  // it through the registry alone.
  harness.graph.setRoot(ui_core::AnyView(BackgroundTaskCardView{"T-2", BackgroundTaskStatus::running, std::nullopt,
                                                                "/tmp/t2.log", "Background task T-2 is still running.", registry}));
  // The clock is not advanced between these two passes, so the tail checked below cannot depend on
  // the one-second timer.
  harness.refresh();
  harness.refresh();
  EXPECT_TRUE(showsText(harness.find("kivo.background-task.card"), "Running in background"));
  ASSERT_NE(harness.graph.findByIdentifier("kivo.background-task.tail"), nullptr) << "the first poll reads the output";
  EXPECT_TRUE(showsText(harness.find("kivo.background-task.tail"), "building…\n"));

  test::await(harness.main, registry->appendOutput("T-2", "done\n"));
  harness.main.advance(std::chrono::seconds(1));
  harness.refresh();
  EXPECT_TRUE(showsText(harness.find("kivo.background-task.tail"), "building…\ndone\n")) << "polled again after a second";

  // Pressing the button has to stop the task in the registry; the next poll, a second later, then
  // brings "Stopped" back to the card.
  harness.click("kivo.background-task.stop");
  harness.refresh();
  harness.main.advance(std::chrono::seconds(1));
  harness.refresh();
  const auto& card = harness.find("kivo.background-task.card");
  EXPECT_TRUE(showsText(card, "Stopped"));
  EXPECT_EQ(ui_core::testing::countSymbolsNamed(card, "stop.circle.fill"), 1);
  EXPECT_EQ(harness.graph.findByIdentifier("kivo.background-task.stop"), nullptr);
  // False means that no timer is left, so a card that went on polling a finished task would fail
  // here.
  EXPECT_FALSE(harness.main.executor().advanceToNextTimer()) << "the poll ended with the task";
}

}  // namespace
}  // namespace kivo::plugin_tool_manager

namespace kivo::plugin_tool_manager {
namespace {

TEST(BackgroundTaskCard, ANoticeBecomesACardOnlyWithAUsableTaskIDAndStatus) {
  using Meta = provider_message::MessageMetadata;
  // A bad exit code costs the card its exit code and nothing more: "+7" reads as 7, while "7x",
  // the empty text and 99999999999, which is above the 32-bit maximum of 2147483647, give none. An
  // empty task ID or the unknown status "finished" costs the whole card.
  const struct {
    Meta metadata;
    bool card;
    std::optional<std::int32_t> exitCode;
  } cases[] = {
      {{{"kivo.backgroundTaskID", "T"}, {"kivo.backgroundTaskStatus", "failed"}, {"kivo.backgroundTaskExitCode", "-3"}}, true, -3},
      {{{"kivo.backgroundTaskID", "T"}, {"kivo.backgroundTaskStatus", "completed"}, {"kivo.backgroundTaskExitCode", "+7"}}, true, 7},
      {{{"kivo.backgroundTaskID", "T"}, {"kivo.backgroundTaskStatus", "completed"}, {"kivo.backgroundTaskExitCode", "7x"}}, true, std::nullopt},
      {{{"kivo.backgroundTaskID", "T"}, {"kivo.backgroundTaskStatus", "completed"}, {"kivo.backgroundTaskExitCode", "99999999999"}}, true, std::nullopt},
      {{{"kivo.backgroundTaskID", "T"}, {"kivo.backgroundTaskStatus", "completed"}, {"kivo.backgroundTaskExitCode", ""}}, true, std::nullopt},
      {{{"kivo.backgroundTaskID", ""}, {"kivo.backgroundTaskStatus", "completed"}}, false, std::nullopt},
      {{{"kivo.backgroundTaskID", "T"}, {"kivo.backgroundTaskStatus", "finished"}}, false, std::nullopt},
  };
  int asked = 0;
  for (const auto& c : cases) {
    provider_message::Message message;
    message.content = "Background task T completed successfully.";
    message.metadata = c.metadata;
    // The callback counts its calls and returns a null registry, so a card must also come into
    // being without one.
    const auto view = backgroundTaskNotificationView(message, [&] {
      ++asked;
      return std::shared_ptr<BackgroundTaskRegistry>();
    });
    if (!c.card) {
      ASSERT_NE(view.as<BackgroundTaskCardFallbackView>(), nullptr);
      EXPECT_EQ(view.as<BackgroundTaskCardFallbackView>()->content, message.content);
      continue;
    }
    const auto* card = view.as<BackgroundTaskCardView>();
    ASSERT_NE(card, nullptr);
    // The failure message reads the key with at, which throws if it is absent, so a row that
    // expects a card should carry an exit code, even an empty one.
    EXPECT_EQ(card->exitCode, c.exitCode) << c.metadata.at("kivo.backgroundTaskExitCode");
    EXPECT_EQ(card->outputPath, "");
  }
  // Five of the seven rows become cards; the two fallbacks must not ask for the registry.
  EXPECT_EQ(asked, 5) << "the registry is asked for once per card";
}

}  // namespace
}  // namespace kivo::plugin_tool_manager
