/*
 * Declares the adapters through which the ACP server reaches the conversation, agent loop,
 * message, streaming and tool services. Each one is built from a shared service pointer, which it
 * co-owns for its whole life and never replaces. Requests go straight to that service, while the
 * observing methods register a callback with it and return the service's handle to the caller, so
 * the adapters keep no list of observers themselves.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "PluginACP/ACPAdapterProtocols.hpp"

namespace kivo::provider_agent_loop {
// Forward declarations are enough here, since the classes only hold `shared_ptr`s to the services.
// The source file includes the full definitions, which it needs to call their members.
class AgentLoopProviding;
}
namespace kivo::provider_conversation {
class ConversationManaging;
}
namespace kivo::provider_message {
class MessageManaging;
}
namespace kivo::provider_tool_manager {
class ToolManagerProviding;
}
namespace kivo::provider_message_streaming {
class MessageStreamingProviding;
}

namespace kivo::plugin_acp {

// The server's narrow views implemented over the kernel's services: each adapter holds one service
// and forwards every operation to one requirement of it, results and failures unchanged.

class ConversationCreatingAdapter final : public ACPSessionCreating {
 public:
  // The pointer must not be null: it is stored unchecked and dereferenced on use. The same holds
  // for the other adapters' constructors.
  explicit ConversationCreatingAdapter(std::shared_ptr<provider_conversation::ConversationManaging> conversations);
  platform::async::Task<platform::foundation::UUID> createConversation(std::optional<std::string> title,
                                                                       std::optional<std::string> projectPath) override;

 private:
  std::shared_ptr<provider_conversation::ConversationManaging> conversations_;
};

class AgentLoopAdapter final : public ACPTurnRunning {
 public:
  explicit AgentLoopAdapter(std::shared_ptr<provider_agent_loop::AgentLoopProviding> agentLoop);
  std::shared_ptr<provider_agent_loop::AgentLoopObserverHandle> addObserver(Observer observer) override;
  platform::async::Task<provider_agent_loop::AgentLoopOutcome> runTurn(
      platform::foundation::UUID conversationID) override;
  // Both strings are taken by value, so the coroutine owns them and the caller's originals may go
  // away while it is suspended.
  platform::async::Task<provider_agent_loop::AgentLoopOutcome> resume(platform::foundation::UUID conversationID,
                                                                      std::string suspensionID,
                                                                      std::string answer) override;
  void cancel(platform::foundation::UUID conversationID) override;
  void setAutoReplySuppressed(bool suppressed, platform::foundation::UUID conversationID) override;

 private:
  std::shared_ptr<provider_agent_loop::AgentLoopProviding> agentLoop_;
};

class MessageManagerAdapter final : public ACPMessageReading {
 public:
  explicit MessageManagerAdapter(std::shared_ptr<provider_message::MessageManaging> messages);
  void appendMessage(provider_message::Message message, platform::foundation::UUID conversationID) override;
  // Hands out shared ownership of a read-only history, so the caller can keep reading it after the
  // call without holding on to the adapter.
  std::shared_ptr<const provider_message::MessageHistory> messages(platform::foundation::UUID conversationID) override;
  void deleteMessages(platform::foundation::UUID fromMessageID, platform::foundation::UUID conversationID) override;
  // The results of the manager's `updated` changes that store one, and those of the calls of an
  // `inserted` message.
  std::shared_ptr<ACPMessageObserverHandle> observeToolResults(ToolResultObserver observer) override;
  // Replaces a base version that reports true immediately; without this override the service would
  // not be asked at all.
  platform::async::Task<bool> awaitDurable(platform::foundation::UUID conversationID) override;

 private:
  std::shared_ptr<provider_message::MessageManaging> messages_;
};

class MessageStreamingAdapter final : public ACPStreamObserving {
 public:
  explicit MessageStreamingAdapter(std::shared_ptr<provider_message_streaming::MessageStreamingProviding> stream);
  std::shared_ptr<ACPStreamObserverHandle> observe(Observer observer) override;
  // The two offsets are separate, one for the content and one for the reasoning, and reach the
  // service unchanged and in this order.
  std::optional<provider_message_streaming::MessageStreamingTail> streamingTail(
      platform::foundation::UUID conversationID, std::size_t contentFrom, std::size_t reasoningFrom) override;

 private:
  std::shared_ptr<provider_message_streaming::MessageStreamingProviding> stream_;
};

// Jobs made and started are the tool manager's `created` and `started` job events, waits for
// arriving tools its `toolsArriving` events.
class ToolManagerAdapter final : public ACPToolRuntime {
 public:
  explicit ToolManagerAdapter(std::shared_ptr<provider_tool_manager::ToolManagerProviding> tools);
  std::optional<std::string> displayDescription(const provider_message::MessageToolCall& call) const override;
  // Looks the tool up by the call's name and decodes the call's arguments before asking it, so the
  // answer depends on both. An empty optional also stands for an unknown tool or arguments that
  // can't be decoded.
  std::optional<std::string> approvalReason(const provider_message::MessageToolCall& call,
                                            const std::optional<std::string>& projectPath) const override;
  // The observer also receives the stage. A job whose creation and start are both announced is
  // therefore reported twice, first as `made` and then as `started`, if the events come in that
  // order.
  std::shared_ptr<ACPToolJobObserverHandle> observeJobs(JobObserver observer) override;
  // Shares its handle type with `observeJobs` but registers with a different observer list of the
  // service, so each needs its own registration.
  std::shared_ptr<ACPToolJobObserverHandle> observeArrivingTools(ArrivalObserver observer) override;

 private:
  std::shared_ptr<provider_tool_manager::ToolManagerProviding> tools_;
};

}  // namespace kivo::plugin_acp
