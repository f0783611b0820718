/*
 * Runs one model round of a turn: stored messages become a request, the reply is shown in the live
 * row, saved as an assistant message, and then leads to tool calls or to the end of the turn.
 * runModelRound drives the round, requestLLM does the asynchronous work and reports trouble by
 * throwing, and failTurn and finishTurn turn the result into state, events and resumed waiters.
 * They share maps keyed by conversation, in which turnIDs_ names the turn that owns the entries.
 * Other work can run at each co_await, so a round checks that its turn is still current before it
 * writes its result there.
 */
#include <exception>
#include <utility>

#include "KitAgentTool/ToolCall.hpp"
#include "KitLLM/Provider/LLMStreamingProviding.hpp"
#include "KitLLM/Records/LLMErrorRenderInfo.hpp"
#include "KitLLM/Records/LLMRequest.hpp"
#include "KitLLM/Records/LLMStreamTiming.hpp"
#include "KitLLM/Service/VendorAPIError.hpp"
#include "Platform/Async/MainActorRun.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "ProviderAgentLoop/AgentLoopErrorText.hpp"
#include "ProviderAgentLoop/DefaultAgentLoopProvider.hpp"
#include "ProviderAgentLoop/ModelMessageConversion.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderLLMManager/LLMManaging.hpp"
#include "ProviderLifecycleHooks/LifecycleHooksProviding.hpp"
#include "ProviderMessage/ImageBase64Decoder.hpp"
#include "ProviderMessage/MessageManaging.hpp"
#include "ProviderMessage/MessageTimelineEvent.hpp"
#include "ProviderMessageStreaming/MessageStreamingProviding.hpp"
#include "ProviderToolManager/ToolManagerProviding.hpp"

namespace kivo::provider_agent_loop {

using kit_llm::LLMFunctionSchema;
using kit_llm::LLMRequest;
using kit_llm::LLMResponse;
using kit_llm::LLMStreamChunk;
using kit_llm::LLMStreamTimingRecorder;
using platform::async::Task;
using platform::foundation::Date;
using platform::foundation::UUID;
using provider_message::Message;
using provider_message::MessageRole;
using provider_message::MessageToolCall;
using provider_message_streaming::MessageStreamingProviding;

namespace {

const platform::log::Logger& agentLoopLog() {
  static const platform::log::Logger logger("com.vorlane.kivo.provider-agent-loop", "AgentLoop");
  return logger;
}

// The conversation's live row as one model request began it. A request changes and ends only that
// row: when its turn has been cancelled and a newer turn has begun a row of its own, the late
// chunks and the end of the old request leave the newer row alone.
class LiveRow final {
 public:
  // currentRowID() reads streaming_ and conversationID_, so both must stay declared ahead of
  // rowID_: members are initialised in declaration order.
  LiveRow(std::shared_ptr<MessageStreamingProviding> streaming, UUID conversationID)
      : streaming_(std::move(streaming)), conversationID_(conversationID), rowID_(currentRowID()) {}

  void appendReasoning(const std::string& text) const {
    if (isOwnRow()) streaming_->appendReasoning(text, conversationID_);
  }
  void appendContent(const std::string& text) const {
    if (isOwnRow()) streaming_->appendContent(text, conversationID_);
  }
  void end() const {
    if (isOwnRow()) streaming_->endStreaming(conversationID_);
  }

 private:
  std::optional<UUID> currentRowID() const {
    const auto row = streaming_->streamingMessage(conversationID_);
    return row ? std::optional(row->id) : std::nullopt;
  }
  // Compares IDs on each call instead of caching the answer, because the row can be replaced
  // between two chunks. Two empty optionals are equal, so a LiveRow built while there was no row
  // passes its calls on for as long as there is still none.
  bool isOwnRow() const { return currentRowID() == rowID_; }

  std::shared_ptr<MessageStreamingProviding> streaming_;
  UUID conversationID_;
  std::optional<UUID> rowID_;
};

// The way from the chunk callback to the live row; one per streamed request. The request holds
// the only strong reference while the call runs, the callback a weak one.
class StreamingBridge final {
 public:
  explicit StreamingBridge(LiveRow row) : row(std::move(row)) {}

