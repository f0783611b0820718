// One model request of a turn: tools, context, hooks, the stream into the live row and the stored
// assistant message.
#include <algorithm>
#include <iterator>
#include <utility>

#include "KitAgentTool/ToolCallContextArguments.hpp"
#include "KitLLM/Provider/LLMStreamingProviding.hpp"
#include "KitLLM/Records/LLMErrorRenderInfo.hpp"
#include "KitLLM/Records/LLMRequest.hpp"
#include "KitLLM/Records/LLMStopReason.hpp"
#include "KitLLM/Records/LLMStreamTiming.hpp"
#include "KitLLM/Records/LLMToolCall.hpp"
#include "KitLLM/Service/VendorAPIError.hpp"
#include "Platform/Async/MainActorRun.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Foundation/Encoding.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "PluginAgentLoop/AgentLoopLog.hpp"
#include "PluginAgentLoop/AgentLoopManager.hpp"
#include "PluginAgentLoop/ToolSchemaBuilder.hpp"
#include "ProviderAgentLoop/AgentLoopError.hpp"
#include "ProviderAgentLoop/AgentLoopErrorText.hpp"
#include "ProviderAgentLoop/ModelMessageConversion.hpp"
#include "ProviderAgentLoop/SubagentToolPolicy.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderLLMContext/LLMContextProviding.hpp"
#include "ProviderLLMContext/LLMContextTokenEstimator.hpp"
#include "ProviderLLMManager/LLMManaging.hpp"
#include "ProviderLifecycleHooks/LifecycleHooksProviding.hpp"
#include "ProviderMessage/ImageBase64Decoder.hpp"
#include "ProviderMessage/MessageManaging.hpp"
#include "ProviderMessage/MessageTimelineEvent.hpp"
#include "ProviderMessageStreaming/MessageStreamingProviding.hpp"
#include "ProviderToolManager/ToolManagerProviding.hpp"

namespace kivo::plugin_agent_loop {

using platform::async::Task;

using kit_llm::LLMMessage;
using provider_agent_loop::AgentLoopEvent;
using kit_llm::LLMRequest;
using kit_llm::LLMResponse;
using kit_llm::LLMStreamChunk;
using kit_llm::LLMStreamTimingRecorder;
using kit_llm::VendorAPIError;
using platform::foundation::Date;
using provider_llm_context::LLMContextBudget;
using provider_llm_context::LLMContextPreparationRequest;
using provider_llm_context::LLMContextPreparationResult;
using provider_llm_context::LLMContextTokenEstimator;
using provider_message::Message;
using provider_message::MessageRole;
using provider_message_streaming::MessageStreamingProviding;

namespace {

// The tool-call ids the messages of turn `turnID` in `messages` use.
std::unordered_set<std::string> toolCallIDsInTurn(const provider_message::MessageHistory& messages,
                                                  platform::foundation::UUID turnID) {
  std::unordered_set<std::string> ids;
  for (const auto& message : messages) {
    if (message.turnID != turnID) continue;
    if (message.toolCalls) {
      for (const auto& call : *message.toolCalls) ids.insert(call.id);
    }
    if (message.toolCallID && !message.toolCallID->empty()) ids.insert(*message.toolCallID);
  }
  return ids;
}

// The way from a request's chunk callback to the live row and to early tool starts; one per
// streamed request, held strongly by the request only.
class StreamingBridge final {
 public:
  StreamingBridge(std::shared_ptr<MessageStreamingProviding> streaming, std::weak_ptr<AgentLoopManager> owner)
      : streaming(std::move(streaming)), owner(std::move(owner)) {}

