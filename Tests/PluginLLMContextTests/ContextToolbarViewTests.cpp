/*
 * Checks the context button from its label to its reloads. The label is a pure function of a usage
 * snapshot and a compaction count, so a table covers it; the face is laid out in a view graph to
 * read its fonts. The whole button then runs on a manual clock: a change is announced through the
 * shared state, `pass` moves the time, and the text in the graph is compared with a label made
 * from the provider's current figures.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICoreTests/NodeTree.hpp"
#include "LLMContextStores/CompressionBlockStore.hpp"
#include "LLMContextStores/ContextSummaryStore.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "PluginLLMContext/ContextToolbarState.hpp"
#include "PluginLLMContext/ContextToolbarView.hpp"
#include "PluginLLMContext/LLMContextProvider.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"
#include "ProviderLLMManager/DefaultLLMManager.hpp"
#include "ProviderMessage/DefaultMessageManager.hpp"
#include "PluginLLMContextTests/ContextButtonServices.hpp"

namespace {

using kivo::llm_context_fitting::ContextWindowUsageSnapshot;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::plugin_llm_context::ContextButtonLabel;
using kivo::plugin_llm_context::ContextToolbarState;
using kivo::plugin_llm_context::ContextToolbarView;
using kivo::plugin_llm_context::LLMContextProvider;
using kivo::provider_message::Message;
using kivo::provider_message::MessageRole;
using Tint = ContextButtonLabel::Tint;
using namespace std::chrono_literals;

using kivo::plugin_llm_context::testing::snapshot;

// The tint compares the raw estimate with the budget, 100000 unless a case sets it, and not with
// the window: 75000 warns although it is only 37.5 % of 200000. 74999 also reads 75K after
// rounding up, yet keeps the plain tint. With a budget of 0 there is no share to compare. An
// estimate of 0 is left out of the text but stays in the tooltip, and an asterisk marks a fallback
// window.
TEST(ContextButtonLabelTests, TextTintAndTooltipFollowTheWindowTheEstimateAndTheBudget) {
  const struct {
    const char* what;
    std::optional<ContextWindowUsageSnapshot> usage;
    std::size_t compactions;
    ContextButtonLabel expected;
  } cases[] = {
      {"no model known", std::nullopt, 0, {"上下文：未知", false, Tint::textSecondary, "上下文窗口大小未知"}},
      {"neither window nor fallback", snapshot(std::nullopt, 5000, 100000, false, 4096), 0,
       {"上下文：未知", false, Tint::textSecondary, "上下文窗口大小未知"}},
      {"window, no estimate", snapshot(200000, std::nullopt), 0,
       {"200K", true, Tint::textSecondary, "上下文窗口：200K tokens"}},
      {"a window of no whole thousands, as the model list shows it", snapshot(202752, std::nullopt), 0,
       {"202.8K", true, Tint::textSecondary, "上下文窗口：202.8K tokens"}},
      {"fallback window", snapshot(std::nullopt, 5000, 100000, true, 32000), 0,
       {"5K/32K*", true, Tint::textSecondary, "估算输入：5K / 32K* 上下文窗口"}},
      {"estimate in a window", snapshot(200000, 12345), 0,
       {"13K/200K", true, Tint::textSecondary, "估算输入：13K / 200K 上下文窗口"}},
      {"estimate of 0", snapshot(200000, 0), 0, {"200K", true, Tint::textSecondary, "估算输入：0K / 200K 上下文窗口"}},
      {"75 % of the budget", snapshot(200000, 75000), 0,
       {"75K/200K", true, Tint::warning, "估算输入：75K / 200K 上下文窗口"}},
      {"just under 75 %", snapshot(200000, 74999), 0,
       {"75K/200K", true, Tint::textSecondary, "估算输入：75K / 200K 上下文窗口"}},
      {"90 % of the budget", snapshot(200000, 90000), 0, {"90K/200K", true, Tint::red, "估算输入：90K / 200K 上下文窗口"}},
      {"no budget", snapshot(200000, 90000, 0), 0,
       {"90K/200K", true, Tint::textSecondary, "估算输入：90K / 200K 上下文窗口"}},
      {"compactions win over red", snapshot(200000, 95000), 2,
       {"95K/200K", true, Tint::warning, "估算输入：95K / 200K 上下文窗口"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ContextButtonLabel::make(c.usage, c.compactions), c.expected) << c.what;
}

// A later node with a tooltip overwrites an earlier one, so the last in visiting order is
// returned, or an empty string if there is none.
std::string tooltipBelow(const kivo::ui_core::Node& root) {
  std::string tooltip;
  kivo::ui_core::testing::collectNodes(root, [&](const kivo::ui_core::Node& node) {
    if (node.handlers && !node.handlers->tooltip.empty()) tooltip = node.handlers->tooltip;
  });
  return tooltip;
}

class ContextToolbarViewTests : public ::testing::Test,
                                protected kivo::plugin_llm_context::testing::ContextButtonServices {
 protected:
  ContextToolbarViewTests() : ContextButtonServices("context-toolbar-view") {}

  // Only stores the message. The button hears nothing of it until a test calls messagesDidChange
  // on the state, which keeps the moment of each announcement in the test's hands.
  void addUserMessage(std::size_t bytes) {
    messages->insertMessage(Message{.id = UUID::random(),
                                    .conversationID = conversationID,
                                    .role = MessageRole::user,
                                    .content = std::string(bytes, 'x'),
                                    .createdAt = Date::now()},
                            conversationID);
  }

  // The label the button should show for the conversation's figures as the provider gives them now.
  std::string expectedLabel() {
    // Drains the queue without advancing the clock, so asking for the expected text does not use
    // up a quiet period that is still running.
    auto handle = kivo::platform::async::spawn(provider->usageSnapshot(conversationID));
    mainActor->runUntilIdle();
    return ContextButtonLabel::make(handle.result(), 0).text;
  }

  // Lets `time` pass after the graph took in what changed (as a window updates at once).
  void pass(std::chrono::milliseconds time, kivo::ui_core::ViewGraph& graph) {
    // The update and the second drain come before the advance, so that a wait begun by the latest
    // change is already running when the clock moves. The drain and update after it bring the
    // reloaded figures into the tree that the test reads.
    mainActor->runUntilIdle();
    graph.update();
    mainActor->runUntilIdle();
    mainActor->advance(time);
    mainActor->runUntilIdle();
    graph.update();
    graph.layout({300, 40});
  }

};

// The button's figures and its compaction count are in the system font at 10 medium with
// equal-width digits; the text without a window has no digit setting.
TEST(ContextButtonFaceTests, FiguresAndTheCountHaveEqualWidthDigits) {
  kivo::platform::async::ScopedMainActor main;
  const auto font = kivo::ui_core::Font::system(10, kivo::ui_core::FontWeight::medium);
  for (const bool window : {true, false}) {
    SCOPED_TRACE(window);
    const auto label = ContextButtonLabel::make(window ? std::optional(snapshot(200000, 12345)) : std::nullopt, 0);
    kivo::ui_core::ViewGraph graph{kivo::ui_core::AnyView(kivo::plugin_llm_context::ContextButtonFace{label, 3})};
    graph.layout({300, 40});
    std::vector<std::pair<std::string, kivo::ui_core::Font>> fonts;
    kivo::ui_core::testing::collectNodes(graph.root(), [&](const kivo::ui_core::Node& node) {
      if (const auto* text = node.payloadAs<kivo::ui_core::TextSpec>()) fonts.emplace_back(text->text, text->font);
    });
    // Guards the indexing below: the label's text is visited first, then the count. The count
    // keeps equal-width digits in both rounds, the label only with a window.
    ASSERT_EQ(fonts.size(), 2u);
    EXPECT_EQ(fonts[0].first, label.text);
    EXPECT_TRUE(fonts[0].second == (window ? font.monospacedDigit() : font));
    EXPECT_EQ(fonts[1].first, "3");
    EXPECT_TRUE(fonts[1].second == font.monospacedDigit());
  }
}

TEST_F(ContextToolbarViewTests, TheButtonReloadsOnceChangesHaveBeenQuietFor150Milliseconds) {
  addUserMessage(3000);
  state->updateSelectedConversation(conversationID);
  kivo::ui_core::ViewGraph graph(kivo::ui_core::AnyView(ContextToolbarView{state, provider, messages}));
  pass(0ms, graph);
  using kivo::ui_core::testing::showsText;
  EXPECT_TRUE(showsText(graph.root(), "上下文：未知")) << "before the first reload";
  EXPECT_EQ(tooltipBelow(graph.root()), "上下文窗口大小未知");
  pass(140ms, graph);
  EXPECT_TRUE(showsText(graph.root(), "上下文：未知"));
  // 140 + 20 = 160 ms since the first pass, just beyond the quiet period, while the check before
  // fell short of it.
  pass(20ms, graph);
  const auto first = expectedLabel();
  ASSERT_NE(first, "上下文：未知");
  EXPECT_TRUE(showsText(graph.root(), first));

  // A message elsewhere changes nothing; two in the selected conversation 100 ms apart reload
  // 150 ms after the second.
  addUserMessage(30000);
  // Taken while the button still shows the old figure. The extra 30000 bytes are worth about 10000
  // tokens, far above the rounding step of 1000, so the two labels have to differ.
  const auto second = expectedLabel();
  ASSERT_NE(second, first);
  state->messagesDidChange(UUID::random());
  pass(200ms, graph);
  EXPECT_TRUE(showsText(graph.root(), first)) << "a message of another conversation reloads nothing";
  state->messagesDidChange(conversationID);
  pass(100ms, graph);
  state->messagesDidChange(conversationID);
  pass(100ms, graph);
  EXPECT_TRUE(showsText(graph.root(), first)) << "the second change restarted the quiet period";
  // At the check before, 200 ms had gone by since the first change but only 100 ms since the
  // second. These 60 ms make it 160 ms after the second, and the reload is through.
  pass(60ms, graph);
  EXPECT_TRUE(showsText(graph.root(), second));

  // Without a selection the button shows the window of the model that would be used.
  state->updateSelectedConversation(std::nullopt);
  pass(160ms, graph);
  EXPECT_FALSE(showsText(graph.root(), second));
}

}  // namespace
