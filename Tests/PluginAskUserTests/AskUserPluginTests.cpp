/*
 * Follows a question from a suspended agent loop to the screen and the answer back to the loop. A
 * view model watches the selected conversation and turns its pending suspension into an
 * interaction, which a card shows. The card hands one answer to a shared bridge, and the bridge
 * passes it through the message sender to the loop's resume. A recording agent loop stands at both
 * ends, supplying the suspensions and collecting the requests that resume them. The first tests
 * take these parts singly, then the plugin's boot and shutdown, and the last ones click through
 * the real view.
 */
#include <gtest/gtest.h>

#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "PluginAskUser/AskUserChatViewModel.hpp"
#include "PluginAskUser/AskUserPlugin.hpp"
#include "PluginAskUser/AskUserQuestionPanel.hpp"
#include "KivoUICoreTests/NodeTree.hpp"
#include "KivoUICoreTests/ViewTestSupport.hpp"
#include "ProviderAgentLoop/AgentLoopProviding.hpp"
#include "ProviderChatSection/DefaultChatSectionProviding.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"
#include "ProviderMessage/DefaultMessageManager.hpp"
#include "ProviderMessageSender/DefaultMessageSender.hpp"
#include "ProviderToolManager/DefaultToolManagerProviding.hpp"

namespace kivo::plugin_ask_user {
namespace {

using provider_agent_loop::AgentLoopEvent;
using provider_agent_loop::AgentLoopSuspension;

// The call ID here differs from the one given to the suspension, and the conversation is empty.
// The tests expect both values from the suspension, so an interaction that took them from this
// payload would fail.
const char* const choicePayload =
    R"({"toolCallId":"ask_user","question":"Which?","options":["Debug","Release"],"mode":"choice","conversationId":"","verbosity":"standard"})";

// An agent loop whose pending suspensions the test sets, and whose observers it calls.
class PendingAgentLoop final : public provider_agent_loop::AgentLoopProviding {
 public:
  // The loop's answer is looked up here on every query, but changing the map tells no observer; a
  // test has to call send for that.
  std::map<UUID, AgentLoopSuspension> pending;
  std::map<int, Observer> observers;
  int nextKey = 0;
  std::vector<std::pair<UUID, provider_agent_loop::AgentTurnResumeRequest>> resumed;