  const std::shared_ptr<MessageStreamingProviding> streaming;
  const std::weak_ptr<AgentLoopManager> owner;
  // Main actor. Only the first calls of an answer may start early; a call begun and not delivered
  // when the stream fails was cut off.
  std::size_t toolCallsSeen = 0;
  std::size_t toolCallsBegun = 0;
  std::size_t toolCallsDelivered = 0;
};

bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

std::string effortText(std::optional<provider_conversation::ReasoningEffort> effort) {
  return effort ? std::string(provider_conversation::toString(*effort)) : std::string();
}

// The dialogue of a history: its messages less error, status and timeline rows.
std::vector<Message> modelHistory(std::vector<Message> messages) {
  std::erase_if(messages, [](const Message& message) {
    return message.role == MessageRole::error || message.role == MessageRole::status ||
           provider_message::MessageTimelineEvent::isTimelineEvent(message);
  });
  return messages;
}

// A user message the model never answered (its turn failed or was cancelled before any reply) is
// one turn with the user message after it: their texts joined by a blank line, their images in
// order. The model is never sent two user turns in a row; the history keeps both messages.
std::vector<LLMMessage> joinUnansweredPrompts(std::vector<LLMMessage> messages) {
  const auto isPrompt = [](const LLMMessage& message) {
    return message.role == kit_llm::MessageRole::user && !message.toolCallID;
  };
  std::vector<LLMMessage> joined;
  joined.reserve(messages.size());
  for (auto& message : messages) {
    if (joined.empty() || !isPrompt(message) || !isPrompt(joined.back())) {
      joined.push_back(std::move(message));
      continue;
    }
    auto& earlier = joined.back();
    if (!earlier.content.empty() && !message.content.empty()) earlier.content += "\n\n";
    earlier.content += message.content;
    earlier.images.insert(earlier.images.end(), std::make_move_iterator(message.images.begin()),
                          std::make_move_iterator(message.images.end()));
  }
  return joined;
}

// The text estimate of what a request carries: its messages' contents plus 12 each. Only used to
// tell how much the hooks and the recovery hint added after the history was prepared.
std::int64_t promptEstimate(const std::vector<LLMMessage>& messages) {
  std::int64_t total = 0;
  for (const auto& message : messages) total += LLMContextTokenEstimator::estimateTokens(message.content) + 12;
  return total;
}

}  // namespace

std::map<std::string, std::set<std::string>> AgentLoopManager::omittedArgumentKeys(
    const std::vector<std::shared_ptr<const kit_agent_tool::SuperAgentTool>>& tools) {
  std::map<std::string, std::set<std::string>> keys;
  for (const auto& tool : tools) {
    auto omitted = tool->modelContextOmittedArgumentKeys();
    if (!omitted.empty()) keys.insert_or_assign(tool->name(), std::move(omitted));
  }
  return keys;
}

std::string AgentLoopManager::tooManyToolCallsText(std::size_t calls) {
  const auto bound = std::to_string(maximumToolCallsPerAnswer);
  return "Tool call not run: this answer holds " + std::to_string(calls) + " tool calls and only the first " + bound +
         " run. This call and the " + std::to_string(calls - maximumToolCallsPerAnswer - 1) +
         " after it were not run and are left out of the conversation. Send the calls still needed again, at most " +
         bound + " in one answer.";
}

std::string AgentLoopManager::cutAtOutputLimitText(const std::string& stopReason) {
  return "Tool call not run: the answer reached the model's output limit (stop reason " + stopReason +
         ") before this call's arguments were complete. Write less in one call: split large content into "
         "several smaller calls.";
}

std::string AgentLoopManager::oversizedArgumentsText(std::size_t bytes) {
  return "Tool call not run: its arguments are " + std::to_string(bytes) +
         " bytes and were not kept; one call may carry at most " +
         std::to_string(kit_llm::LLMToolCall::maximumArgumentBytes) + " bytes, and the calls of one answer " +
         std::to_string(kit_llm::LLMToolCall::maximumAnswerArgumentBytes) +
         " in all. Split the work into smaller calls (write a large file in parts).";
}

bool AgentLoopManager::isContextOverflowError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const VendorAPIError& vendor) {
    if (vendor.kind() != VendorAPIError::Kind::httpStatus) return false;
    const auto summary = platform::unicode::lowercasedASCII(vendor.summary());
    for (const char* phrase : {"context", "token limit", "maximum token", "too many tokens", "prompt is too long"}) {
      if (summary.find(phrase) != std::string::npos) return true;
    }
    return false;
  } catch (...) {
    return false;
  }
}

