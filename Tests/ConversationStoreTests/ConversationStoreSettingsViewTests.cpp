// The conversations settings page and its detail pane as node trees over the settings model: the
// loading, empty and listed states, message counts, picking a row, the next page when the last row
// shows, and the detail's routing values and copy buttons.
#include <gtest/gtest.h>

#include "KitLLM/Records/LLMModelID.hpp"
#include "KivoUI/Controls/AppIconButton.hpp"
#include "KivoUICoreTests/ViewScreen.hpp"
#include "Platform/Pasteboard/Pasteboard.hpp"
#include "PluginConversationManager/ConversationStoreSettingsView.hpp"
#include "PluginConversationManager/ConversationStoreSettingsViewModel.hpp"
#include "SettingsFakeCapability.hpp"

using namespace kivo::plugin_conversation_manager;
using namespace kivo::ui_core;
using conversation_store_test::FakeCapability;
using kivo::ui_core::testing::Screen;
using kivo::ui_core::testing::showsText;
using kivo::test::at1970;
using kivo::test::uuid;
using kivo::provider_conversation::ConversationSummary;

namespace {

// The model is built over the fixture's capability before a test body runs, so a test that needs
// capability flags in force from the model's creation builds a new one, as the first test does.
class ConversationPageTest : public ::testing::Test {
 protected:
  // Declared first, so it exists before the model is made and outlives it when members are
  // destroyed in reverse order.
  kivo::platform::async::ScopedMainActor main;
  std::shared_ptr<FakeCapability> capability = std::make_shared<FakeCapability>();
  std::shared_ptr<ConversationStoreSettingsViewModel> model = ConversationStoreSettingsViewModel::make(capability);
};

}  // namespace

TEST_F(ConversationPageTest, ThePageShowsLoadingThenTheListAndPicksARow) {
  capability->setConversations(41);
  capability->counts[uuid(41)] = 1;
  capability->counts[uuid(40)] = 0;
  // Page requests wait in `heldPages` while this is set, which keeps the first refresh in the
  // loading state long enough to look at it.
  capability->holdPages = true;
  model = ConversationStoreSettingsViewModel::make(capability);
  // The height matters to the row count checked below: the next page loads when the last listed
  // row is on screen.
  Screen page(AnyView(ConversationStoreSettingsView{model}), {1100, 2400});
  page.refresh(main);
  EXPECT_TRUE(showsText(page.graph.root(), "—")) << "no total before the first load";
  EXPECT_TRUE(showsText(page.graph.root(), "Loading…"));

  // Cleared before the held pages are released, so that the follow-up request for the next page is
  // answered instead of being held as well.
  capability->holdPages = false;
  while (!capability->heldPages.empty()) capability->releasePage();
  page.refresh(main);
  EXPECT_TRUE(showsText(page.graph.root(), "41"));
  EXPECT_TRUE(showsText(page.graph.root(), "c41"));
  EXPECT_TRUE(showsText(page.graph.root(), "1 message"));
  EXPECT_TRUE(showsText(page.graph.root(), "0 messages"));
  EXPECT_EQ(model->conversations().size(), 41u) << "the last row came on screen, so the next page loaded";

  // The seeded selection shows its detail; picking another row shows that one.
  ASSERT_TRUE(model->selectedConversationID());
  // Rows carry the conversation's UUID string as their identity, so the lookup doesn't depend on
  // the row's position.
  Node* row = page.graph.findByIdentity(Identity(uuid(39).uuidString()));
  ASSERT_TRUE(row);
  // Keeps the first button met below the row; the `!button` test stops later ones from replacing
  // it. The visitor hands out const nodes, hence the cast, though only the node's id is used
  // afterwards.
  Node* button = nullptr;
  kivo::ui_core::testing::collectNodes(*row, [&](const Node& node) {
    if (!button && std::holds_alternative<ButtonSpec>(node.payload)) button = const_cast<Node*>(&node);
  });
  ASSERT_TRUE(button);
  ASSERT_TRUE(page.graph.activate(button->id));
  page.refresh(main);
  EXPECT_EQ(model->selectedConversationID(), uuid(39));
  EXPECT_TRUE(model->didSeedSelection());
  // The id is visible text in the detail pane, so finding it shows that the pane followed the
  // selection and not just the model.
  EXPECT_TRUE(showsText(page.graph.root(), uuid(39).uuidString()));
}

