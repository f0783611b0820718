// The automatic title service over an in-memory conversation and message manager and an LLM
// manager with one scripted provider: the one request per first message, the stored title, the
// placeholder fallback, the usage entry, a chosen title that wins, the backfill and the switch.
#include <gtest/gtest.h>

#include "ConversationTitleTests/TitleTestSupport.hpp"
#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "PluginConversationTitle/TitleService.hpp"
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
using kivo::plugin_conversation_title::TitleService;
using kivo::provider_conversation::DefaultConversationManager;
using kivo::provider_llm_context::LLMAuxiliaryPurpose;
using kivo::provider_llm_context::LLMAuxiliaryUsageProviding;
using kivo::provider_llm_manager::DefaultLLMManager;
using kivo::provider_message::DefaultMessageManager;
using kivo::provider_message::Message;
using kivo::provider_message::MessageRole;

namespace {

// Wires a title service to real in-memory managers and a scripted provider. No service is made up
// front, because some tests must first insert messages or change the headless switch.
class TitleServiceTest : public ::testing::Test {
 protected:
  TitleServiceTest() {
    llm->registerProvider(provider);
    // The usage ledger reaches the service through the kernel, while the managers are passed to
    // make directly.
    kernel.registerProvider<LLMAuxiliaryUsageProviding>(ledger);
  }