  // Stores the observer under a fresh key and returns a handle whose callback erases it again.
  // Keys are not reused, so a handle cannot remove a later observer. The callback holds a plain
  // pointer to this loop, which must still exist when it runs.
  std::shared_ptr<provider_agent_loop::AgentLoopObserverHandle> addObserver(Observer observer) override {
    observers[nextKey] = std::move(observer);
    // The key is read for storing above and only advanced here, so the entry and its callback
    // agree.
    return std::make_shared<provider_agent_loop::DefaultAgentLoopObserverHandle>(
        [this, key = nextKey++] { observers.erase(key); });
  }
  void send(const UUID& conversation) {
    const AgentLoopEvent event{AgentLoopEvent::Resumed{conversation, UUID::random()}};
    // An observer may add or remove observers while it is called, which would disturb a loop over
    // the map itself. One removed in the middle of a round is still called in that round.
    auto copy = observers;
    for (auto& [key, observer] : copy) observer(event);
  }
  Task<provider_agent_loop::AgentLoopOutcome> runTurn(UUID) override {
    co_return provider_agent_loop::AgentLoopOutcome::completed();
  }
  // Takes its arguments by value, so the coroutine owns them even if the caller's objects are gone
  // when it runs. The request is recorded with its conversation and the turn completes at once.
  Task<provider_agent_loop::AgentLoopOutcome> resume(provider_agent_loop::AgentTurnResumeRequest request,
                                                     UUID conversation) override {
    resumed.emplace_back(conversation, std::move(request));
    co_return provider_agent_loop::AgentLoopOutcome::completed();
  }
  void cancel(UUID) override {}
  provider_agent_loop::AgentLoopState state(UUID) const override { return provider_agent_loop::AgentLoopState::idle; }
  // Returns a copy, so an interaction already built from it does not change when the test edits
  // the map.
  std::optional<AgentLoopSuspension> pendingSuspension(UUID id) const override {
    const auto found = pending.find(id);
    return found == pending.end() ? std::nullopt : std::optional(found->second);
  }
  bool hasActiveTurn(UUID) const override { return false; }
  std::optional<UUID> currentTurnID(UUID) const override { return std::nullopt; }
  void setLifecycleHooks(std::shared_ptr<provider_lifecycle_hooks::LifecycleHooksProviding>) override {}
};

TEST(AskUserPendingInteraction, OnlyUserInputSuspensionsWithACallAndAFullPayloadAreQuestions) {
  const UUID conversation = UUID::random();
  const auto question = AgentLoopSuspension::userInput(conversation, "call-7", choicePayload);
  const auto interaction = AskUserPendingInteraction::make(question);
  ASSERT_TRUE(interaction);
  EXPECT_EQ(interaction->toolCallID, "call-7");
  EXPECT_EQ(interaction->conversationID, conversation);
  EXPECT_EQ(interaction->response.options.size(), 2u);

  // Each of the following variants breaks one requirement: a call ID, the user-input kind, or a
  // complete payload.
  auto withoutCall = question;
  withoutCall.toolCallID = "";
  auto otherKind = question;
  otherKind.kind = "approval";
  auto noVerbosity = question;
  // The payload leaves out verbosity and mode. Mode is optional in the response, as the card test
  // shows by clearing it.
  noVerbosity.payload = R"({"toolCallId":"ask_user","question":"Q","options":[],"conversationId":""})";
  // This one has the right kind and a call ID, so only its sparse payload tells it from a
  // question.
  auto approval = AgentLoopSuspension::userInput(conversation, "call-8", R"({"question":"Allow rm?"})");
  for (const auto& suspension : {withoutCall, otherKind, noVerbosity, approval})
    EXPECT_FALSE(AskUserPendingInteraction::make(suspension)) << suspension.payload;
}

TEST(AskUserChatViewModel, FollowsTheSelectedConversationsPendingQuestion) {
  platform::async::ScopedMainActor mainActor;
  auto conversations = std::make_shared<provider_conversation::DefaultConversationManager>();
  auto loop = std::make_shared<PendingAgentLoop>();
  const UUID first = UUID::random();
  const UUID second = UUID::random();
  loop->pending[first] = AgentLoopSuspension::userInput(first, "call-1", choicePayload);
  auto model = AskUserChatViewModel::make(conversations, loop);
  EXPECT_FALSE(model->interaction());  // nothing selected

  // Selecting is enough for the model to look up the pending question; no loop event has been sent
  // yet.
  conversations->selectConversation(first);
  ASSERT_TRUE(model->interaction());
  EXPECT_EQ(model->interaction()->toolCallID, "call-1");
  EXPECT_TRUE(shownInteraction(*model));

  // An event of another conversation changes nothing; one of the selected conversation refreshes.
  loop->pending.erase(first);
  // The suspension is already gone from the loop, so an interaction that is still there proves the
  // model did not query again.
  loop->send(second);
  EXPECT_TRUE(model->interaction());
  loop->send(first);
  EXPECT_FALSE(model->interaction());

  loop->pending[second] = AgentLoopSuspension::userInput(second, "call-2", R"({"question":"Allow rm?"})");
  conversations->selectConversation(second);
  EXPECT_FALSE(model->interaction());  // an approval is not a question of the tool

  // Stopping releases the observer registered with the loop and clears the selection as well.
  model->stop();
  EXPECT_TRUE(loop->observers.empty());
  EXPECT_FALSE(model->selectedConversationID());
}

TEST(AskUserBridge, ResumesTheQuestionsSuspensionAndDropsWhatItCannotDeliver) {
  platform::async::ScopedMainActor mainActor;
  auto loop = std::make_shared<PendingAgentLoop>();
  auto sender = provider_message_sender::DefaultMessageSender::make(
      std::make_shared<provider_conversation::DefaultConversationManager>(),
      std::make_shared<provider_message::DefaultMessageManager>(), loop);
  // The bridge is shared by the whole process, so each test that needs delivery sets its own
  // sender first.
  auto& bridge = AskUserBridge::shared();
  bridge.setMessageSender(sender);
  const UUID conversation = UUID::random();

  // The first argument is no UUID, so there is no conversation to resume and the answer is dropped
  // without an error.
  bridge.submit("not-a-conversation", "call-1", "Release");
  mainActor.runUntilIdle();
  EXPECT_TRUE(loop->resumed.empty());

  // The blanks around the answer arrive unchanged, because trimming is left to the card.
  bridge.submit(conversation.uuidString(), "call-1", " Release ");
  mainActor.runUntilIdle();
  ASSERT_EQ(loop->resumed.size(), 1u);
  EXPECT_EQ(loop->resumed[0].first, conversation);
  // The suspension is addressed by the text "userInput:" followed by the call ID, so "call-1"
  // becomes "userInput:call-1".
  EXPECT_EQ(loop->resumed[0].second, (provider_agent_loop::AgentTurnResumeRequest{"userInput:call-1", " Release "}));

  // The bridge holds the sender weakly: once it is gone an answer goes nowhere.
  sender.reset();
  bridge.submit(conversation.uuidString(), "call-2", "Debug");
  mainActor.runUntilIdle();
  // The count includes the earlier delivery, so 1 means that nothing was added.
  EXPECT_EQ(loop->resumed.size(), 1u);
}

TEST(AskUserPendingCard, HandsOverOneTrimmedAnswer) {
  AskUserPendingResponse response;
  response.question = "Name?";
  response.mode = "free_text";
  AskUserPendingCard card(AskUserPendingInteraction{response, "call-1", UUID::random(), std::nullopt});
  EXPECT_TRUE(card.showsFreeText());
  // Blanks alone are not an answer, so sending stays disabled.
  card.answer = "   ";
  EXPECT_FALSE(card.canSend());
  // Submitting trims the text, stores it and marks the card as answered. From then on a second
  // submit changes nothing.
  card.submit("  main  ");
  EXPECT_TRUE(card.responded());
  EXPECT_EQ(card.answer, "main");
  card.submit("other");
  EXPECT_EQ(card.answer, "main");
  EXPECT_FALSE(card.canSend());
  EXPECT_EQ(AskUserPendingCard::optionIdentifier(1), "kivo.ask-user.option.1");

  // Without a mode the options decide: one option hides the free text field, and an empty list
  // brings it back because the card would otherwise offer no way to answer.
  response.mode.reset();
  response.options = {{"A", std::nullopt, std::nullopt}};
  EXPECT_FALSE(AskUserPendingCard(AskUserPendingInteraction{response, "c", UUID::random(), std::nullopt}).showsFreeText());
  response.options.clear();
  EXPECT_TRUE(AskUserPendingCard(AskUserPendingInteraction{response, "c", UUID::random(), std::nullopt}).showsFreeText());
}

TEST(AskUserPlugin, RegistersTheToolAndSectionAndTakesThemBackAtShutdown) {
  platform::async::ScopedMainActor mainActor;
  kernel_core::KernelCoreContainer kernel;
  auto tools = std::make_shared<provider_tool_manager::DefaultToolManagerProviding>();
  kernel.registerProvider<provider_tool_manager::ToolManagerProviding>(tools);
  kernel.registerProvider<provider_conversation::ConversationManaging>(
      std::make_shared<provider_conversation::DefaultConversationManager>());
  AskUserPlugin plugin;

  // Without chat column and agent loop the tool is still there.
  plugin.onBoot(kernel);
  EXPECT_NE(tools->tool("ask_user"), nullptr);
  // The tool does not depend on the chat parts, but the view model is left out while they are
  // missing.
  EXPECT_EQ(plugin.chatViewModel(), nullptr);
  plugin.onShutdown(kernel);
  EXPECT_EQ(tools->tool("ask_user"), nullptr);

  auto sections = std::make_shared<provider_chat_section::DefaultChatSectionProviding>();
  kernel.registerProvider<provider_chat_section::ChatSectionProviding>(sections);
  auto loop = std::make_shared<PendingAgentLoop>();
  kernel.registerProvider<provider_agent_loop::AgentLoopProviding>(loop);
  // The same plugin object boots a second time, so the first shutdown must leave it ready to start
  // again with the providers added since.
  plugin.onBoot(kernel);
  ASSERT_NE(plugin.chatViewModel(), nullptr);
  // Reads the section list anew on each call, so the same check serves before and after shutdown.
  auto hasSection = [&] {
    for (const auto& item : sections->items())
      if (item.id == "com.vorlane.kivo.plugin.ask-user.pending-question") return true;
    return false;
  };
  EXPECT_TRUE(hasSection());
  plugin.onShutdown(kernel);
  EXPECT_FALSE(hasSection());
  // An observer left in the loop would mean that the view model was not stopped.
  EXPECT_TRUE(loop->observers.empty());
  EXPECT_EQ(tools->tool("ask_user"), nullptr);
}

}  // namespace
}  // namespace kivo::plugin_ask_user