bool AgentLoopManager::isRecoverableError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const kit_llm::LLMToolCallValidationError&) {
    return true;
  } catch (...) {
    return false;
  }
}

Task<LLMRequestResult> AgentLoopManager::requestLLM(UUID conversationID, UUID turnID, bool allowContextRetry) {
  auto self = shared_from_this();
  const auto& conversations = services_.conversations;
  const auto& toolManager = services_.toolManager;
  const auto& streaming = services_.streaming;

  // Tools.
  const auto registered = toolManager->tools();
  std::vector<std::shared_ptr<const kit_agent_tool::SuperAgentTool>> tools;
  if (conversations->automationLevel(conversationID) != provider_conversation::AutomationLevel::chat) {
    tools = registered;
  }
  const auto omittedKeys = omittedArgumentKeys(registered);
  const auto summary = co_await conversations->fetchConversation(conversationID);
  if (summary && summary->parentConversationID) tools = provider_agent_loop::SubagentToolPolicy::allowedTools(tools);
  const auto language = conversations->language(conversationID) == provider_conversation::ConversationLanguage::english
                            ? kit_agent_tool::LanguagePreference::english
                            : kit_agent_tool::LanguagePreference::chinese;
  const auto effort = conversations->reasoningEffortOptional(conversationID);

  // The route of the turn.
  auto& stored = runtimeFor(conversationID);
  if (!stored.modelRoute) stored.modelRoute = resolveModelRoute(conversationID);
  const auto route = stored.modelRoute;
  if (route && !route->modelInfo.supportsTools) tools.clear();
  // The provider readies its key and HTTP stack while the history is read and prepared (the first
  // request of a process, and the summary call its preparation may wait for, would wait for them).
  if (route) {
    if (auto provider = services_.llmManager->provider(route->providerID)) {
      platform::async::spawn(
          [provider = std::move(provider)]() -> Task<void> { co_await provider->prepareForRequest(); });
    }
  }

  // The schemas and their estimate, both on a worker: the estimate serialises every tool's parameters.
  auto buildSchemas = [tools, language] {
    auto built = ToolSchemaBuilder::schemas(tools, language);
    const auto tokens = ToolSchemaBuilder::estimatedTokens(built);
    return std::pair(std::move(built), tokens);
  };
  auto built =
      co_await platform::async::runBlocking(std::move(buildSchemas), platform::async::WorkPriority::userInitiated);
  auto schemas = std::move(built.first);
  const auto toolSchemaTokens = built.second;

  // Context.
  const LLMContextBudget budget(route ? route->modelInfo.contextWindowSize : std::nullopt, toolSchemaTokens, 0.6);
  const LLMContextPreparationRequest preparationRequest(
      conversationID, route ? std::optional(route->modelID) : std::nullopt,
      route ? std::optional(route->providerID) : std::nullopt, route ? std::optional(route->modelName) : std::nullopt,
      budget, provider_llm_context::LLMContextPreparationMode::beforeSend);
  const auto contextProvider = this->contextProvider();
  std::optional<LLMContextPreparationResult> preparedResult;
  if (contextProvider) {
    preparedResult = co_await contextProvider->prepareContextForSend(preparationRequest);
  } else {
    auto history = co_await services_.messages->messagesForLLM(conversationID);
    preparedResult =
        provider_llm_context::LLMContextProviding::passthroughResult(std::move(history), preparationRequest);
  }
  LLMContextPreparationResult& prepared = *preparedResult;
  if (const auto& shortened = prepared.shortenedPrompt) {
    auto& told = runtimeFor(conversationID).shortenedPromptTold;
    if (told != shortened->messageID) {
      told = shortened->messageID;
      emit(AgentLoopEvent{
          AgentLoopEvent::PromptShortened{conversationID, turnID, shortened->sentBytes, shortened->totalBytes}});
    }
  }
  // Rows that are not part of the dialogue (errors, status and timeline rows such as the retry
  // notes) never reach the model, whichever provider prepared the history.
  prepared.messages = modelHistory(std::move(prepared.messages));

  // Conversion.
  const bool includeImages = !route || route->modelInfo.supportsVision;
  // The history moves into the conversion, which also gives its estimate for the hooks below.
  auto convert = [history = std::move(prepared.messages), includeImages, omittedKeys]() mutable {
    auto messages =
        provider_agent_loop::makeLLMMessages(history, includeImages, provider_message::ImageBase64Decoder::shared());
    for (std::size_t index = 0; index < messages.size(); ++index) {
      const auto& source = history[index];
      auto& message = messages[index];
      message.isError = source.isError;
      if (source.redactedThinkingData) {
        std::vector<kit_llm::LLMRedactedThinkingBlock> blocks;
        for (const auto& data : *source.redactedThinkingData) blocks.push_back({data});
        message.redactedThinking = std::move(blocks);
      }
      if (!message.toolCalls || omittedKeys.empty()) continue;
      for (auto& call : *message.toolCalls) {
        if (const auto keys = omittedKeys.find(call.name); keys != omittedKeys.end()) {
          call.arguments =
              kit_agent_tool::ToolCallContextArguments::modelContextArguments(call.arguments, keys->second);
        }
      }
    }
    const auto estimate = LLMContextTokenEstimator::estimateTokens(history);
    // Freed here rather than with the job on the main actor.
    std::vector<Message>().swap(history);
    return std::pair(joinUnansweredPrompts(std::move(messages)), estimate);
  };
  auto conversion =
      co_await platform::async::runBlocking(std::move(convert), platform::async::WorkPriority::userInitiated);
  auto converted = std::move(conversion.first);
  const auto historyEstimate = conversion.second;
  const auto knownIDs = usedToolCallIDs(converted);
  const auto preparedEstimate = promptEstimate(converted);

  // Hooks before the call.
  if (auto hooks = lifecycleHooks_) {
    const auto window =
        std::max<std::int64_t>(budget.contextWindowTokens.value_or(budget.fallbackContextWindowTokens), 4096);
    const auto room = std::max<std::int64_t>(
        window - budget.reservedOutputTokens - budget.toolSchemaTokens - budget.safetyMarginTokens, 1024);
    const auto injected = std::max<std::int64_t>(room - historyEstimate, 0);
    provider_lifecycle_hooks::WillSendToLLMContext context{std::move(converted), conversationID, injected};
    auto result = co_await hooks->runWillSendToLLM(std::move(context));
    converted = std::move(result.messages);
  }

  if (!isTurnCurrent(conversationID, turnID)) co_return LLMRequestResult{};
  if (const auto found = runtimes_.find(conversationID); found != runtimes_.end() && found->second.llmRecoveryHint) {
    converted = insertRecoveryHint(*found->second.llmRecoveryHint, std::move(converted));
  }
  // Rule and skill messages of the hooks and the recovery hint are part of what the provider
  // counts but not of the prepared history: the calibration must not learn them as its error.
  const auto addedAfterPreparation = std::max<std::int64_t>(promptEstimate(converted) - preparedEstimate, 0);

  LLMRequest request;
  request.conversationID = conversationID;
  if (route) {
    request.providerID = route->providerID;
    request.modelID = route->modelID;
    request.model = route->modelName;
  }
  request.messages = std::move(converted);
  if (!schemas.empty()) request.tools = std::move(schemas);
  if (effort) request.reasoningEffort = effortText(effort);
  request.reasoningOff = !effort.has_value();

  streaming->beginStreaming(conversationID);
  auto* streamer = dynamic_cast<kit_llm::LLMStreamingProviding*>(services_.llmManager.get());
  if (!streamer) {
    streaming->endStreaming(conversationID);
    LLMRequestResult failure{.kind = LLMRequestResult::Kind::failure};
    failure.error = std::make_exception_ptr(provider_agent_loop::AgentLoopError::unsupportedStreaming());
    co_return failure;
  }

  auto recorder = std::make_shared<LLMStreamTimingRecorder>();
  auto bridge = std::make_shared<StreamingBridge>(streaming, weak_from_this());
  kit_llm::LLMStreamingProviding::ChunkHandler onChunk = [recorder, weakBridge = std::weak_ptr<StreamingBridge>(bridge),
                                                          conversationID, turnID](LLMStreamChunk&& chunk) -> Task<void> {
    const bool hasCalls = chunk.toolCalls && !chunk.toolCalls->empty();
    if (hasText(chunk.content) || hasText(chunk.reasoningContent) || hasCalls) recorder->markOutput();
    if (weakBridge.expired()) co_return;
    const bool phaseOnly = hasText(chunk.eventTitle) && !chunk.isDone && !hasText(chunk.content) &&
                           !hasText(chunk.reasoningContent) && !hasCalls;
    auto apply = [weakBridge, chunk = std::move(chunk), phaseOnly, conversationID, turnID] {
      const auto strong = weakBridge.lock();
      if (!strong) return;
      strong->toolCallsBegun += chunk.toolCallsBegun;
      if (phaseOnly) strong->streaming->setPhase(chunk.eventTitle, conversationID);
      if (hasText(chunk.reasoningContent)) strong->streaming->appendReasoning(*chunk.reasoningContent, conversationID);
      if (hasText(chunk.content)) strong->streaming->appendContent(*chunk.content, conversationID);
      if (chunk.toolCalls && !chunk.toolCalls->empty()) {
        strong->toolCallsDelivered += chunk.toolCalls->size();
        if (auto owner = strong->owner.lock()) {
          for (const auto& call : *chunk.toolCalls) {
            if (call.arguments.size() > kit_llm::LLMToolCall::maximumArgumentBytes) continue;
            if (strong->toolCallsSeen++ >= maximumToolCallsPerAnswer) break;
            owner->startSpeculativeToolCall(call, conversationID, turnID);
          }
        }
      }
    };
    co_await platform::async::runOnMainActor(std::move(apply));
  };

  LLMResponse response;
  std::exception_ptr error;
  // The request's messages are kept for the hooks after the answer only when the registry has any
  // (a hook registered while the request is out sees the answers of the requests after it); without
  // them the request moves into the call.
  std::optional<std::vector<kit_llm::LLMMessage>> sentMessages;
  if (lifecycleHooks_ && lifecycleHooks_->hasDidReceiveLLMResponseHooks()) sentMessages = request.messages;
  // The calls an answer that ran into the model's output limit left unfinished.
  std::unordered_set<std::string> cutAtOutputLimit;
  try {
    // The ids the turn's stored messages use, from the history as it stands now, are looked at on
    // the pool while the request is sent: only the answer's calls are checked against them.
    auto stored = co_await services_.messages->sharedMessagesSnapshot(conversationID);
    auto finding = platform::async::spawn(
        [find = [stored = std::move(stored), turnID] { return toolCallIDsInTurn(*stored, turnID); }]()
            -> Task<std::unordered_set<std::string>> {
          co_return co_await platform::async::runBlocking(find, platform::async::WorkPriority::userInitiated);
        });
    auto streamed = co_await streamer->stream(std::move(request), std::move(onChunk));
    auto used = knownIDs;
    const auto inTurn = co_await finding.value();
    used.insert(inTurn.begin(), inTurn.end());
    response = normalizeToolCallIDs(std::move(streamed), used);
    // A provider that does not bound the arguments it collects: a call over the bound keeps none.
    if (response.toolCalls) {
      for (auto& call : *response.toolCalls) {
        if (call.arguments.size() > kit_llm::LLMToolCall::maximumArgumentBytes) {
          call.arguments = kit_llm::LLMToolCall::omittedArguments(call.arguments.size());
        }
      }
    }
    if (!isTurnCurrent(conversationID, turnID)) {
      streaming->endStreaming(conversationID);
      co_return LLMRequestResult{};
    }
    // Asked again, such an answer would stop at the same limit: it is kept as it came, its
    // unfinished calls answered as not run, and the turn ends with it.
    if (response.toolCalls && kit_llm::LLMStopReason::isOutputLimit(response.stopReason)) {
      for (auto& call : *response.toolCalls) {
        try {
          call.validateArguments();
        } catch (const kit_llm::LLMToolCallValidationError&) {
          cutAtOutputLimit.insert(call.id);
          call.arguments = "{}";
        }
      }
    }
    response.validateToolCallArguments();
  } catch (...) {
    error = std::current_exception();
  }
  const bool cutToolCall = bridge->toolCallsBegun > bridge->toolCallsDelivered;
  bridge.reset();

  if (error) {
    streaming->endStreaming(conversationID);
    if (isContextOverflowError(error)) {
      if (contextProvider) contextProvider->noteContextLimitExceeded(preparationRequest);
      if (allowContextRetry) co_return co_await requestLLM(conversationID, turnID, false);
      LLMRequestResult failure{.kind = LLMRequestResult::Kind::failure};
      failure.error = error;
      co_return failure;
    }
    LLMRequestResult failure{.kind = LLMRequestResult::Kind::failure};
    failure.error = error;
    failure.recoverable = isRecoverableError(error);
    failure.cutToolCall = cutToolCall;
    co_return failure;
  }

  const bool hasToolCalls = response.toolCalls && !response.toolCalls->empty();
  const bool hasImages = response.images && !response.images->empty();
  if (!hasToolCalls && !hasImages && platform::unicode::trimWhitespaceAndNewlines(response.content).empty()) {
    agent_loop_log::manager().error(platform::log::pub(t()), "⚠️ 模型返回空响应，按失败处理 model=",
                                    platform::log::pub(response.model.value_or("unknown")));
    streaming->endStreaming(conversationID);
    LLMRequestResult failure{.kind = LLMRequestResult::Kind::failure};
    failure.error = std::make_exception_ptr(VendorAPIError::emptyResponse());
    failure.reasoningContent = response.reasoningContent;
    co_return failure;
  }

  const auto timing = recorder->timing();
  if (contextProvider) {
    if (auto reported =
            response.cacheTotalInputTokenCount ? response.cacheTotalInputTokenCount : response.inputTokenCount) {
      contextProvider->recordActualInputTokens(std::max<std::int64_t>(*reported - addedAfterPreparation, 0),
                                               preparationRequest, prepared.estimatedInputTokens);
    }
  }

  Message assistant{.id = UUID::random(),
                    .conversationID = conversationID,
                    .role = MessageRole::assistant,
                    .content = response.content,
                    .createdAt = Date::now(),
                    .turnID = turnID};
  if (route) assistant.providerID = route->providerID;
  assistant.modelName = response.model;
  assistant.reasoningContent = response.reasoningContent;
  assistant.thinkingSignature = response.thinkingSignature;
  if (response.redactedThinking) {
    std::vector<std::string> data;
    for (const auto& block : *response.redactedThinking) data.push_back(block.data);
    assistant.redactedThinkingData = std::move(data);
  }
  // Calls that do not run are answered in the stored message at once, each with its error. Of an
  // answer with more calls than run, the first call past the bound stands for the rest, which are
  // left out of the conversation (its error says how many).
  std::vector<std::pair<std::string, MessageToolResult>> refused;
  if (response.toolCalls) {
    const std::size_t answered = response.toolCalls->size();
    if (answered > maximumToolCallsPerAnswer + 1) response.toolCalls->resize(maximumToolCallsPerAnswer + 1);
    std::vector<MessageToolCall> calls;
    calls.reserve(response.toolCalls->size());
    for (const auto& call : *response.toolCalls) {
      MessageToolCall stored{.id = call.id, .name = call.name, .arguments = call.arguments};
      std::optional<std::string> refusal;
      if (cutAtOutputLimit.contains(call.id)) {
        refusal = cutAtOutputLimitText(*response.stopReason);
      } else if (calls.size() == maximumToolCallsPerAnswer) {
        refusal = tooManyToolCallsText(answered);
      } else if (const auto omitted = kit_llm::LLMToolCall::omittedArgumentBytes(call.arguments)) {
        refusal = oversizedArgumentsText(*omitted);
      }
      if (refusal) {
        stored.result = MessageToolResult{.content = std::move(*refusal), .isError = true};
        stored.authorizationState = "userRejected";
        refused.emplace_back(call.id, *stored.result);
        calls.push_back(std::move(stored));
        continue;
      }
      const kit_agent_tool::ToolCall asked{
          .id = call.id,
          .name = call.name,
          .arguments = call.arguments,
          .authorizationState = kit_agent_tool::ToolCallAuthorizationState::pendingAuthorization};
      stored.displayDescription = toolManager->displayDescription(asked);
      switch (toolManager->authorizationDecision(asked, conversationID).kind()) {
        case provider_tool_manager::ToolAuthorizationDecision::Kind::autoApproved:
          stored.authorizationState = "autoApproved";
          break;
        case provider_tool_manager::ToolAuthorizationDecision::Kind::requiresUserApproval:
          stored.authorizationState = "pendingAuthorization";
          break;
        case provider_tool_manager::ToolAuthorizationDecision::Kind::blocked:
          stored.authorizationState = "userRejected";
          break;
      }
      calls.push_back(std::move(stored));
    }
    assistant.toolCalls = std::move(calls);
  }
  assistant.inputTokenCount = response.inputTokenCount;
  assistant.outputTokenCount = response.outputTokenCount;
  assistant.cachedInputTokenCount = response.cachedInputTokenCount;
  assistant.cacheWriteInputTokenCount = response.cacheWriteInputTokenCount;
  assistant.cacheTotalInputTokenCount = response.cacheTotalInputTokenCount;
  assistant.responseID = response.responseID;
  assistant.rawResponseJSON = response.rawResponseJSON;
  // The raw events' one text is made here, from the pieces the stream wrote.
  if (response.rawStreamEventsJSON) assistant.rawStreamEventsJSON = response.rawStreamEventsJSON->text();
  assistant.stopReason = response.stopReason;
  assistant.latencyMs = timing.latencyMs;
  assistant.timeToFirstTokenMs = timing.timeToFirstTokenMs;
  assistant.streamingDurationMs = timing.streamingDurationMs;
  if (response.images) {
    for (const auto& image : *response.images) {
      assistant.imageAttachments.push_back({platform::foundation::base64Encode(image.data), image.mimeType});
    }
  }

  if (!isTurnCurrent(conversationID, turnID)) {
    streaming->endStreaming(conversationID);
    co_return LLMRequestResult{};
  }
  const auto assistantID = assistant.id;
  services_.messages->insertMessage(std::move(assistant), conversationID);
  streaming->endStreaming(conversationID);
  std::unordered_set<std::string> answered;
  for (const auto& [callID, result] : refused) {
    appendToolMessage(conversationID, turnID, callID, result);
    answered.insert(callID);
  }
  if (auto hooks = lifecycleHooks_; hooks && sentMessages) {
    provider_lifecycle_hooks::DidReceiveLLMResponseContext context{response, std::move(*sentMessages), conversationID};
    co_await hooks->runDidReceiveLLMResponse(std::move(context));
  }
  LLMRequestResult success{.kind = LLMRequestResult::Kind::success};
  success.response = std::move(response);
  if (!cutAtOutputLimit.empty()) {
    // The turn goes on only with the calls that arrived whole; without any it ends here.
    auto& calls = *success.response.toolCalls;
    std::erase_if(calls, [&](const kit_llm::LLMToolCall& call) { return cutAtOutputLimit.contains(call.id); });
    if (calls.empty()) success.response.toolCalls.reset();
  }
  success.assistantMessageID = assistantID;
  success.answeredToolCallIDs = std::move(answered);
  co_return success;
}

void AgentLoopManager::appendErrorMessage(UUID conversationID, UUID turnID, const std::exception_ptr& error,
                                          std::optional<std::string> reasoningContent) {
  services_.messages->insertMessage(
      provider_agent_loop::AgentLoopErrorText::errorMessage(
          conversationID, turnID, error, currentProviderID(conversationID), std::move(reasoningContent)),
      conversationID);
}

}  // namespace kivo::plugin_agent_loop
