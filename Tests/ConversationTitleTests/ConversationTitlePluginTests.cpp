// The title plugin in a kernel: the tool, the header item and the service it wires, the boots that
// stop at a missing service, and shutdown.
#include <gtest/gtest.h>

#include <algorithm>

#include "ConversationStateTests/StateTestSupport.hpp"
#include "ConversationTitleTests/TitleTestSupport.hpp"
#include "KernelCore/KernelCoreContainer.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICoreTests/NodeTree.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "PluginConversationTitle/ConversationTitlePlugin.hpp"
#include "ProviderChatSection/DefaultChatSectionProviding.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"
#include "ProviderLLMManager/DefaultLLMManager.hpp"
#include "ProviderMessage/DefaultMessageManager.hpp"
#include "Support/AwaitTask.hpp"
#include "Support/LogCapture.hpp"
#include "Support/TestEnvironment.hpp"

using namespace title_test;
using kivo::kernel_core::KernelCoreContainer;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::plugin_conversation_title::ConversationTitlePlugin;
using kivo::provider_chat_section::ChatSectionProviding;
using kivo::provider_chat_section::DefaultChatSectionProviding;
using kivo::provider_conversation::ConversationManaging;
using kivo::provider_conversation::DefaultConversationManager;
using kivo::provider_llm_manager::DefaultLLMManager;
using kivo::provider_llm_manager::LLMManaging;
using kivo::provider_message::DefaultMessageManager;
using kivo::provider_message::Message;
using kivo::provider_message::MessageManaging;
using kivo::provider_tool_manager::ToolManagerProviding;

namespace {

// Holds one kernel, the services the plugin looks up in it, and the plugin itself. Nothing is
// registered in the kernel or booted up front, so each test decides which services exist when
// onBoot runs.
class TitlePluginTest : public ::testing::Test {
 protected:
  TitlePluginTest() { llm->registerProvider(provider); }

