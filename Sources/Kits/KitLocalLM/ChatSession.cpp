/*
 * Runs a conversation with one model, one reply at a time, on the worker pool. A call to stream
 * claims the session and copies the history under the mutex, then posts a task that runs
 * State::generate. That renders the messages to tokens, cuts the cache back to the prefix it can
 * reuse, feeds the rest to the model in chunks and samples the reply into the channel. Callers
 * share the history, the generating flag and the published token count through the mutex; the
 * cache and sampler belong to the running task, and the flag alone keeps two tasks apart.
 */
#include "KitLocalLM/ChatSession.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "KitLocalLM/DecoderModel.hpp"
#include "KitLocalLM/ImagePreprocessing.hpp"
#include "KitLocalLM/RuntimeFailure.hpp"
#include "KitLocalLM/Sampler.hpp"
#include "KitLocalLM/StreamingDetokenizer.hpp"
#include "KitLocalLM/ToolCallParser.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Foundation/Digest.hpp"

namespace kivo::kit_local_lm {

namespace {

using Clock = std::chrono::steady_clock;

// The largest chunk of prompt tokens aimed for in one forward call when the parameters name no
// step.
constexpr int kDefaultPrefillStep = 512;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Mistral's templates take only call ids of nine letters and digits: other ids are mapped onto
// such a name, the same one for the same id.
std::string mistralCallID(const std::string& id) {
  constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const bool fits = id.size() == 9 && std::all_of(id.begin(), id.end(), [](char c) {
                      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                    });
  // An id that already fits passes unchanged, so ids the model wrote itself stay as they are.
  if (fits) return id;
  std::uint64_t hash = platform::foundation::fnv1a64(id);
  std::string mapped;
  for (int i = 0; i < 9; ++i) {
    mapped += kAlphabet[hash % 62];
    hash /= 62;
    // A small hash runs out of digits before nine letters are made; without a new seed the rest
    // would all be 'a'. A hash of 61 gives '9', falls to 0 and goes on from the constant mixed
    // with i = 0.
    if (hash == 0) hash = 0x9e3779b97f4a7c15ull ^ static_cast<std::uint64_t>(i);
  }
  return mapped;
}

// Turns one message into the object the chat template reads. It throws for input the model cannot
// take, which happens while the prompt is still being built, before the cache is cut or filled.
JSONObject templateMessage(const ChatMessage& message, const ModelConfiguration& configuration) {
  if (!message.videos.empty() || !message.audio.empty()) {
    throw RuntimeFailure("model type " + configuration.modelType + " does not take video or audio input");
  }
  if (!message.images.empty() && !configuration.acceptsImages) {
    throw RuntimeFailure("model type " + configuration.modelType + " does not take images");
  }
  const bool mistral = configuration.toolCallFormat == ToolCallFormat::mistral;
  JSONObject object{{"role", std::string(toString(message.role))}, {"content", message.text}};
  if (!message.images.empty()) {
    // A vision-language template reads a list of parts: the images, then the text.
    JSONValue::Array parts;
    // The part carries no path or pixels, it just marks the place; generate collects the paths
    // separately in the same message order, so both orders must stay alike.
    for (std::size_t i = 0; i < message.images.size(); ++i) parts.emplace_back(JSONObject{{"type", "image"}});
    parts.emplace_back(JSONObject{{"type", "text"}, {"text", message.text}});
    object.set("content", std::move(parts));
  }
  if (message.role == ChatRole::assistant && !message.toolCalls.empty()) {
    JSONValue::Array calls;
    for (const ToolCall& call : message.toolCalls) {
      JSONObject entry;
      // Call ids here and result ids below go through the same mapping, so a tool's result still
      // names the call it answers.
      if (call.id) entry.set("id", mistral ? mistralCallID(*call.id) : *call.id);
      entry.set("type", "function");
      entry.set("function", JSONObject{{"name", call.name}, {"arguments", call.arguments}});
      calls.emplace_back(std::move(entry));
    }
    object.set("tool_calls", std::move(calls));
  }
  if (message.role == ChatRole::tool && message.toolResult) {
    if (message.toolResult->callID) {
      object.set("tool_call_id", mistral ? mistralCallID(*message.toolResult->callID) : *message.toolResult->callID);
    }
    if (message.toolResult->toolName) object.set("name", *message.toolResult->toolName);
  }
  return object;
}

// Length of the shared start of two token lists, 0 when either is empty: {5, 7, 9} and {5, 7, 8,
// 2} give 2.
std::size_t commonPrefix(const std::vector<TokenID>& a, const std::vector<TokenID>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

}  // namespace

struct ChatSession::State {
  std::shared_ptr<ModelContainer> container;
  ChatSessionOptions options;

