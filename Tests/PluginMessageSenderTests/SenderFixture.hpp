/*
 * Gives every test a real sender wired to in-memory stores and a scripted agent loop, and turns
 * its announcements into short strings that can be compared in order. Nothing moves until the
 * manual main actor is run, so a test decides when pending work proceeds. Tests usually act, run
 * the main actor, then take the trail and compare it.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "PluginMessageSender/AgentLoopObserver.hpp"
#include "PluginMessageSender/MessageSender.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"
#include "ProviderMessage/DefaultMessageManager.hpp"
#include "ProviderMessageSenderTests/ScriptedAgentLoop.hpp"
#include "Support/TestEnvironment.hpp"

namespace sender_test {

using kivo::plugin_message_sender::MessageSender;
using kivo::provider_message_sender::MessageSenderEvent;

// One sender over the in-memory conversation and message managers and a scripted agent loop,
// with the agent loop's events forwarded as the plugin forwards them. `trail` records what the
// sender announced, in order: "started", "completed", "cancelled", "suspended", "failed:<reason>",
// "queue", "attachments", and the sending flag as "sending" / "idle".
class SenderFixture : public ::testing::Test {
 protected:
  // The members are already built when this body runs, so the sender can be observed. Both handles
  // have to be stored, since releasing one ends its observation.
  SenderFixture() {
    events = sender->addObserver([this](const MessageSenderEvent& event) { trail.push_back(describe(event)); });
    sendingState =
        sender->addSendingStateObserver([this](bool sending) { trail.push_back(sending ? "sending" : "idle"); });
  }

  static std::string describe(const MessageSenderEvent& event) {
    if (event.as<MessageSenderEvent::Started>()) return "started";
    if (event.as<MessageSenderEvent::PendingMessagesChanged>()) return "queue";
    if (event.as<MessageSenderEvent::AttachmentsChanged>()) return "attachments";
    if (const auto* failed = event.as<MessageSenderEvent::TurnFailed>()) return "failed:" + failed->reason;
    // By this point the event has to be a TurnCompleted, as the pointer is used without a check;
    // another kind of event needs its own branch above.
    switch (event.as<MessageSenderEvent::TurnCompleted>()->outcome.kind()) {
      case AgentLoopOutcome::Kind::completed:
        return "completed";
      case AgentLoopOutcome::Kind::cancelled:
        return "cancelled";
      case AgentLoopOutcome::Kind::suspended:
        return "suspended";
      case AgentLoopOutcome::Kind::failed:
        break;
    }
    // A failure that arrives as a completed turn gets its own text, so it cannot pass for the
    // "failed:" entry of a real failure.
    return "completed:failed";
  }

  UUID newConversation() {
    return conversations->createConversation(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  }

  // Starts a send and runs the main actor until nothing moves.
  kivo::platform::async::TaskHandle<void> send(std::string text, std::optional<UUID> conversation) {
    // The handle is unfinished if the message started a turn that is still running.
    auto handle = kivo::platform::async::spawn(sender->sendMessage(std::move(text), conversation));
    main.runUntilIdle();
    return handle;
  }

  std::vector<std::string> written(const UUID& conversation) {
    std::vector<std::string> texts;
    for (const auto& message : messages->messages(conversation)) texts.push_back(message.content);
    return texts;
  }
  std::vector<std::string> queued(const UUID& conversation) {
    std::vector<std::string> texts;
    for (const auto& entry : sender->pendingMessages(conversation)) texts.push_back(entry.content);
    return texts;
  }
  // Compares whole entries, so a failure is counted with its reason included.
  int announced(const std::string& entry) const {
    return static_cast<int>(std::count(trail.begin(), trail.end(), entry));
  }
  // Empties the trail as it returns it, so the next check sees just what came after.
  std::vector<std::string> takeTrail() { return std::exchange(trail, {}); }

  // Declared first, so it exists before the objects that use it and is destroyed after them.
  kivo::platform::async::ScopedMainActor main;
  std::shared_ptr<kivo::provider_conversation::DefaultConversationManager> conversations =
      std::make_shared<kivo::provider_conversation::DefaultConversationManager>(
          kivo::test::makeTempDirectory("conversations"));
  std::shared_ptr<kivo::provider_message::DefaultMessageManager> messages =
      std::make_shared<kivo::provider_message::DefaultMessageManager>();
  // Takes the message manager by reference, so it has to be declared after it.
  std::shared_ptr<ScriptedAgentLoop> loop = std::make_shared<ScriptedAgentLoop>(*messages);
  std::shared_ptr<MessageSender> sender = MessageSender::make(conversations, messages, loop);
  kivo::plugin_message_sender::AgentLoopObserver forwarding{*loop, sender};
  std::vector<std::string> trail;
  // The handles come after the trail and are therefore destroyed first, which stops the callbacks
  // before the list they write to goes away.
  std::shared_ptr<kivo::provider_message_sender::MessageSenderObserverHandle> events;
  std::shared_ptr<kivo::provider_message_sender::SendingStateObserverHandle> sendingState;
};

// Both helpers build a user input suspension and differ in the JSON: this one marks a question,
// which a new message may answer, while an approval keeps messages queued.
inline AgentLoopSuspension askUserQuestion(const UUID& conversation) {
  return AgentLoopSuspension::userInput(conversation, "ask-1", R"({"toolCallId":"ask_user","question":"Which one?"})");
}

inline AgentLoopSuspension toolApproval(const UUID& conversation) {
  return AgentLoopSuspension::userInput(conversation, "shell-1", R"({"kind":"approval","command":"ls"})");
}

}  // namespace sender_test