  const LiveRow row;
};

// Missing and empty text count the same, so a chunk with an empty string is neither output nor
// something to append.
bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

// Builds the callback that the streaming call runs for each chunk. It owns the recorder, so timing
// goes on working whatever happens to the bridge, and it looks the bridge up anew for each chunk.
kit_llm::LLMStreamingProviding::ChunkHandler makeChunkHandler(std::shared_ptr<LLMStreamTimingRecorder> recorder,
                                                              std::weak_ptr<StreamingBridge> bridge) {
  return [recorder = std::move(recorder), bridge = std::move(bridge)](LLMStreamChunk&& chunk) -> Task<void> {
    // Tool calls count as output too, so a reply without any text still marks the recorder.
    const bool hasOutput =
        hasText(chunk.content) || hasText(chunk.reasoningContent) || (chunk.toolCalls && !chunk.toolCalls->empty());
    // Marked before the bridge is checked and before the hops to the main actor, so waiting for
    // that actor does not delay the mark.
    if (hasOutput) recorder->markOutput();
    // The lock fails once the request has let go of its bridge, and the chunk is then dropped.
    // When it succeeds, the strong reference keeps the row usable across the awaits below.
    auto strong = bridge.lock();
    if (!strong) co_return;
    // Each append is awaited before the next starts, so when one chunk carries both kinds of text
    // its reasoning is appended before its content.
    if (hasText(chunk.reasoningContent)) {
      auto appendReasoning = [strong, text = *chunk.reasoningContent] { strong->row.appendReasoning(text); };
      co_await platform::async::runOnMainActor(std::move(appendReasoning));
    }
    if (hasText(chunk.content)) {
      auto appendContent = [strong, text = *chunk.content] { strong->row.appendContent(text); };
      co_await platform::async::runOnMainActor(std::move(appendContent));
    }
  };
}

Message errorMessage(UUID conversationID, UUID turnID, std::exception_ptr error, std::optional<std::string> providerID,
                     std::optional<std::string> reasoningContent) {
  return AgentLoopErrorText::errorMessage(conversationID, turnID, std::move(error), std::move(providerID),
                                          std::move(reasoningContent));
}

// Any language other than English maps to Chinese, including one added to the enum later.
kit_agent_tool::LanguagePreference toolLanguage(provider_conversation::ConversationLanguage language) {
  return language == provider_conversation::ConversationLanguage::english ? kit_agent_tool::LanguagePreference::english
                                                                          : kit_agent_tool::LanguagePreference::chinese;
}

}  // namespace

// Runs one request and settles what follows: tool calls leave the turn open and are announced by
// an event, a plain answer completes the turn, and an exception fails it. Nothing is thrown to the
// caller from requestLLM.
Task<void> DefaultAgentLoopProvider::runModelRound(UUID conversationID, UUID turnID) {
  // A cancel that came before the round started ends the turn here, without a request being made.
  if (cancelledConversations_.contains(conversationID)) {
    finishTurn(conversationID, turnID, AgentLoopOutcome::cancelled());
    clearModelRoundTask(conversationID, turnID);
    co_return;
  }

  std::optional<OneLLMResponse> answer;
  // The error is carried out of the handler so that success and failure pass the same isCurrent
  // check below.
  std::exception_ptr error;
  try {
    answer = co_await requestLLM(conversationID, turnID);
  } catch (...) {
    error = std::current_exception();
  }

  // When the turn was ended or replaced during the request, both the answer and the error are
  // dropped, so an old round cannot fail or complete a newer turn.
  if (isCurrent(conversationID, turnID)) {
    if (answer) {
      auto calls = messageToolCalls(answer->response);
      if (!calls.empty()) {
        // Stored before the event goes out, because handleToolManagerEvent ignores a completed
        // batch that has no entry here. The assistant ID lets it tell this batch from a later one
        // of the same turn.
        activeToolCalls_.insert_or_assign(conversationID, ActiveToolCalls{answer->assistantID, calls});
        emit(AgentLoopEvent{
            AgentLoopEvent::ToolCallsReceived{conversationID, turnID, answer->assistantID, std::move(calls)}});
      } else {
        // Set before finishTurn, which notifies observers and resumes waiters: they already find
        // the final state.
        states_.insert_or_assign(conversationID, AgentLoopState::completed);
        finishTurn(conversationID, turnID, AgentLoopOutcome::completed());
      }
    } else {
      (void)failTurn(conversationID, turnID, error);
    }
  }
  // Matters mainly after tool calls, when the turn goes on but this round's task is done. After a
  // finished turn it finds no turn ID and does nothing.
  clearModelRoundTask(conversationID, turnID);
}

// Records the failure and ends the turn. Callers check isCurrent first, since state and failure
// are written before finishTurn compares the turn ID.
AgentLoopOutcome DefaultAgentLoopProvider::failTurn(UUID conversationID, UUID turnID, std::exception_ptr error) {
  states_.insert_or_assign(conversationID, AgentLoopState::failed);
  std::optional<std::string> providerID;
  std::optional<std::string> modelName;
  // The route has to be read before finishTurn, which erases it. Without a stored route the
  // failure carries neither provider nor model name.
  if (const auto route = modelRoutes_.find(conversationID); route != modelRoutes_.end()) {
    providerID = route->second.providerID;
    modelName = route->second.modelName;
  }
  lastFailures_.insert_or_assign(conversationID,
                                 AgentLoopFailure::fromError(error, std::move(providerID), std::move(modelName)));
  // The reason is the text users are shown for the error, the content of the error message.
  auto outcome = AgentLoopOutcome::failed(AgentLoopErrorText::localizedDescription(error));
  finishTurn(conversationID, turnID, outcome);
  return outcome;
}

// Builds the request, awaits the reply and stores it as an assistant message. On a failed or empty
// reply it ends the live row, inserts an error message if the turn is still current, and throws;
// the loop's own state is left to runModelRound.
Task<DefaultAgentLoopProvider::OneLLMResponse> DefaultAgentLoopProvider::requestLLM(UUID conversationID, UUID turnID) {
  // The services in use when the request starts serve the whole request.
  const auto messages = services_.messages();
  const auto conversations = services_.conversations();
  const auto toolManager = services_.toolManager();
  const auto llmManager = services_.llmManager();
  const auto streaming = services_.streaming();

  auto reading = messages->sharedMessagesSnapshot(conversationID);
  const auto stored = co_await std::move(reading);
  std::vector<Message> history;
  history.reserve(stored->size());
  // Timeline events are kept among the conversation's messages but are not part of what the model
  // gets to read.
  for (const auto& message : *stored) {
    if (!provider_message::MessageTimelineEvent::isTimelineEvent(message)) history.push_back(message);
  }
  const auto automationLevel = conversations->automationLevel(conversationID);
  const auto language = toolLanguage(conversations->language(conversationID));

  std::optional<provider_llm_manager::LLMModelRoute> route;
  // The route held for the turn wins, so its rounds stay on one model even if the selection
  // changes meanwhile. A route resolved here is used for this request but not stored, and it may
  // be missing, which leaves the request's provider and model fields unset.
  if (const auto stored = modelRoutes_.find(conversationID); stored != modelRoutes_.end()) {
    route = stored->second;
  } else {
    route = resolveModelRoute(conversationID);
  }

  std::optional<std::vector<LLMFunctionSchema>> tools;
  // Only a known route can rule tools out: with no route the model is taken to support them. For
  // example, build level with a model lacking tool support offers none, while build level without
  // a route offers them.
  const bool offersTools =
      automationLevel != provider_conversation::AutomationLevel::chat && !(route && !route->modelInfo.supportsTools);
  if (offersTools) {
    std::vector<LLMFunctionSchema> schemas;
    for (const auto& tool : toolManager->tools()) {
      schemas.emplace_back(tool->name(), tool->description(language), tool->inputSchema(language));
    }
    // With no tools registered the field stays unset instead of holding an empty list.
    if (!schemas.empty()) tools = std::move(schemas);
  }
  const bool includeImages = !route || route->modelInfo.supportsVision;

  // The conversion may decode images, so it runs on the worker pool. The history is moved into the
  // closure, which leaves the worker with its own copy and nothing shared with this coroutine.
  auto blocking = [history = std::move(history), includeImages] {
    return makeLLMMessages(history, includeImages, provider_message::ImageBase64Decoder::shared());
  };
  auto converted =
      co_await platform::async::runBlocking(std::move(blocking), platform::async::WorkPriority::userInitiated);

  // The local copy means the same hooks serve the whole call even if the member changes during the
  // await. The messages the hook hands back replace the converted ones entirely.
  if (auto hooks = lifecycleHooks_) {
    provider_lifecycle_hooks::WillSendToLLMContext willSend{std::move(converted), conversationID, std::nullopt};
    auto context = co_await hooks->runWillSendToLLM(std::move(willSend));
    converted = std::move(context.messages);
  }

  // The conversation's effort, else the global one, possibly none (which switches reasoning off).
  const auto effort = conversations->reasoningEffortOptional(conversationID);
  LLMRequest request;
  request.conversationID = conversationID;
  if (route) {
    request.providerID = route->providerID;
    request.modelID = route->modelID;
    request.model = route->modelName;
  }
  request.messages = std::move(converted);
  request.tools = std::move(tools);
  if (effort) request.reasoningEffort = std::string(provider_conversation::toString(*effort));
  request.reasoningOff = !effort.has_value();

  streaming->beginStreaming(conversationID);
  // Has to come after beginStreaming, since LiveRow remembers the row it finds at construction.
  // Built earlier, it would hold the previous row's ID, or none, and ignore the new row.
  const LiveRow row(streaming, conversationID);
  auto recorder = std::make_shared<LLMStreamTimingRecorder>();

  LLMResponse response;
  try {
    // Streaming is an optional ability of the manager. Without it the reply arrives in one piece,
    // and no chunk reaches the live row or the recorder.
    if (auto* streamer = dynamic_cast<kit_llm::LLMStreamingProviding*>(llmManager.get())) {
      // Lives only as long as this branch, so a callback that runs after the call has ended finds
      // its weak reference expired.
      auto bridge = std::make_shared<StreamingBridge>(row);
      response = co_await streamer->stream(request, makeChunkHandler(recorder, bridge));
    } else {
      response = co_await llmManager->send(request);
    }
    // Inside the try block, so that arguments which fail validation take the same path as a failed
    // request and no assistant message is stored.
    response.validateToolCallArguments();
    // A reply for a turn that is no longer current becomes a cancellation. The handler below then
    // ends the row if it is still its own but inserts no error message, as its isCurrent check
    // fails too.
    if (!isCurrent(conversationID, turnID)) throw platform::async::CancellationError();
  } catch (...) {
    const auto error = std::current_exception();
    row.end();
    if (isCurrent(conversationID, turnID)) {
      messages->insertMessage(
          errorMessage(conversationID, turnID, error, routeProviderID(conversationID), std::nullopt), conversationID);
    }
    std::rethrow_exception(error);
  }

  const bool hasToolCalls = response.toolCalls && !response.toolCalls->empty();
  // Text such as " \n" counts as empty, but only when there are no tool calls: a reply made of
  // calls alone is valid. This lies outside the try block, so it ends the row and inserts the
  // error message itself. There is no await since the last isCurrent check, so the turn is still
  // current.
  if (!hasToolCalls && platform::unicode::trimWhitespaceAndNewlines(response.content).empty()) {
    agentLoopLog().error(platform::log::pub(t()), "⚠️ 模型返回空响应，按失败处理");
    row.end();
    auto emptyResponse = kit_llm::VendorAPIError::emptyResponse();
    // The reasoning goes into the error message, so thinking that led to no answer is not lost.
    messages->insertMessage(errorMessage(conversationID, turnID, std::make_exception_ptr(emptyResponse),
                                         routeProviderID(conversationID), response.reasoningContent),
                            conversationID);
    throw emptyResponse;
  }

  const auto timing = recorder->timing();
  Message assistant{.id = UUID::random(),
                    .conversationID = conversationID,
                    .role = MessageRole::assistant,
                    .content = response.content,
                    .createdAt = Date::now(),
                    .turnID = turnID};
  assistant.providerID = routeProviderID(conversationID);
  // Taken from the reply and not from the route, so the message names the model that the reply
  // reports.
  assistant.modelName = response.model;
  assistant.reasoningContent = response.reasoningContent;
  assistant.thinkingSignature = response.thinkingSignature;
  if (response.toolCalls) {
    std::vector<MessageToolCall> calls;
    calls.reserve(response.toolCalls->size());
    for (const auto& call : *response.toolCalls) {
      MessageToolCall stored{.id = call.id, .name = call.name, .arguments = call.arguments};
      // The description is worked out once and stored with the call. The calls that
      // messageToolCalls builds for execution do not carry it.
      stored.displayDescription = toolManager->displayDescription(kit_agent_tool::ToolCall{
          .id = call.id,
          .name = call.name,
          .arguments = call.arguments,
          .authorizationState = kit_agent_tool::ToolCallAuthorizationState::pendingAuthorization});
      calls.push_back(std::move(stored));
    }
    assistant.toolCalls = std::move(calls);
  }
  assistant.inputTokenCount = response.inputTokenCount;
  assistant.outputTokenCount = response.outputTokenCount;
  assistant.cachedInputTokenCount = response.cachedInputTokenCount;
  assistant.cacheWriteInputTokenCount = response.cacheWriteInputTokenCount;
  assistant.cacheTotalInputTokenCount = response.cacheTotalInputTokenCount;
  assistant.latencyMs = timing.latencyMs;
  assistant.timeToFirstTokenMs = timing.timeToFirstTokenMs;
  assistant.streamingDurationMs = timing.streamingDurationMs;
  // Copied out first, because the message is moved away on the next line.
  const auto assistantID = assistant.id;
  messages->insertMessage(std::move(assistant), conversationID);
  // Ended only after the message is stored, so there is no moment at which the reply is in neither
  // place.
  row.end();

  if (auto hooks = lifecycleHooks_) {
    // The hook gets a copy of the reply, since the original is moved into the return value
    // afterwards. The turn can end during this await, which is why runModelRound checks it again.
    provider_lifecycle_hooks::DidReceiveLLMResponseContext received{response, request.messages, conversationID};
    co_await hooks->runDidReceiveLLMResponse(std::move(received));
  }
  co_return OneLLMResponse{std::move(response), assistantID};
}

// Ends or suspends a turn at most once per ending: a finished turn loses its ID here, so a second
// call for it returns at once, as does a call for a replaced turn.
void DefaultAgentLoopProvider::finishTurn(UUID conversationID, UUID turnID, const AgentLoopOutcome& outcome) {
  const auto current = turnIDs_.find(conversationID);
  if (current == turnIDs_.end() || current->second != turnID) return;
  eventTasks_.erase(conversationID);
  const bool suspended = outcome.kind() == AgentLoopOutcome::Kind::suspended;
  // A suspended turn keeps its ID and its route, so a resume continues the same turn on the same
  // model.
  if (!suspended) {
    turnIDs_.erase(conversationID);
    modelRoutes_.erase(conversationID);
  }
  ++revision_;
  notifyTurnFinished(conversationID, turnID, outcome);

  switch (outcome.kind()) {
    case AgentLoopOutcome::Kind::failed:
      emit(AgentLoopEvent{AgentLoopEvent::Failed{conversationID, turnID, outcome.text()}});
      break;
    case AgentLoopOutcome::Kind::suspended:
      // The event needs the stored suspension, so whoever suspends a turn must fill suspensions_
      // before calling finishTurn.
      if (const auto suspension = suspensions_.find(conversationID); suspension != suspensions_.end()) {
        emit(AgentLoopEvent{AgentLoopEvent::Suspended{conversationID, turnID, suspension->second}});
      }
      break;
    case AgentLoopOutcome::Kind::completed:
      emit(AgentLoopEvent{AgentLoopEvent::Completed{conversationID, turnID}});
      break;
    case AgentLoopOutcome::Kind::cancelled:
      emit(AgentLoopEvent{AgentLoopEvent::Cancelled{conversationID, turnID}});
      break;
  }

  // The list is taken out of the map before the loop, so a waiter that registers again while being
  // resumed cannot change the list being walked. Waiters are resumed for a suspension as well as
  // for a final outcome.
  if (auto waiters = completionWaiters_.extract(conversationID)) {
    for (const auto& waiter : waiters.mapped()) waiter.resume(outcome);
  }
}

void DefaultAgentLoopProvider::clearModelRoundTask(UUID conversationID, UUID turnID) {
  const auto current = turnIDs_.find(conversationID);
  // The ID check keeps a late round from dropping the task entry of a newer turn.
  if (current != turnIDs_.end() && current->second == turnID) eventTasks_.erase(conversationID);
}

// Uses the same order as requestLLM, the stored route and then a fresh one, so messages name the
// provider the request was meant for.
std::optional<std::string> DefaultAgentLoopProvider::routeProviderID(UUID conversationID) const {
  if (const auto route = modelRoutes_.find(conversationID); route != modelRoutes_.end())
    return route->second.providerID;
  if (auto route = resolveModelRoute(conversationID)) return route->providerID;
  return std::nullopt;
}

// A missing list and an empty one both give an empty vector, which runModelRound reads as a final
// answer.
std::vector<MessageToolCall> DefaultAgentLoopProvider::messageToolCalls(const LLMResponse& response) {
  std::vector<MessageToolCall> calls;
  if (!response.toolCalls) return calls;
  for (const auto& call : *response.toolCalls) {
    calls.push_back(MessageToolCall{.id = call.id, .name = call.name, .arguments = call.arguments});
  }
  return calls;
}

}  // namespace kivo::provider_agent_loop