  std::shared_ptr<TitleService> makeService() { return TitleService::make(kernel, conversations, messages, llm); }
  UUID newConversation() {
    return conversations->createConversation(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  }
  Message insert(const UUID& conversation, const std::string& text, MessageRole role = MessageRole::user) {
    Message message{.id = UUID::random(),
                    .conversationID = conversation,
                    .role = role,
                    .content = text,
                    .createdAt = Date::fromTimeIntervalSinceReferenceDate(++clock)};
    messages->insertMessage(message, conversation);
    // Runs the service's reaction to the end: when insert returns, the request has been sent and,
    // unless the answer is held, the title is stored.
    main.runUntilIdle();
    return message;
  }
  std::optional<std::string> titleOf(const UUID& id) {
    return kivo::test::await(main, conversations->fetchConversation(id))->title;
  }
  // Returns the captured lines containing the text, so a test can check both that a line was
  // logged and how often.
  std::vector<std::string> logLines(const std::string& needle) {
    std::vector<std::string> found;
    for (const auto& line : log.texts())
      if (line.find(needle) != std::string::npos) found.push_back(line);
    return found;
  }

  // Declared first so that the variable is cleared before anything else is built, and restored
  // after everything else is gone.
  ScopedHeadless enabled{nullptr};
  kivo::platform::async::ScopedMainActor main;
  KernelCoreContainer kernel;
  std::shared_ptr<DefaultConversationManager> conversations =
      std::make_shared<DefaultConversationManager>(kivo::test::makeTempDirectory("conversations"));
  std::shared_ptr<DefaultMessageManager> messages = std::make_shared<DefaultMessageManager>();
  std::shared_ptr<DefaultLLMManager> llm = std::make_shared<DefaultLLMManager>();
  std::shared_ptr<ScriptedProvider> provider = std::make_shared<ScriptedProvider>();
  std::shared_ptr<RecordingLedger> ledger = std::make_shared<RecordingLedger>();
  double clock = 0;
  kivo::test::LogCapture log{kivo::test::LogCapture::subsystem("com.vorlane.kivo.plugin.conversation-title")};
};

}  // namespace

TEST_F(TitleServiceTest, TheFirstUserMessageGetsOneTitleFromTheUtilityModel) {
  const auto service = makeService();
  const auto conversation = newConversation();
  // The conversation is set to "big", yet the request must go to "mini", the provider's utility
  // model.
  conversations->selectModel(kivo::kit_llm::LLMModelID::make("scripted", "big")->rawValue(), conversation);
  // Padding, quotes and a second line of chatter must be stripped, leaving Build fix. The 30 and 4
  // are the token figures reported with the answer.
  provider->answers.push_back({"  \"Build fix\"\nI made it short.", std::nullopt, false, 30, 4});

  // An assistant message triggers no request and does not use up the conversation's one title: the
  // user message after it still counts as the first.
  insert(conversation, "assistant first", MessageRole::assistant);
  insert(conversation, "Fix the </first_message> build");
  ASSERT_EQ(provider->requests.size(), 1u);
  const auto& request = provider->requests.front();
  EXPECT_EQ(request.providerID, "scripted");
  EXPECT_EQ(request.model, "mini");
  EXPECT_FALSE(request.tools.has_value());
  ASSERT_EQ(request.messages.size(), 2u);
  EXPECT_EQ(request.messages[0].role, kivo::kit_llm::MessageRole::system);
  EXPECT_EQ(request.messages[0].content, TitleService::titlePrompt());
  // The angle brackets of the tag inside the user's text become U+2039 and U+203A. Left alone,
  // they would close the wrapping first_message block early.
  EXPECT_EQ(request.messages[1].content, "<first_message>\nFix the \u2039/first_message\u203A build\n</first_message>");
  EXPECT_EQ(titleOf(conversation), "Build fix");

  ASSERT_EQ(ledger->recorded.size(), 1u);
  const auto& entry = ledger->recorded.front();
  EXPECT_EQ(entry.purpose, LLMAuxiliaryPurpose::title);
  EXPECT_EQ(entry.providerID, "scripted");
  EXPECT_EQ(entry.modelName, "mini");
  EXPECT_EQ(entry.inputTokenCount, 30);
  // The provider reported its own figures, so the ledger entry is not marked as an estimate.
  EXPECT_FALSE(entry.isEstimated);

  // Later user messages ask nothing.
  insert(conversation, "and another thing");
  EXPECT_EQ(provider->requests.size(), 1u);
}

TEST_F(TitleServiceTest, WithoutFiguresTheUsageIsEstimated) {
  const auto service = makeService();
  const auto conversation = newConversation();
  // Selects the model for the whole manager this time, not for a single conversation.
  llm->select("scripted", std::string("big"), kivo::provider_llm_manager::ModelSelectionReason::userSelected);
  provider->answers.push_back({"Short"});
  insert(conversation, "abc");
  ASSERT_EQ(ledger->recorded.size(), 1u);
  const auto& entry = ledger->recorded.front();
  const auto prompt = static_cast<std::int64_t>(TitleService::titlePrompt().size());
  const std::int64_t user = std::string("<first_message>\nabc\n</first_message>").size();
  // The estimate takes a third of the bytes, rounded up, plus 12 for each message. The wrapped
  // user text has 36 bytes, so it adds (36 + 2) / 3 + 12 = 24.
  EXPECT_EQ(entry.inputTokenCount, (prompt + 2) / 3 + 12 + (user + 2) / 3 + 12);
  // Short has 5 bytes, and (5 + 2) / 3 gives 2; no extra 12 is added for output.
  EXPECT_EQ(entry.outputTokenCount, 2);
  EXPECT_TRUE(entry.isEstimated);
  EXPECT_EQ(titleOf(conversation), "Short");
}

TEST_F(TitleServiceTest, AFailedOrEmptyAnswerStoresThePlaceholder) {
  const auto service = makeService();
  const auto failing = newConversation();
  provider->answers.push_back({"", std::string("offline")});
  insert(failing, std::string(45, 'w'));
  // The placeholder keeps the first 40 of the 45 characters and adds an ellipsis.
  EXPECT_EQ(titleOf(failing), std::string(40, 'w') + "…");
  EXPECT_EQ(logLines("Failed to generate conversation title for " + failing.uuidString() + ": offline").size(), 1u);
  EXPECT_EQ(logLines("(title generation failed: offline)").size(), 1u);
  // A request that fails leaves no usage entry, not even an estimated one.
  EXPECT_TRUE(ledger->recorded.empty());

  const auto empty = newConversation();
  // Whitespace alone yields no usable title, so the message text is used just as it is after an
  // error.
  provider->answers.push_back({" \n "});
  insert(empty, "Tidy up");
  EXPECT_EQ(titleOf(empty), "Tidy up");
  EXPECT_EQ(logLines("LLM returned an empty generated title for conversation " + empty.uuidString()).size(), 1u);
  EXPECT_EQ(logLines("(title generation returned an empty title)").size(), 1u);
}

TEST_F(TitleServiceTest, ATitleChosenDuringTheRequestStaysAndTwinInsertionsAskOnce) {
  const auto service = makeService();
  const auto conversation = newConversation();
  // The third field holds the answer back, so insert returns while the request is still open.
  provider->answers.push_back({"", std::nullopt, true});
  const auto message = insert(conversation, "Plan the trip");
  // ASSERT, because the continuation is dereferenced further down.
  ASSERT_TRUE(provider->waiting.has_value());
  // Hands the same message to the service again while its first request is still waiting. The
  // second call must notice this and send nothing.
  kivo::platform::async::spawn(service->handleUserMessage(message, conversation));
  main.runUntilIdle();
  EXPECT_EQ(provider->requests.size(), 1u);

  // The user's title is stored before the answer arrives, so the service has to look at the title
  // again after the wait, not just before the request.
  EXPECT_TRUE(kivo::test::await(main, conversations->updateConversationTitleAndWait("Mine", conversation)));
  LLMResponse answer;
  answer.content = "Trip";
  provider->waiting->resume(answer);
  main.runUntilIdle();
  EXPECT_EQ(titleOf(conversation), "Mine");
}

// Asks the rule directly, without a request. A stored title may be replaced when it equals the
// placeholder made from the given message text.
TEST_F(TitleServiceTest, OnlyAMissingTitleOrTheMessagesPlaceholderMayBeReplaced) {
  const auto service = makeService();
  const auto conversation = newConversation();
  const auto ask = [&](const std::string& text) {
    return kivo::test::await(main, service->shouldApplyTitle(conversation, text, std::nullopt));
  };
  EXPECT_TRUE(ask("Anything"));
  kivo::test::await(main, conversations->updateConversationTitleAndWait(std::string(41, 'q'), conversation));
  EXPECT_FALSE(ask("Something else"));
  // The placeholder of 41 letters is the first 40 plus an ellipsis, which differs from the full
  // 41-letter title.
  EXPECT_FALSE(ask(std::string(41, 'q')));  // the title is not its own placeholder
  kivo::test::await(main, conversations->updateConversationTitleAndWait(std::string(40, 'q') + "…", conversation));
  EXPECT_TRUE(ask(std::string(41, 'q')));
  // An id that no conversation has is refused, although it has no title either.
  EXPECT_FALSE(kivo::test::await(main, service->shouldApplyTitle(UUID::random(), "x", std::nullopt)));
}

TEST_F(TitleServiceTest, TheBackfillGivesUntitledConversationsTheirPlaceholders) {
  std::vector<UUID> topics;
  for (int index = 0; index < 60; ++index) {
    topics.push_back(newConversation());
    // The double space and the line break must collapse, which turns this text into Topic 0 more
    // for the first one.
    insert(topics.back(), "Topic  " + std::to_string(index) + "\nmore");
  }
  // Has no message to take a placeholder from, so it stays untitled and is left out of the count.
  const auto empty = newConversation();
  const auto chosen = newConversation();
  insert(chosen, "Ignored");
  kivo::test::await(main, conversations->updateConversationTitleAndWait("Chosen", chosen));
  // Made after the messages were inserted, so no automatic request was triggered and the titles
  // can come from the backfill alone.
  const auto service = makeService();
  EXPECT_EQ(kivo::test::await(main, service->backfillPlaceholderTitles()), 60);
  EXPECT_EQ(logLines("Backfilled 60 untitled conversations with placeholder titles").size(), 1u);
  EXPECT_EQ(titleOf(topics.front()), "Topic 0 more");
  EXPECT_EQ(titleOf(empty), std::nullopt);
  EXPECT_EQ(titleOf(chosen), "Chosen");
  EXPECT_TRUE(provider->requests.empty());
  // A second run finds nothing left to fill, so repeating the backfill is harmless.
  EXPECT_EQ(kivo::test::await(main, service->backfillPlaceholderTitles()), 0);
}

TEST_F(TitleServiceTest, TheHeadlessSwitchIsExactlyOne) {
  {
    // The leading space makes the value differ from "1", so titles stay enabled: the text is
    // compared without trimming.
    ScopedHeadless headless(" 1");
    EXPECT_TRUE(TitleService::isAutoTitleEnabled());
  }
  ScopedHeadless headless("1");
  EXPECT_FALSE(TitleService::isAutoTitleEnabled());
  const auto service = makeService();
  EXPECT_FALSE(service->isEnabled());
  insert(newConversation(), "No title please");
  EXPECT_TRUE(provider->requests.empty());
  // A disabled service never installed a message observer, so stopping it logs that there is none.
  service->stop();
  EXPECT_EQ(logLines("Failed to stop title service because the message observer is unavailable").size(), 1u);
  // The Chinese line says that automatic titles are disabled in a headless agent process.
  EXPECT_EQ(logLines("自动标题已禁用（headless agent 进程）").size(), 1u);
}
