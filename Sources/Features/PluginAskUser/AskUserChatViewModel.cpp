/*
 * Turns an agent loop suspension into a question card and sends the answer back to resume the
 * turn. The view model listens to the conversation selection and to loop events, and on either one
 * reads the pending suspension afresh, so it keeps no question history of its own.
 * shownInteraction() then filters what the section may show, and a card built from it accepts one
 * answer. That answer travels through the process-wide AskUserBridge, which needs a message sender
 * set beforehand and resumes the turn in a spawned task.
 */
#include "PluginAskUser/AskUserChatViewModel.hpp"

#include "Platform/Async/Spawn.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "ProviderAgentLoop/AgentLoopProviding.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderMessageSender/MessageSendingProviding.hpp"

namespace kivo::plugin_ask_user {

// The cheap checks come before the payload is decoded. A suspension of another kind gives no
// question, which the view model treats the same as no suspension at all.
std::optional<AskUserPendingInteraction> AskUserPendingInteraction::make(
    const provider_agent_loop::AgentLoopSuspension& suspension) {
  if (suspension.kind != "userInput") return std::nullopt;
  if (!suspension.toolCallID || suspension.toolCallID->empty()) return std::nullopt;
  if (suspension.payload.empty()) return std::nullopt;
  auto response = AskUserPendingResponse::decode(suspension.payload);
  if (!response) return std::nullopt;
  return AskUserPendingInteraction{std::move(*response), *suspension.toolCallID, suspension.conversationID,
                                   std::nullopt};
}

AskUserBridge& AskUserBridge::shared() {
  // Allocated and not deleted, so the bridge stays usable while other static objects are destroyed
  // at exit.
  static AskUserBridge* bridge = new AskUserBridge();
  return *bridge;
}

void AskUserBridge::setMessageSender(std::weak_ptr<provider_message_sender::MessageSendingProviding> sender) {
  messageSender_ = std::move(sender);
}

void AskUserBridge::submit(const std::string& conversationID, const std::string& toolCallID,
                           const std::string& answer) {
  const auto id = UUID::parse(conversationID);
  if (!id) return;
  auto sender = messageSender_.lock();
  if (!sender) return;
  // The request names the suspension by its tool call: for the id "call_7" it is
  // "userInput:call_7".
  provider_agent_loop::AgentTurnResumeRequest request{"userInput:" + toolCallID, answer};
  // Captures nothing and takes its data as parameters by value: those live in the coroutine's
  // frame, whereas captures would die with this local lambda when submit() returns. The shared_ptr
  // parameter also keeps the sender alive until the resumption ends.
  auto resume = [](std::shared_ptr<provider_message_sender::MessageSendingProviding> sender, UUID id,
                   provider_agent_loop::AgentTurnResumeRequest request) -> platform::async::Task<void> {
    try {
      (void)co_await sender->resume(id, std::move(request));
    } catch (...) {
      // A question no longer pending: the answer goes nowhere.
    }
  };
  platform::async::spawn(resume(std::move(sender), *id, std::move(request)));
}

AskUserChatViewModel::AskUserChatViewModel(std::shared_ptr<provider_conversation::ConversationManaging> conversations,
                                           std::shared_ptr<provider_agent_loop::AgentLoopProviding> agentLoop)
    : conversations_(std::move(conversations)), agentLoop_(std::move(agentLoop)) {}

std::shared_ptr<AskUserChatViewModel> AskUserChatViewModel::make(
    std::shared_ptr<provider_conversation::ConversationManaging> conversations,
    std::shared_ptr<provider_agent_loop::AgentLoopProviding> agentLoop) {
  // The constructor is private, which rules out std::make_shared.
  auto model = std::shared_ptr<AskUserChatViewModel>(new AskUserChatViewModel(std::move(conversations), std::move(agentLoop)));
  model->publish(model->selectedConversationID_, model->conversations_->selectedConversationID());
  // Reads the state once by hand, so a question that was already pending appears without waiting
  // for an event.
  model->refresh();
  // The observers hold the model weakly; a strong reference would let the model's own
  // registrations keep it alive.
  std::weak_ptr<AskUserChatViewModel> weak = model;
  model->selectedConversationObserver_ = model->conversations_->addSelectedConversationObserver(
      [weak](const std::optional<UUID>&) {
        if (auto self = weak.lock()) self->refresh();
      });
  model->agentLoopObserver_ = model->agentLoop_->addObserver([weak](const provider_agent_loop::AgentLoopEvent& event) {
    auto self = weak.lock();
    if (!self) return;
    // Events of conversations in the background are skipped; selecting one of them later triggers
    // its own refresh.
    if (self->conversations_->selectedConversationID() == event.conversationID()) self->refresh();
  });
  return model;
}

AskUserChatViewModel::~AskUserChatViewModel() {
  if (selectedConversationObserver_) selectedConversationObserver_->cancel();
  if (agentLoopObserver_) agentLoopObserver_->cancel();
}

// Works from current state instead of event data, so repeated calls are harmless. The selection is
// published before the question, which leaves a moment when the new selection stands beside the
// old question; shownInteraction() covers that.
void AskUserChatViewModel::refresh() {
  const auto selected = conversations_->selectedConversationID();
  publish(selectedConversationID_, selected);
  if (!selected) {
    publish(interaction_, std::nullopt);
    return;
  }
  const auto suspension = agentLoop_->pendingSuspension(*selected);
  publish(interaction_, suspension ? AskUserPendingInteraction::make(*suspension) : std::nullopt);
}

void AskUserChatViewModel::stop() {
  if (selectedConversationObserver_) selectedConversationObserver_->cancel();
  if (agentLoopObserver_) agentLoopObserver_->cancel();
  // Dropping the handles makes a second stop(), or the destructor afterwards, skip the
  // cancellation.
  selectedConversationObserver_.reset();
  agentLoopObserver_.reset();
  publish(interaction_, std::nullopt);
  publish(selectedConversationID_, std::nullopt);
}

AskUserPendingCard::AskUserPendingCard(AskUserPendingInteraction interaction) : interaction_(std::move(interaction)) {
  // A question that arrives with an answer starts as responded, so the card shows that answer and
  // accepts no other.
  if (interaction_.initialAnswer) {
    answer = *interaction_.initialAnswer;
    responded_ = true;
  }
}

std::string AskUserPendingCard::identity() const {
  return interaction_.conversationID.uuidString() + "|" + interaction_.toolCallID;
}

// A stated mode wins over the options: "choice" with an empty list still shows the option list.
// With no mode, two options give the list and none gives the text row.
bool AskUserPendingCard::showsFreeText() const {
  const auto& response = interaction_.response;
  if (response.mode == "free_text") return true;
  return !response.mode && response.options.empty();
}

std::string AskUserPendingCard::optionIdentifier(std::size_t index) {
  return "kivo.ask-user.option." + std::to_string(index);
}

bool AskUserPendingCard::canSend() const {
  return !responded_ && !platform::unicode::trimWhitespaceAndNewlines(answer).empty();
}

void AskUserPendingCard::submit(const std::string& text) {
  const std::string trimmed = platform::unicode::trimWhitespaceAndNewlines(text);
  if (responded_ || trimmed.empty()) return;
  answer = trimmed;
  // Set before the hand-over and without waiting for its outcome, since the bridge returns at
  // once; from here on canSend() is false.
  responded_ = true;
  AskUserBridge::shared().submit(interaction_.conversationID.uuidString(), interaction_.toolCallID, trimmed);
}

// Compares the two published values, so a question left over from the previously selected
// conversation is not shown under the new one.
std::optional<AskUserPendingInteraction> shownInteraction(const AskUserChatViewModel& model) {
  const auto& interaction = model.interaction();
  if (!interaction || !model.selectedConversationID() ||
      *model.selectedConversationID() != interaction->conversationID)
    return std::nullopt;
  return interaction;
}

}  // namespace kivo::plugin_ask_user
