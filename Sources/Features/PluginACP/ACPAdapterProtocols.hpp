#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Observation/ObservationHandle.hpp"
#include "ProviderAgentLoop/AgentLoopEvent.hpp"
#include "ProviderAgentLoop/AgentLoopObserverHandle.hpp"
#include "ProviderAgentLoop/AgentLoopOutcome.hpp"
#include "ProviderMessage/Message.hpp"
#include "ProviderMessage/MessageHistory.hpp"
#include "ProviderMessageStreaming/MessageStreamingProviding.hpp"

namespace kivo::plugin_acp {

// The narrow views of the kernel's services that the server's own classes depend on. The kernel
// adapters (ACPKernelAdapters.hpp) implement them over the real services; tests implement them
// with scripted fakes. Everything is used on the main actor.

// Creates the conversation of a new session.
class ACPSessionCreating {
 public:
  virtual ~ACPSessionCreating() = default;
  // The new conversation's id once it is stored (no model of its own: the service's selection);
  // fails with the conversation service's error.
  virtual platform::async::Task<platform::foundation::UUID> createConversation(
      std::optional<std::string> title, std::optional<std::string> projectPath) = 0;
};

// Runs, resumes, cancels and observes the turns of conversations.
class ACPTurnRunning {
 public:
  using Observer = std::function<void(const provider_agent_loop::AgentLoopEvent&)>;

  virtual ~ACPTurnRunning() = default;
  [[nodiscard]] virtual std::shared_ptr<provider_agent_loop::AgentLoopObserverHandle> addObserver(
      Observer observer) = 0;
  // Starts a turn and waits until it ends or is suspended.
  virtual platform::async::Task<provider_agent_loop::AgentLoopOutcome> runTurn(
      platform::foundation::UUID conversationID) = 0;
  // Answers the pending suspension and waits until the turn ends or is suspended again.
  virtual platform::async::Task<provider_agent_loop::AgentLoopOutcome> resume(platform::foundation::UUID conversationID,
                                                                              std::string suspensionID,
                                                                              std::string answer) = 0;
  virtual void cancel(platform::foundation::UUID conversationID) = 0;
  virtual void setAutoReplySuppressed(bool suppressed, platform::foundation::UUID conversationID) = 0;
};

// Ends an observation of the stored messages.
using ACPMessageObserverHandle = platform::observation::ObservationHandle;

// Appends to, reads, removes and watches the stored messages of conversations.
class ACPMessageReading {
 public:
  using ToolResultObserver =
      std::function<void(const platform::foundation::UUID& conversationID, const std::string& toolCallID,
                         const provider_message::MessageToolResult& result)>;

  virtual ~ACPMessageReading() = default;
  virtual void appendMessage(provider_message::Message message, platform::foundation::UUID conversationID) = 0;
  // In stored order, shared with other readers (never changed once handed out).
  virtual std::shared_ptr<const provider_message::MessageHistory> messages(
      platform::foundation::UUID conversationID) = 0;
  // Removes the message and every later one of the conversation; nothing when it is not stored.
  virtual void deleteMessages(platform::foundation::UUID fromMessageID, platform::foundation::UUID conversationID) = 0;
  // The observer receives each tool call's result as it is stored (set on the call of a stored
  // answer, or with the answer itself), synchronously, once the history holds it.
  [[nodiscard]] virtual std::shared_ptr<ACPMessageObserverHandle> observeToolResults(ToolResultObserver observer) = 0;
  // Resumes once the conversation's messages so far are written to storage (or failed to be);
  // false when some are not. Default: true at once, for services without storage.
  virtual platform::async::Task<bool> awaitDurable(platform::foundation::UUID conversationID);
};

// Ends an observation of the streaming rows.
using ACPStreamObserverHandle = platform::observation::ObservationHandle;

// The live streaming row of each conversation.
class ACPStreamObserving {
 public:
  using Observer = std::function<void(const platform::foundation::UUID& conversationID)>;

  virtual ~ACPStreamObserving() = default;
  // The observer receives the conversation of every change.
  [[nodiscard]] virtual std::shared_ptr<ACPStreamObserverHandle> observe(Observer observer) = 0;
  // The row's id and what its text and reasoning hold past the bytes given; none while the
  // conversation has no row.
  virtual std::optional<provider_message_streaming::MessageStreamingTail> streamingTail(
      platform::foundation::UUID conversationID, std::size_t contentFrom, std::size_t reasoningFrom) = 0;
};

// Ends an observation of the tool runtime's jobs.
using ACPToolJobObserverHandle = platform::observation::ObservationHandle;

// The tool runtime as the announcements of tool calls see it.
class ACPToolRuntime {
 public:
  // What became of a job: made (it waits to run) or started (it runs now).
  enum class JobStage { made, started };
  using JobObserver = std::function<void(const platform::foundation::UUID& conversationID,
                                         const provider_message::MessageToolCall& call, JobStage stage)>;
  // A turn's first model request of the conversation waits for tools still on their way:
  // `awaited` names what it waits for, and with `ended` what did not arrive in time.
  using ArrivalObserver = std::function<void(const platform::foundation::UUID& conversationID,
                                             const std::vector<std::string>& awaited, bool ended)>;

  virtual ~ACPToolRuntime() = default;
  // The tool's one-line summary of the call; none when the tool gives none.
  virtual std::optional<std::string> displayDescription(const provider_message::MessageToolCall& call) const = 0;
  // Why the tool has the user asked about the call in a conversation whose project folder is
  // `projectPath` ("a sensitive file"); none when the tool gives no reason or is not there.
  virtual std::optional<std::string> approvalReason(const provider_message::MessageToolCall& call,
                                                    const std::optional<std::string>& projectPath) const = 0;
  // Reports the call of each job the runtime makes, before the job runs, and again when it starts
  // running: also the calls the engine starts on its own while the model's answer still streams,
  // which no agent loop event names.
  [[nodiscard]] virtual std::shared_ptr<ACPToolJobObserverHandle> observeJobs(JobObserver observer) = 0;
  // Reports each change of a wait for arriving tools, when it begins and when it ends (a cancelled
  // wait reports no end).
  [[nodiscard]] virtual std::shared_ptr<ACPToolJobObserverHandle> observeArrivingTools(ArrivalObserver observer) = 0;
};

}  // namespace kivo::plugin_acp