// The figures of the page's header and daily block draw their digits all alike wide: the total in
// the total's popover (28 semibold rounded) and the daily peak (caption 2).
TEST_F(ConversationPageTest, TheTotalAndThePeakHaveEqualWidthDigits) {
  capability->setConversations(12);
  Screen page(AnyView(ConversationStoreSettingsView{model}), {1100, 1200});
  page.refresh(main);
  // Points into the page's own node tree, so the page must not be refreshed until the checks on it
  // are done. The popovers below are drawn in screens of their own and leave that tree alone.
  const TextSpec* peak = nullptr;
  std::vector<AnyView> surfaces;
  kivo::ui_core::testing::collectNodes(page.graph.root(), [&](const Node& node) {
    // `rfind` with position 0 is a prefix test: it matches a text starting with "Peak (" whatever
    // number follows.
    if (const auto* text = node.payloadAs<TextSpec>(); text && text->text.rfind("Peak (", 0) == 0) peak = text;
    if (node.handlers)
      for (const auto& surface : node.handlers->surfaces)
        if (surface.content) surfaces.push_back(surface.content);
  });
  ASSERT_NE(peak, nullptr);
  EXPECT_TRUE(peak->font.hasMonospacedDigits);
  EXPECT_EQ(peak->font.textStyle, TextStyle::caption2);
  std::optional<Font> total;
  // Popover content is not part of the page's tree. Each surface collected from the handlers is
  // drawn separately, and the total is recognised by its exact text, "12", from the twelve
  // conversations set above.
  for (const auto& surface : surfaces) {
    Screen popover(surface, {300, 300});
    popover.refresh(main);
    kivo::ui_core::testing::collectNodes(popover.graph.root(), [&](const Node& node) {
      if (const auto* text = node.payloadAs<TextSpec>(); text && text->text == "12") total = text->font;
    });
  }
  ASSERT_TRUE(total) << "the total's popover";
  EXPECT_TRUE(*total == Font::system(28, FontWeight::semibold, FontDesign::rounded).monospacedDigit());
}

TEST_F(ConversationPageTest, AnEmptyStoreSaysSoInBothColumns) {
  capability->setConversations(0);
  Screen page(AnyView(ConversationStoreSettingsView{model}), {1100, 800});
  page.refresh(main);
  EXPECT_TRUE(showsText(page.graph.root(), "0"));
  // Counts exact matches, since `showsText` could not tell one column's message from two. Each
  // comparison adds 0 or 1.
  int empty = 0;
  for (const auto& line : kivo::ui_core::testing::textsBelow(page.graph.root())) empty += line == "No conversations";
  EXPECT_EQ(empty, 2);
}

// An absent count means not known yet and must stay distinct from zero. Only 1 takes the singular;
// 0 takes the plural like 2.
TEST(ConversationMessageCountLabel, Counts) {
  EXPECT_EQ(conversationMessageCountLabel(std::nullopt), "Loading…");
  EXPECT_EQ(conversationMessageCountLabel(1), "1 message");
  EXPECT_EQ(conversationMessageCountLabel(0), "0 messages");
  EXPECT_EQ(conversationMessageCountLabel(2), "2 messages");
}

TEST_F(ConversationPageTest, TheDetailShowsRoutingValuesAndCopiesOnlyWhatIsThere) {
  struct Case {
    const char* name;
    std::optional<std::string> modelID;
    std::optional<std::string> projectPath;
    const char* provider;
    const char* modelPart;
    int copyButtons;  // the id's is always there
  };
  // The button count is one for the id plus one for each value present. An empty project path
  // counts as absent, and "garbage" yields neither provider nor model, so both of those cases stay
  // at 1. With provider, model and path all there it is 1 + 3 = 4.
  for (const Case& c : {Case{"nothing assigned", std::nullopt, "", "Unassigned", "Unassigned", 1},
                        Case{"a model that does not decode", "garbage", std::nullopt, "Unassigned", "Unassigned", 1},
                        Case{"everything", kivo::kit_llm::LLMModelID::make("acme", "m1")->rawValue(), "/work/p", "acme", "m1", 4}}) {
    SCOPED_TRACE(c.name);
    // A title of nothing but spaces must come out as "Untitled".
    auto summary = ConversationSummary::make({.id = uuid(7), .title = "  ", .createdAt = at1970(1), .updatedAt = at1970(2)});
    summary.modelID = c.modelID;
    summary.projectPath = c.projectPath;
    summary.automationLevel = kivo::provider_conversation::AutomationLevel::build;
    // A single message with empty content covers two texts at once: the "(empty)" placeholder and
    // the "Showing 1" line.
    std::vector<kivo::provider_message::Message> messages{
        {.id = uuid(100), .conversationID = uuid(7), .role = kivo::provider_message::MessageRole::assistant, .content = "", .createdAt = at1970(3)}};
    Screen pane(AnyView(ConversationDetailPane{summary, messages}), {700, 1600});
    pane.refresh(main);
    const auto& root = pane.graph.root();
    EXPECT_TRUE(showsText(root, "Untitled"));
    EXPECT_TRUE(showsText(root, c.provider));
    EXPECT_TRUE(showsText(root, c.modelPart));
    EXPECT_TRUE(showsText(root, "构建"));
    EXPECT_TRUE(showsText(root, "(empty)"));
    EXPECT_TRUE(showsText(root, "Assistant"));
    EXPECT_TRUE(showsText(root, "Showing 1 of the most recent messages (read-only)"));
    // Counts views by their C++ type, so another `AppIconButton` added to the pane would change
    // this number even if it copies nothing.
    EXPECT_EQ(kivo::ui_core::testing::countViewsOf(root, typeid(kivo::kivo_ui::AppIconButton)), c.copyButtons);
  }
}
