/*
 * Bridges the ACP interfaces to the kernel services, translating where the two sides differ in
 * argument order, data types or event shape. Calls go inwards through a shared service pointer.
 * Changes come back through callbacks registered with the service, and where its events are
 * broader than the ACP side wants, a lambda filters them and hands on just the matching parts.
 * Those lambdas capture the observer and not the adapter, and the forwarding coroutines copy the
 * service pointer before they await, so neither touches the adapter afterwards. No locking or
 * caching is added here.
 */
#include "PluginACP/ACPKernelAdapters.hpp"

#include <utility>

#include "ProviderAgentLoop/AgentLoopProviding.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderMessage/MessageChange.hpp"
#include "ProviderMessage/MessageManaging.hpp"
#include "ProviderMessageStreaming/MessageStreamingProviding.hpp"
#include "ProviderToolManager/ToolArgumentCoding.hpp"
#include "ProviderToolManager/ToolJob.hpp"
#include "ProviderToolManager/ToolManagerProviding.hpp"

namespace kivo::plugin_acp {

using platform::foundation::UUID;
using provider_agent_loop::AgentLoopOutcome;

ConversationCreatingAdapter::ConversationCreatingAdapter(
    std::shared_ptr<provider_conversation::ConversationManaging> conversations)
    : conversations_(std::move(conversations)) {}

platform::async::Task<UUID> ConversationCreatingAdapter::createConversation(std::optional<std::string> title,
                                                                            std::optional<std::string> projectPath) {
  // The copy lives in the coroutine frame and keeps the service alive across the suspension, even
  // if the adapter is destroyed meanwhile. Awaiting through the member would read `this` instead.
  auto conversations = conversations_;
  co_return co_await conversations->createConversationAndWait(std::move(title), std::move(projectPath), std::nullopt,
                                                              std::nullopt);
}

AgentLoopAdapter::AgentLoopAdapter(std::shared_ptr<provider_agent_loop::AgentLoopProviding> agentLoop)
    : agentLoop_(std::move(agentLoop)) {}

std::shared_ptr<provider_agent_loop::AgentLoopObserverHandle> AgentLoopAdapter::addObserver(Observer observer) {
  return agentLoop_->addObserver(std::move(observer));
}

platform::async::Task<AgentLoopOutcome> AgentLoopAdapter::runTurn(UUID conversationID) {
  auto agentLoop = agentLoop_;
  co_return co_await agentLoop->runTurn(conversationID);
}

platform::async::Task<AgentLoopOutcome> AgentLoopAdapter::resume(UUID conversationID, std::string suspensionID,
                                                                 std::string answer) {
  // Held locally for the same reason as in `runTurn`: the frame owns the service until the resumed
  // turn has produced its outcome.
  auto agentLoop = agentLoop_;
  // Both fields are initialised from strings by position, so swapping them would still compile;
  // the suspension's ID comes first, the answer second.
  provider_agent_loop::AgentTurnResumeRequest request{std::move(suspensionID), std::move(answer)};
  // The service takes the request before the conversation, the reverse of this method's own
  // parameter order.
  co_return co_await agentLoop->resume(std::move(request), conversationID);
}

void AgentLoopAdapter::cancel(UUID conversationID) { agentLoop_->cancel(conversationID); }

void AgentLoopAdapter::setAutoReplySuppressed(bool suppressed, UUID conversationID) {
  agentLoop_->setAutoReplySuppressed(suppressed, conversationID);
}

MessageManagerAdapter::MessageManagerAdapter(std::shared_ptr<provider_message::MessageManaging> messages)
    : messages_(std::move(messages)) {}

void MessageManagerAdapter::appendMessage(provider_message::Message message, UUID conversationID) {
  messages_->insertMessage(std::move(message), conversationID);
}

std::shared_ptr<const provider_message::MessageHistory> MessageManagerAdapter::messages(UUID conversationID) {
  return messages_->sharedMessages(conversationID);
}

void MessageManagerAdapter::deleteMessages(UUID fromMessageID, UUID conversationID) {
  // Both arguments are UUIDs, so the compiler would not notice a swap: the message comes first,
  // then the conversation.
  messages_->deleteMessages(fromMessageID, conversationID);
}

// Reduces two shapes of change to one callback per stored result. An `updated` change carries at
// most one result beside its call ID, while an `inserted` message can bring several in its calls.
// For example, an inserted message with three calls, of which two have results, invokes the
// observer twice, in the order of the calls.
std::shared_ptr<ACPMessageObserverHandle> MessageManagerAdapter::observeToolResults(ToolResultObserver observer) {
  using provider_message::MessageChange;
  auto forward = [observer = std::move(observer)](const MessageChange& change) {
    // Both optionals are tested before they are dereferenced; an update that lacks either one
    // reports nothing.
    if (change.kind == MessageChange::Kind::updated && change.toolCallID && change.toolResult) {
      observer(change.conversationID, *change.toolCallID, *change.toolResult);
    } else if (change.kind == MessageChange::Kind::inserted && change.message && change.message->toolCalls) {
      for (const auto& call : *change.message->toolCalls) {
        // A call without a result is skipped, so the observer is never handed an empty one.
        if (call.result) observer(change.conversationID, call.id, *call.result);
      }
    }
  };
  return messages_->addMessageChangeObserver(std::move(forward));
}

platform::async::Task<bool> MessageManagerAdapter::awaitDurable(UUID conversationID) {
  auto messages = messages_;
  co_return co_await messages->awaitDurable(conversationID);
}

// The base class default answers true at once, without waiting for anything. An implementation
// that has storage to wait for must override it, as `MessageManagerAdapter` does.
platform::async::Task<bool> ACPMessageReading::awaitDurable(UUID) { co_return true; }

MessageStreamingAdapter::MessageStreamingAdapter(
    std::shared_ptr<provider_message_streaming::MessageStreamingProviding> stream)
    : stream_(std::move(stream)) {}

std::shared_ptr<ACPStreamObserverHandle> MessageStreamingAdapter::observe(Observer observer) {
  return stream_->addObserver(
      [observer = std::move(observer)](const provider_message_streaming::MessageStreamingChange& change) {
        // Just the conversation's ID is passed on, as a signal; the observer can fetch the text
        // itself through `streamingTail`.
        observer(change.conversationID);
      });
}

std::optional<provider_message_streaming::MessageStreamingTail> MessageStreamingAdapter::streamingTail(
    UUID conversationID, std::size_t contentFrom, std::size_t reasoningFrom) {
  return stream_->streamingTail(conversationID, contentFrom, reasoningFrom);
}

ToolManagerAdapter::ToolManagerAdapter(std::shared_ptr<provider_tool_manager::ToolManagerProviding> tools)
    : tools_(std::move(tools)) {}

std::optional<std::string> ToolManagerAdapter::displayDescription(const provider_message::MessageToolCall& call) const {
  return tools_->displayDescription(
      kit_agent_tool::ToolCall{.id = call.id, .name = call.name, .arguments = call.arguments});
}

// An empty result has several causes that the caller can't tell apart: no tool has that name, a
// standard exception was thrown, or the tool itself gave no reason.
std::optional<std::string> ToolManagerAdapter::approvalReason(const provider_message::MessageToolCall& call,
                                                              const std::optional<std::string>& projectPath) const {
  const auto tool = tools_->tool(call.name);
  if (!tool) return std::nullopt;
  // The block covers the decoding and the tool's own call alike, so a `std::exception` from either
  // ends as an empty result.
  try {
    return tool->approvalReason(provider_tool_manager::ToolArgumentCoding::decodeArguments(call.arguments), projectPath);
  } catch (const std::exception&) {
    return std::nullopt;  // arguments that do not read name nothing to give a reason for
  }
}

std::shared_ptr<ACPToolJobObserverHandle> ToolManagerAdapter::observeJobs(JobObserver observer) {
  using provider_tool_manager::ToolJobEvent;
  auto forward = [observer = std::move(observer)](const ToolJobEvent& event) {
    // Points into the event, so it is valid only during this callback; it stays null for events
    // that are neither `Created` nor `Started`.
    const provider_tool_manager::ToolJob* job = nullptr;
    JobStage stage = JobStage::made;
    if (const auto* created = event.as<ToolJobEvent::Created>()) {
      job = &created->job;
    } else if (const auto* started = event.as<ToolJobEvent::Started>()) {
      job = &started->job;
      stage = JobStage::started;
    }
    if (!job) return;
    const auto& call = job->toolCall;
    // The call is rebuilt in the message type from its ID, name and arguments; its other fields,
    // such as `result`, keep their defaults.
    observer(job->conversationID,
             provider_message::MessageToolCall{.id = call.id, .name = call.name, .arguments = call.arguments}, stage);
  };
  return tools_->addJobObserver(std::move(forward));
}

std::shared_ptr<ACPToolJobObserverHandle> ToolManagerAdapter::observeArrivingTools(ArrivalObserver observer) {
  return tools_->addObserver([observer = std::move(observer)](const provider_tool_manager::ToolManagerEvent& event) {
    // Events of other kinds yield null here and are dropped.
    if (const auto* arriving = event.as<provider_tool_manager::ToolManagerEvent::ToolsArriving>()) {
      observer(arriving->conversationID, arriving->awaited, arriving->ended);
    }
  });
}

}  // namespace kivo::plugin_acp