  mutable std::mutex mutex;
  std::vector<ChatMessage> history;
  bool generating = false;
  // A copy of cachedTokens.size() published under the mutex when a generation ends, because the
  // list itself changes without the lock while one runs.
  std::int64_t cachedTokenCount = 0;

  // Touched only by the one running generation.
  KVCache cache;
  // The tokens behind the cache's rows, in order. They are appended after forward returns and cut
  // together with the cache; a list out of step would make the next call reuse rows of other
  // tokens.
  std::vector<TokenID> cachedTokens;
  ForwardScratch scratch;
  std::optional<Sampler> sampler;

  // Generates one reply; the reply's message when it ended with "stop" or "length".
  std::optional<ChatMessage> generate(const std::vector<ChatMessage>& earlier, const std::vector<ChatMessage>& added,
                                      const platform::async::Channel<GenerationEvent>& channel,
                                      const CancelToken& cancel);
};

std::optional<ChatMessage> ChatSession::State::generate(const std::vector<ChatMessage>& earlier,
                                                        const std::vector<ChatMessage>& added,
                                                        const platform::async::Channel<GenerationEvent>& channel,
                                                        const CancelToken& cancel) {
  const auto& model = container->model();
  const auto& configuration = container->configuration();
  const auto& tokenizer = *container->tokenizer();
  const GenerateParameters& parameters = options.parameters;
  if (parameters.maxKVSize || parameters.kvBits) {
    throw RuntimeFailure("a bounded or quantized key-value cache is not supported by this runtime");
  }

  std::vector<JSONObject> messages;
  // The instructions are put in front on each call and never stored, so history() does not return
  // them.
  if (options.instructions) messages.push_back(JSONObject{{"role", "system"}, {"content", *options.instructions}});
  for (const auto& message : earlier) messages.push_back(templateMessage(message, configuration));
  for (const auto& message : added) messages.push_back(templateMessage(message, configuration));
  auto tools = options.toolSpecs;
  if (tools && configuration.toolCallFormat == ToolCallFormat::phi4) {
    // Phi's template reads the tools as JSON text in the system message's "tools" key.
    JSONValue::Array functions;
    for (const auto& spec : *tools) {
      const JSONValue* function = spec.find("function");
      // A spec without a "function" key is handed over whole.
      functions.push_back(function ? *function : JSONValue(spec));
    }
    const auto text = JSONValue(std::move(functions)).compactText().value_or("[]");
    // The tools need a system message to sit in, so an empty one is inserted when the conversation
    // does not start with one.
    if (messages.empty() || *messages.front().find("role") != JSONValue("system")) {
      messages.insert(messages.begin(), JSONObject{{"role", "system"}, {"content", ""}});
    }
    messages.front().set("tools", text);
  }

  std::vector<TokenID> prompt = tokenizer.applyChatTemplate(messages, tools, options.additionalContext);
  // The conversation's images, whose tokens the template placed: the prompt runs again from the
  // start with them (a cached prefix's image tokens might stand for other pixels).
  std::vector<std::filesystem::path> images;
  for (const auto* list : {&earlier, &added})
    for (const auto& message : *list) images.insert(images.end(), message.images.begin(), message.images.end());
  std::optional<PromptImages> promptImages;
  if (!images.empty()) {
    promptImages = expandPromptImages(model, prompt, images, configuration.directory, options.processing);
    // The empty list makes the reset below run and the shared prefix 0, so image features are
    // counted from the prompt's first token.
    cachedTokens.clear();
  }
  const auto contextLength = configuration.contextLength;
  if (prompt.empty()) throw RuntimeFailure("the chat template gave an empty prompt");
  // A prompt as long as the context is refused too, since no room is left for a reply. With a
  // context of 4096, a prompt of 4095 tokens passes and gets a reply of one token.
  if (static_cast<std::int64_t>(prompt.size()) >= contextLength) {
    throw RuntimeFailure("the prompt of " + std::to_string(prompt.size()) +
                         " tokens does not fit the model's context of " + std::to_string(contextLength) + " tokens");
  }

  if (cachedTokens.empty()) cache.reset(model.cacheRowSizes(), model.cacheKeysOnly());
  // At least the prompt's last token runs again: its logits give the first token of the reply.
  // A model with linear layers may keep less of the cache than the prompts share.
  cache.truncate(static_cast<std::int64_t>(std::min(commonPrefix(cachedTokens, prompt), prompt.size() - 1)));
  // The length is read back rather than assumed, because truncate may keep less than asked. A
  // prompt of 120 tokens sharing 100 with the cache runs 20 again; the same 120 sent once more run
  // just the last one.
  const auto reused = static_cast<std::size_t>(cache.length());
  cachedTokens.resize(reused);

  if (!sampler) sampler.emplace(parameters);
  sampler->clearHistory();
  // The sampler sees the whole prompt, the reused prefix included, so its history does not depend
  // on how much the cache saved.
  for (const TokenID token : prompt) sampler->observe(token);

  GenerationInfo info;
  info.cachedPromptTokenCount = static_cast<std::int64_t>(reused);
  bool cancelled = false;
  const auto isCancelled = [&] { return cancelled || cancel.isCancelled() || channel.isFinished(); };

  const auto promptStart = Clock::now();
  {
    const auto remaining = static_cast<std::int64_t>(prompt.size() - reused);
    // At least 1, so that a step of zero or less cannot divide by zero. The remaining count is at
    // least 1 as well, as the prompt's last token is never reused.
    const std::int64_t step = std::max(1, parameters.prefillStepSize.value_or(kDefaultPrefillStep));
    const std::int64_t chunks = (remaining + step - 1) / step;
    // Spreads the tokens evenly instead of leaving a short last chunk: 1025 tokens at a step of
    // 512 make 3 chunks of 342, 342 and 341.
    const std::int64_t chunk = (remaining + chunks - 1) / chunks;
    const bool recurrent = model.hasRecurrentLayers();
    std::int64_t done = 0;
    std::size_t featuresDone = 0;
    while (done < remaining) {
      if (isCancelled()) {
        cancelled = true;
        break;
      }
      // A model with linear layers keeps its recurrent states before the prompt's last token: a
      // follow-up prompt starts with this one and a retry of it reuses all but that token.
      std::int64_t count = std::min(chunk, remaining - done);
      if (recurrent && done < remaining - 1) count = std::min(count, remaining - 1 - done);
      // chunkEnd works on positions in the whole prompt and may move the end forward to keep an
      // image's run of tokens together, so the count is derived again and can exceed the chunk.
      count = static_cast<std::int64_t>(
                  model.chunkEnd(prompt, reused + static_cast<std::size_t>(done + count))) -
              static_cast<std::int64_t>(reused) - done;
      // Must come before forward takes the last token in: recurrent states cannot be wound back
      // afterwards.
      if (done == remaining - 1) cache.checkpoint();
      const auto tokens =
          std::span(prompt).subspan(reused + static_cast<std::size_t>(done), static_cast<std::size_t>(count));
      if (promptImages) {
        // This chunk's image features and positions.
        const auto imageTokens = static_cast<std::size_t>(
            std::count(tokens.begin(), tokens.end(), static_cast<TokenID>(model.imageTokenId)));
        const auto chunkImages = promptImages->chunk(reused + static_cast<std::size_t>(done), tokens.size(),
                                                     featuresDone, imageTokens, model.hiddenSize);
        model.forward(tokens, cache, scratch, false, &chunkImages);
        // Tells the next chunk where its features start among those of all images.
        featuresDone += imageTokens;
      } else {
        model.forward(tokens, cache, scratch);
      }
      cachedTokens.insert(cachedTokens.end(), tokens.begin(), tokens.end());
      done += count;
      if (parameters.prefillProgress) parameters.prefillProgress(done, remaining);
    }
    info.promptTokenCount = done;
    // Text after the images counts on from their last position.
    if (promptImages) cache.positionOffset = promptImages->positions.offset;
  }
  info.promptTime = secondsSince(promptStart);

  ToolCallParser parser(configuration.toolCallFormat, options.toolSpecs, parameters.toolCallRecovery,
                        parameters.toolArgumentValidation);
  StreamingDetokenizer detokenizer(tokenizer);
  std::vector<GenerationEvent> events;
  ChatMessage reply = ChatMessage::assistant("");
  // Adds the waiting events to the reply and passes them on. The text and calls are copied first,
  // since yield takes the event away; a refused yield means the reader has gone and counts as
  // cancellation.
  const auto send = [&] {
    for (auto& event : events) {
      if (const auto* text = std::get_if<TextPiece>(&event)) reply.text += text->text;
      if (const auto* call = std::get_if<ToolCall>(&event)) reply.toolCalls.push_back(*call);
      if (!channel.yield(std::move(event))) cancelled = true;
    }
    events.clear();
  };

  const auto& eos = configuration.eosTokenIds;
  StopReason stop = StopReason::stop;
  const auto generateStart = Clock::now();
  if (cancelled) {
    stop = StopReason::cancelled;
  } else {
    // Taken after the prompt has run, when the buffer has its size. Later steps write one row of
    // the same size, so the buffer does not move and the span shows each new step's logits.
    const std::span<float> logits(scratch.logits.data(), static_cast<std::size_t>(model.vocabularySize));
    for (;;) {
      if (isCancelled()) {
        stop = StopReason::cancelled;
        break;
      }
      const TokenID token = sampler->sample(logits);
      ++info.generationTokenCount;
      // The search needs eosTokenIds sorted. The end token is counted, but it is neither sent nor
      // put into the cache.
      if (std::binary_search(eos.begin(), eos.end(), token)) {
        stop = StopReason::stop;
        break;
      }
      sampler->observe(token);
      parser.feed(detokenizer.add(token), events);
      send();
      if (parameters.maxTokens && info.generationTokenCount >= *parameters.maxTokens) {
        stop = StopReason::length;
        break;
      }
      // Prompt and reply together fill the context at most.
      if (cache.length() + 1 >= contextLength) {
        // The + 1 in the test is the token just sent, which has not been through the model yet.
        stop = StopReason::length;
        break;
      }
      const TokenID next[] = {token};
      model.forward(next, cache, scratch);
      // A token that ends the reply by length never gets here, so the next call runs it as part of
      // its prompt.
      cachedTokens.push_back(token);
    }
  }
  info.generateTime = info.generationTokenCount > 0 ? secondsSince(generateStart) : 0;
  // The detokenizer's held-back text has to reach the parser before the parser is told that the
  // input is over.
  parser.feed(detokenizer.finish(), events);
  parser.finish(events);
  send();
  // The reader may have left during the last send, after a stop reason was already chosen.
  if (cancelled) stop = StopReason::cancelled;
  info.stopReason = stop;
  channel.yield(info);
  if (stop == StopReason::cancelled) return std::nullopt;
  return reply;
}

ChatSession::ChatSession(std::shared_ptr<ModelContainer> container, ChatSessionOptions options)
    : state_(std::make_shared<State>()) {
  if (!container) throw RuntimeFailure("a chat session needs a model container");
  state_->container = std::move(container);
  state_->options = std::move(options);
}

ChatSession::~ChatSession() = default;

platform::async::Channel<GenerationEvent> ChatSession::stream(std::vector<ChatMessage> messages, CancelToken cancel) {
  platform::async::Channel<GenerationEvent> channel;
  std::vector<ChatMessage> earlier;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->generating) {
      channel.finish(std::make_exception_ptr(RuntimeFailure("the chat session is already generating a reply")));
      return channel;
    }
    // Set under the same lock as the check and the history copy, so two callers cannot both start.
    state_->generating = true;
    earlier = state_->history;
  }
  // The generation is outside work of the caller's executor, which a test's manual executor waits for.
  auto executor = platform::async::currentExecutor();
  // Announced before the task is posted; otherwise the task could end the work before it had
  // begun.
  executor->beginExternalWork();
  // The task holds the state rather than the session object, and the messages by value, so neither
  // the session nor the caller's arguments need to outlive this call.
  platform::async::WorkerPool::shared().post(
      [state = state_, channel, messages = std::move(messages), earlier = std::move(earlier), cancel, executor]() {
        std::exception_ptr failure;
        std::optional<ChatMessage> reply;
        try {
          reply = state->generate(earlier, messages, channel, cancel);
        } catch (...) {
          failure = std::current_exception();
        }
        {
          std::lock_guard lock(state->mutex);
          if (reply) {
            // The messages join the history together with their reply or not at all, so a failed
            // call can be repeated with the same messages.
            state->history.insert(state->history.end(), messages.begin(), messages.end());
            state->history.push_back(std::move(*reply));
          }
          state->cachedTokenCount = static_cast<std::int64_t>(state->cachedTokens.size());
          // Cleared before the channel finishes, so a reader that sees the end can start the next
          // call at once.
          state->generating = false;
        }
        channel.finish(failure);
        executor->endExternalWork();
      },
      platform::async::WorkPriority::userInitiated);
  return channel;
}

std::vector<ChatMessage> ChatSession::history() const {
  std::lock_guard lock(state_->mutex);
  return state_->history;
}

std::int64_t ChatSession::cachedTokenCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->cachedTokenCount;
}

bool ChatSession::isGenerating() const {
  std::lock_guard lock(state_->mutex);
  return state_->generating;
}

// Needs no lock: the pointer is set in the constructor and not changed afterwards.
const std::shared_ptr<ModelContainer>& ChatSession::container() const { return state_->container; }

}  // namespace kivo::kit_local_lm