  // Kept out of the constructor so that a test can register fewer services and watch the boot
  // stop. It must run before onBoot, which resolves the services from the kernel.
  void registerAll() {
    kernel.registerProvider<ChatSectionProviding>(chatSection);
    kernel.registerProvider<ConversationManaging>(conversations);
    kernel.registerProvider<MessageManaging>(messages);
    kernel.registerProvider<LLMManaging>(llm);
    kernel.registerProvider<ToolManagerProviding>(tools);
  }
  bool headerRegistered() {
    const auto items = chatSection->barItems();
    // The header item's id is the plugin's own id with ".header" added.
    return std::any_of(items.begin(), items.end(),
                       [](const auto& item) { return item.id == "com.vorlane.kivo.plugin.conversation-title.header"; });
  }
  // Creates a conversation without a title and gives it one user message. Called before onBoot, it
  // leaves a candidate for the backfill; called afterwards, it is a first message that the title
  // service could react to.
  UUID conversationWithMessage(const std::string& text) {
    const auto id = conversations->createConversation(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    messages->insertMessage(Message{.id = UUID::random(),
                                    .conversationID = id,
                                    .role = kivo::provider_message::MessageRole::user,
                                    .content = text,
                                    .createdAt = Date::now()},
                            id);
    return id;
  }
  std::vector<std::string> pluginLines() { return log.texts(); }

  // Declared first, so it is constructed before the kernel, services and plugin and destroyed
  // after them.
  kivo::platform::async::ScopedMainActor main;
  KernelCoreContainer kernel;
  std::shared_ptr<DefaultChatSectionProviding> chatSection = std::make_shared<DefaultChatSectionProviding>();
  std::shared_ptr<DefaultConversationManager> conversations =
      std::make_shared<DefaultConversationManager>(kivo::test::makeTempDirectory("conversations"));
  std::shared_ptr<DefaultMessageManager> messages = std::make_shared<DefaultMessageManager>();
  std::shared_ptr<DefaultLLMManager> llm = std::make_shared<DefaultLLMManager>();
  std::shared_ptr<ScriptedProvider> provider = std::make_shared<ScriptedProvider>();
  std::shared_ptr<state_test::EventToolManager> tools = std::make_shared<state_test::EventToolManager>();
  ConversationTitlePlugin plugin;
  kivo::test::LogCapture log{kivo::test::LogCapture::category("ConversationTitle")};
};

}  // namespace

// The headless switch turns off the automatic titles but leaves the tool and the header in place,
// and shutdown then takes both away again.
TEST_F(TitlePluginTest, HeadlessBootOffersTheToolAndTheHeaderButNoAutomaticTitles) {
  ScopedHeadless headless("1");
  registerAll();
  // Exists before the boot, so a backfill would find it. The conversation added later covers the
  // other path, a message arriving while the plugin runs.
  const auto untitled = conversationWithMessage("Left untitled");
  plugin.onBoot(kernel);
  // Drains the queued work, so that a backfill started by the boot would have run before the
  // checks.
  main.runUntilIdle();
  EXPECT_EQ(plugin.id(), "com.vorlane.kivo.plugin.conversation-title");
  EXPECT_EQ(plugin.order(), 77);
  EXPECT_EQ(plugin.metadata().name, "Conversation Title");
  EXPECT_EQ(tools->owners.at("update_conversation_title"), "com.vorlane.kivo.plugin.conversation-title");
  EXPECT_TRUE(headerRegistered());
  // The service object exists even when it is disabled; it is gone only after onShutdown.
  EXPECT_FALSE(plugin.autoTitleService()->isEnabled());
  conversationWithMessage("Still no request");
  main.runUntilIdle();
  EXPECT_TRUE(provider->requests.empty());
  // The title must still be missing, which shows that not even a placeholder was written.
  EXPECT_EQ(kivo::test::await(main, conversations->fetchConversation(untitled))->title, std::nullopt);

  plugin.onShutdown(kernel);
  EXPECT_EQ(tools->tool("update_conversation_title"), nullptr);
  EXPECT_FALSE(headerRegistered());
  EXPECT_EQ(plugin.autoTitleService(), nullptr);
}

TEST_F(TitlePluginTest, TheHeaderFollowsTheCurrentTitleAndTheBackfillRunsAfterBoot) {
  // Clears the variable for this test, so automatic titles are on whatever the surrounding
  // environment says.
  ScopedHeadless headless(nullptr);
  registerAll();
  const auto untitled = conversationWithMessage("Backfilled topic");
  // With nothing selected, the header has to start from its "No conversation" text.
  conversations->deselectConversation();
  plugin.onBoot(kernel);
  EXPECT_EQ(plugin.headerViewModel()->title(), "No conversation");
  // Waiting for the fetch runs the main executor, which gives the backfill its turn. The text has
  // 16 characters, below the limit of 40, so it becomes the title unshortened.
  EXPECT_EQ(kivo::test::await(main, conversations->fetchConversation(untitled))->title, "Backfilled topic");

  int changes = 0;
  auto watching = plugin.headerViewModel()->observe([&] { ++changes; });
  conversations->selectConversation(untitled);
  EXPECT_EQ(plugin.headerViewModel()->title(), "Backfilled topic");
  // Writes the title the conversation already has. The header must not report this as a change, so
  // the count stays at the 1 caused by the selection.
  kivo::test::await(main, conversations->updateConversationTitleAndWait("Backfilled topic", untitled));
  EXPECT_EQ(changes, 1);

  // A second boot replaces the header observer.
  plugin.onBoot(kernel);
  // This copy keeps the observer alive past the shutdown, so that its remaining owners can be
  // counted.
  const auto observer = plugin.headerObserver();
  plugin.onShutdown(kernel);
  conversations->deselectConversation();
  // Deselecting would normally bring back "No conversation". The old title staying shows that
  // neither boot left an observer behind that still updates the header.
  EXPECT_EQ(plugin.headerViewModel()->title(), "Backfilled topic");
  // The local copy is the one owner left, so both the plugin and whatever it registered with have
  // let go.
  EXPECT_EQ(observer.use_count(), 1);
}

// Covers a boot that stops early, a shutdown after such a boot, and a boot that goes on without a
// tool manager.
TEST_F(TitlePluginTest, MissingServicesAreLogged) {
  kernel.registerProvider<ChatSectionProviding>(chatSection);
  kernel.registerProvider<ConversationManaging>(conversations);
  // Both the message manager and the LLM manager are absent here, yet the boot logs one line: it
  // stops at MessageManaging.
  plugin.onBoot(kernel);
  EXPECT_FALSE(headerRegistered());
  kernel.registerProvider<ToolManagerProviding>(tools);
  // The tool is registered by a different owner after the failed boot. Its disappearance shows
  // that shutdown removes the tool by name and does so even when no service was started.
  tools->registerTool(std::make_shared<const kivo::plugin_conversation_title::TitleUpdateTool>(
                          "update_conversation_title", conversations),
                      "elsewhere");
  plugin.onShutdown(kernel);
  EXPECT_EQ(tools->tool("update_conversation_title"), nullptr);
  const auto logged = pluginLines();
  // ASSERT rather than EXPECT, because the next checks index both entries.
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_NE(logged[0].find("Failed to resolve MessageManaging from kernel while booting conversation title plugin"),
            std::string::npos);
  EXPECT_NE(logged[1].find("Failed to stop conversation title service because it is unavailable"), std::string::npos);

  // Without a tool manager the header and the service are still wired.
  KernelCoreContainer withoutTools;
  withoutTools.registerProvider<ChatSectionProviding>(chatSection);
  withoutTools.registerProvider<ConversationManaging>(conversations);
  withoutTools.registerProvider<MessageManaging>(messages);
  withoutTools.registerProvider<LLMManaging>(llm);
  ConversationTitlePlugin second;
  second.onBoot(withoutTools);
  // The chat section is shared with the first kernel, whose boot added no header, so this item
  // comes from the second plugin.
  EXPECT_TRUE(headerRegistered());
  EXPECT_NE(second.autoTitleService(), nullptr);
  EXPECT_NE(
      pluginLines().back().find("Failed to resolve ToolManagerProviding while registering conversation title tool"),
      std::string::npos);
}

// Checks the header through the drawn view tree instead of the view model, from the selection to
// the text on screen.
TEST_F(TitlePluginTest, TheChatColumnsHeaderRowDrawsTheSelectedConversationsTitle) {
  ScopedHeadless headless("1");
  registerAll();
  const auto first = conversations->createConversation(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  kivo::test::await(main, conversations->updateConversationTitleAndWait("Release notes", first));
  conversations->deselectConversation();
  plugin.onBoot(kernel);
  chatSection->setContextActive(true);
  kivo::ui_core::ViewGraph graph(chatSection->makeChatSectionView());
  // The order matters: pending notifications run first, then the graph takes up the changed state,
  // then layout gives the nodes their places before the row is looked up. A missing row comes back
  // as "no header", so the comparison fails with a readable text and no null pointer is followed.
  auto header = [&] {
    main.runUntilIdle();
    graph.update();
    graph.layout({320, 400});
    const auto* row = graph.findByIdentifier("chat.header");
    return row ? kivo::ui_core::testing::textsBelow(*row) : std::vector<std::string>{"no header"};
  };
  EXPECT_EQ(header(), std::vector<std::string>{"No conversation"});
  conversations->selectConversation(first);
  EXPECT_EQ(header(), std::vector<std::string>{"Release notes"});
  plugin.onShutdown(kernel);
}
