#pragma once
// The chat column's side of a pending question: which question the selected conversation waits
// on, the card that shows it, and the bridge that carries the answer back to the suspended turn.

#include <memory>
#include <optional>
#include <string>

#include "KivoUICore/ObservableObject.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "PluginAskUser/AskUserPendingResponse.hpp"
#include "ProviderAgentLoop/AgentLoopObserverHandle.hpp"
#include "ProviderAgentLoop/AgentLoopSuspension.hpp"
#include "ProviderConversation/ConversationObserverHandles.hpp"

namespace kivo::provider_agent_loop {
class AgentLoopProviding;
}  // namespace kivo::provider_agent_loop
namespace kivo::provider_conversation {
class ConversationManaging;
}
namespace kivo::provider_message_sender {
class MessageSendingProviding;
}

namespace kivo::plugin_ask_user {

using platform::foundation::UUID;

// A question as the panel shows it. The tool call and the conversation come from the suspension,
// not from the payload.
struct AskUserPendingInteraction {
  AskUserPendingResponse response;
  std::string toolCallID;
  UUID conversationID;
  std::optional<std::string> initialAnswer;

  // Absent unless the suspension is of kind "userInput", has a tool call id and its payload
  // decodes as a pending question.
  static std::optional<AskUserPendingInteraction> make(const provider_agent_loop::AgentLoopSuspension& suspension);
  bool operator==(const AskUserPendingInteraction&) const = default;
};

// Carries an answer given in the chat column to the suspended turn.
class AskUserBridge {
 public:
  static AskUserBridge& shared();
  void setMessageSender(std::weak_ptr<provider_message_sender::MessageSendingProviding> sender);
  // Resumes "userInput:" + the tool call id of the conversation with the answer, in a task of its
  // own; returns at once. An id that is not a UUID, or no sender, does nothing; a failed
  // resumption is dropped.
  void submit(const std::string& conversationID, const std::string& toolCallID, const std::string& answer);

 private:
  std::weak_ptr<provider_message_sender::MessageSendingProviding> messageSender_;
};

// The pending question of the selected conversation, read again from the agent loop whenever the
// selection changes or the loop reports an event of that conversation. Main actor only.
class AskUserChatViewModel final : public ui_core::ObservableObject,
                                   public std::enable_shared_from_this<AskUserChatViewModel> {
 public:
  static std::shared_ptr<AskUserChatViewModel> make(
      std::shared_ptr<provider_conversation::ConversationManaging> conversations,
      std::shared_ptr<provider_agent_loop::AgentLoopProviding> agentLoop);
  ~AskUserChatViewModel() override;

  const std::optional<AskUserPendingInteraction>& interaction() const noexcept { return interaction_; }
  const std::optional<UUID>& selectedConversationID() const noexcept { return selectedConversationID_; }

  void refresh();
  // Ends both observations and publishes no question and no selection.
  void stop();

 private:
  AskUserChatViewModel(std::shared_ptr<provider_conversation::ConversationManaging> conversations,
                       std::shared_ptr<provider_agent_loop::AgentLoopProviding> agentLoop);

  std::optional<AskUserPendingInteraction> interaction_;
  std::optional<UUID> selectedConversationID_;
  std::shared_ptr<provider_conversation::ConversationManaging> conversations_;
  std::shared_ptr<provider_agent_loop::AgentLoopProviding> agentLoop_;
  std::shared_ptr<provider_conversation::SelectedConversationObserverHandle> selectedConversationObserver_;
  std::shared_ptr<provider_agent_loop::AgentLoopObserverHandle> agentLoopObserver_;
};

// What the question card does, before any drawing: which body it shows, when its controls work,
// and what an answer hands over. Lives as long as the card.
class AskUserPendingCard {
 public:
  explicit AskUserPendingCard(AskUserPendingInteraction interaction);

  const AskUserPendingInteraction& interaction() const noexcept { return interaction_; }
  // "<conversation UUID>|<tool call id>": a new question starts a new card.
  std::string identity() const;
  // The free-text row for "free_text", or for no mode and no options; the option list otherwise.
  bool showsFreeText() const;
  static std::string optionIdentifier(std::size_t index);

  std::string answer;  // bound to the text field
  bool responded() const noexcept { return responded_; }
  bool canSend() const;
  bool isChecked(const AskUserOption& option) const { return responded_ && answer == option.label; }
  // Hands the trimmed text to the bridge once; later calls and blank texts do nothing.
  void submit(const std::string& text);

 private:
  AskUserPendingInteraction interaction_;
  bool responded_ = false;
};

// Whether the section shows a card for the view model's question: only while that question's
// conversation is the selected one.
std::optional<AskUserPendingInteraction> shownInteraction(const AskUserChatViewModel& model);

}  // namespace kivo::plugin_ask_user