namespace kivo::plugin_ask_user {
namespace {

using ui_core::testing::GraphHarness;

// The text field below the node identified `identifier`.
ui_core::NodeID fieldBelow(GraphHarness& harness, const std::string& identifier) {
  // Stays 0 when there is no text field below the node; with several, the last one visited wins.
  ui_core::NodeID field = 0;
  ui_core::testing::collectNodes(harness.find(identifier), [&](const ui_core::Node& node) {
    if (node.kind == ui_core::NodeKind::textField) field = node.id;
  });
  return field;
}

// The section over a real view model, message sender and bridge, with an agent loop that records
// what resumes it.
struct QuestionPanel {
  // The members build on one another in this order: the sender needs the conversations and the
  // loop, and the constructor then joins them to a model and a view.
  GraphHarness harness{ui_core::EmptyView(), {360, 400}};
  std::shared_ptr<provider_conversation::DefaultConversationManager> conversations =
      std::make_shared<provider_conversation::DefaultConversationManager>();
  std::shared_ptr<PendingAgentLoop> loop = std::make_shared<PendingAgentLoop>();
  // The bridge keeps only a weak reference, so this member is what keeps the sender alive while
  // the panel is in use.
  std::shared_ptr<provider_message_sender::DefaultMessageSender> sender = provider_message_sender::DefaultMessageSender::make(
      conversations, std::make_shared<provider_message::DefaultMessageManager>(), loop);
  std::shared_ptr<AskUserChatViewModel> model;
  UUID conversation = UUID::random();

  explicit QuestionPanel(const std::string& payload) {
    AskUserBridge::shared().setMessageSender(sender);
    // The question is pending before its conversation is selected, since the selection makes the
    // model look it up.
    loop->pending[conversation] = AgentLoopSuspension::userInput(conversation, "call-1", payload);
    model = AskUserChatViewModel::make(conversations, loop);
    conversations->selectConversation(conversation);
    harness.graph.setRoot(ui_core::AnyView(AskUserChatSectionView{model}));
    harness.refresh();
  }
  std::vector<std::string> answers() {
    // Submitting only queues the resume, so the queue must be drained before the records are read.
    // The result holds all answers since the panel was built, not just the new ones.
    harness.main.runUntilIdle();
    std::vector<std::string> out;
    for (const auto& [id, request] : loop->resumed) out.push_back(request.answer);
    return out;
  }
};

TEST(AskUserQuestionPanel, AChosenOptionResumesTheTurnOnceAndLocksTheCard) {
  QuestionPanel panel(
      R"({"toolCallId":"call-1","question":"Ship it?","options":[{"label":"是"},{"label":"否","description":"Wait for review","badge":"safe"}],"mode":"yes_no","conversationId":"","verbosity":"standard"})");
  auto& h = panel.harness;
  EXPECT_TRUE(ui_core::testing::showsText(h.find("kivo.ask-user.question"), "Ship it?"));
  EXPECT_TRUE(ui_core::testing::showsText(h.find("kivo.ask-user.option.1"), "Wait for review"));
  EXPECT_TRUE(ui_core::testing::showsText(h.find("kivo.ask-user.option.1"), "safe"));
  // No option carries a checkmark before the click, so the one counted later comes from the
  // choice.
  EXPECT_EQ(ui_core::testing::countSymbolsNamed(h.find("kivo.ask-user.card"), "checkmark.circle.fill"), 0);

  h.click("kivo.ask-user.option.1");
  h.refresh();
  // The answer is the option's label, without its description or badge.
  EXPECT_EQ(panel.answers(), std::vector<std::string>{"否"});
  EXPECT_EQ(ui_core::testing::countSymbolsNamed(h.find("kivo.ask-user.option.1"), "checkmark.circle.fill"), 1);
  EXPECT_EQ(ui_core::testing::countSymbolsNamed(h.find("kivo.ask-user.option.0"), "checkmark.circle.fill"), 0);
  // Clicks the other option after the answer; since the list of answers is cumulative, a second
  // delivery would show as a second entry.
  h.click("kivo.ask-user.option.0");
  h.refresh();
  EXPECT_EQ(panel.answers(), std::vector<std::string>{"否"}) << "an answered card hands over nothing more";

  // Another conversation selected: the section is empty.
  panel.conversations->selectConversation(UUID::random());
  h.refresh();
  // The suspension is still pending in the loop, but it belongs to the first conversation and must
  // not show in another.
  EXPECT_EQ(h.graph.findByIdentifier("kivo.ask-user.card"), nullptr);
}

TEST(AskUserQuestionPanel, FreeTextSendsTheTrimmedTextOnlyWhenThereIsSome) {
  QuestionPanel panel(
      R"({"toolCallId":"call-1","question":"Branch?","options":[],"mode":"free_text","conversationId":"","verbosity":"standard"})");
  auto& h = panel.harness;
  // With an empty option list there are no option buttons, only the text field and the submit
  // button.
  EXPECT_EQ(h.graph.findByIdentifier("kivo.ask-user.option.0"), nullptr);
  h.graph.setText(fieldBelow(h, "kivo.ask-user.free-text"), "   ");
  h.refresh();
  // The click on blanks must neither send anything nor lock the card, because the real answer
  // below goes through the same card.
  h.click("kivo.ask-user.submit");
  EXPECT_TRUE(panel.answers().empty()) << "blanks are not an answer";
  // The field is looked up again, so no node ID is carried across the refresh.
  h.graph.setText(fieldBelow(h, "kivo.ask-user.free-text"), "  main  ");
  h.refresh();
  h.click("kivo.ask-user.submit");
  h.refresh();
  // The bridge forwards text unchanged, so the missing blanks show that the card trimmed it before
  // handing it over.
  EXPECT_EQ(panel.answers(), std::vector<std::string>{"main"});
}

}  // namespace
}  // namespace kivo::plugin_ask_user
