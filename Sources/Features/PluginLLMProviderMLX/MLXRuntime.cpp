/*
 * Runs chat requests against one loaded model at a time. generate() counts the request and passes
 * it to generateBody(), which gets the files, loads the container if another model is asked for,
 * and then resumes the kept chat session or builds a new one; both ways stream through
 * streamTurn(). The kept session, its continuation record and its image store belong together and
 * are dropped together, and chatSessionBusy_ keeps a second turn off them. Other requests can run
 * at a co_await, so shared state is checked again afterwards. A finished request restarts the idle
 * timer that unloads the model.
 */
#include "PluginLLMProviderMLX/MLXRuntime.hpp"

#include <algorithm>
#include <map>
#include <sstream>
#include <utility>

#include "KitLocalLM/RuntimeFailure.hpp"
#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "Platform/Async/Cancellation.hpp"
#include "Platform/Async/MainActor.hpp"
#include "Platform/Async/Sleep.hpp"
#include "Platform/Log/Logger.hpp"
#include "PluginLLMProviderMLX/MLXChatMessageBuilder.hpp"
#include "PluginLLMProviderMLX/MLXDownloadManager.hpp"
#include "PluginLLMProviderMLX/MLXGenerationConsumer.hpp"
#include "PluginLLMProviderMLX/MLXModelPaths.hpp"
#include "PluginLLMProviderMLX/MLXProviderError.hpp"
#include "PluginLLMProviderMLX/MLXTokenizerBridge.hpp"

namespace kivo::plugin_llm_provider_mlx {

namespace fs = std::filesystem;
namespace lm = kit_local_lm;
using kit_llm::LLMMessage;
using kit_llm::LLMResponse;
using kit_llm::MessageRole;
using platform::async::Task;

// The session and messages of one turn. Its shared pointer keeps the session alive while the turn
// is suspended, even if resetChatSession() drops the runtime's own reference meanwhile.
struct MLXRuntime::TurnBox {
  std::shared_ptr<MLXChatTurns> chat;
  std::vector<lm::ChatMessage> messages;
};

namespace {

const platform::log::Logger& logger() {
  static const platform::log::Logger instance("com.vorlane.kivo.plugin.llm-provider.mlx", "MLXProvider");
  return instance;
}

// Adapts the library's chat session to the interface the engine returns, so another engine can
// supply turns without a real model.
class StandardChatTurns final : public MLXChatTurns {
 public:
  StandardChatTurns(std::shared_ptr<lm::ModelContainer> container, lm::ChatSessionOptions options)
      : session_(std::move(container), std::move(options)) {}
  platform::async::Channel<lm::GenerationEvent> stream(std::vector<lm::ChatMessage> messages,
                                                       lm::CancelToken cancel) override {
    return session_.stream(std::move(messages), std::move(cancel));
  }

 private:
  lm::ChatSession session_;
};

// Built once and shared by every chat session.
const lm::GenerateParameters& generateParameters() {
  static const lm::GenerateParameters parameters;
  return parameters;
}

// Rebuilds a value with the members of its objects ordered by key at every depth, so that
// {"b":1,"a":2} and {"a":2,"b":1} give the same text. Arrays keep their order, which is part of
// their meaning. The map holds pointers into the argument, which outlives it.
lm::JSONValue sortedKeys(const lm::JSONValue& value) {
  if (const auto* array = value.asArray()) {
    lm::JSONValue::Array items;
    for (const auto& item : *array) items.push_back(sortedKeys(item));
    return lm::JSONValue(std::move(items));
  }
  if (const auto* object = value.asObject()) {
    std::map<std::string, const lm::JSONValue*> members;
    for (const auto& [key, member] : *object) members[key] = &member;
    lm::JSONObject sorted;
    for (const auto& [key, member] : members) sorted.set(key, sortedKeys(*member));
    return lm::JSONValue(std::move(sorted));
  }
  return value;
}

// A plain description of a value that JSON cannot hold (a number that is not finite).
void describe(const lm::JSONValue& value, std::ostringstream& out) {
  using Kind = lm::JSONValue::Kind;
  switch (value.kind()) {
    case Kind::null: out << "null"; break;
    case Kind::boolean: out << (*value.asBool() ? "true" : "false"); break;
    case Kind::integer: out << *value.asInt(); break;
    case Kind::number: out << *value.asDouble(); break;
    case Kind::unsignedInteger: out << *value.asUnsigned(); break;
    case Kind::string: out << '"' << *value.asString() << '"'; break;
    case Kind::array: {
      out << '[';
      bool first = true;
      for (const auto& item : *value.asArray()) {
        if (!std::exchange(first, false)) out << ", ";
        describe(item, out);
      }
      out << ']';
      break;
    }
    case Kind::object: {
      out << '[';
      bool first = true;
      for (const auto& [key, member] : *value.asObject()) {
        if (!std::exchange(first, false)) out << ", ";
        out << '"' << key << "\": ";
        describe(member, out);
      }
      out << ']';
      break;
    }
  }
}

// Decides which messages reach the model; a request that holds only other roles ends as
// emptyPrompt.
bool isChatRole(MessageRole role) {
  return role == MessageRole::system || role == MessageRole::user || role == MessageRole::assistant ||
         role == MessageRole::tool;
}

}  // namespace

MLXRuntimeEngine MLXRuntimeEngine::standard() {
  MLXRuntimeEngine engine;
  engine.loadContainer = [](fs::path directory) {
    return lm::ModelContainer::load(std::move(directory), std::make_shared<const MLXTokenizerLoader>());
  };
  engine.makeChatSession = [](std::shared_ptr<lm::ModelContainer> container,
                              lm::ChatSessionOptions options) -> std::shared_ptr<MLXChatTurns> {
    return std::make_shared<StandardChatTurns>(std::move(container), std::move(options));
  };
  return engine;
}

std::shared_ptr<MLXRuntime> MLXRuntime::shared() {
  static const std::shared_ptr<MLXRuntime> instance = [] {
    Dependencies dependencies;
    dependencies.session = &runtimeModelSession();
    return make(std::move(dependencies));
  }();
  return instance;
}

// generate() calls shared_from_this(), which needs an owner of this kind, so instances are handed
// out as shared pointers from the start.
std::shared_ptr<MLXRuntime> MLXRuntime::make(Dependencies dependencies) {
  return std::shared_ptr<MLXRuntime>(new MLXRuntime(std::move(dependencies)));
}

// Missing parts are filled in one by one, so a caller can replace just the loader or just the
// clock. An injected session is held as a plain pointer and must outlive the runtime; without one
// the runtime uses its own.
MLXRuntime::MLXRuntime(Dependencies dependencies) : dependencies_(std::move(dependencies)) {
  auto standard = MLXRuntimeEngine::standard();
  if (!dependencies_.engine.loadContainer) dependencies_.engine.loadContainer = std::move(standard.loadContainer);
  if (!dependencies_.engine.makeChatSession) dependencies_.engine.makeChatSession = std::move(standard.makeChatSession);
  if (!dependencies_.now) dependencies_.now = [] { return platform::async::MainActor::executor()->now(); };
  session_ = dependencies_.session ? dependencies_.session : &ownSession_;
}

bool MLXRuntime::isModelResident(const std::string& modelID) const {
  // The id sits in a session that may come from outside, so it counts only together with a
  // container held here.
  return modelContainer_ != nullptr && session_->loadedModelID == modelID;
}

std::optional<fs::path> MLXRuntime::chatImageDirectory() const {
  if (!chatImages_) return std::nullopt;
  return chatImages_->directory();
}

kit_llm::LLMStreamChunk MLXRuntime::statusChunk(std::string title, bool isDone) {
  kit_llm::LLMStreamChunk chunk;
  chunk.eventTitle = std::move(title);
  chunk.isDone = isDone;
  return chunk;
}

std::string MLXRuntime::localized(const char* key) {
  return localization_kit::KivoLocalization::moduleString(key, "KivoPluginLLMProviderMLX_PluginLLMProviderMLX.bundle");
}

// No tools and an empty list both give none, so the two cannot differ in the signature made from
// the result. Other schemas are wrapped one by one as {"type":"function","function":{...}}, in the
// order given.
std::optional<std::vector<lm::JSONObject>> MLXRuntime::toolSpecs(
    const std::optional<std::vector<kit_llm::LLMFunctionSchema>>& tools) {
  if (!tools || tools->empty()) return std::nullopt;
  std::vector<lm::JSONObject> specs;
  for (const auto& schema : *tools) {
    lm::JSONObject function;
    function.set("name", schema.name);
    function.set("description", schema.description);
    function.set("parameters", MLXSendableJSON::sanitize(schema.parameters()));
    lm::JSONObject spec;
    spec.set("type", "function");
    spec.set("function", std::move(function));
    specs.push_back(std::move(spec));
  }
  return specs;
}

// Part of the continuation identity, so a change of tools can be told from the text alone. Key
// order inside a schema does not matter, but the order of the tools does: the same two tools
// swapped give another signature. When the value has no JSON text, describe() supplies one that
// can still be compared.
std::string MLXRuntime::toolsSignature(const std::optional<std::vector<lm::JSONObject>>& specs) {
  if (!specs) return "";
  lm::JSONValue::Array list(specs->begin(), specs->end());
  const lm::JSONValue value(std::move(list));
  if (auto text = sortedKeys(value).compactText()) return std::move(*text);
  std::ostringstream out;
  describe(value, out);
  return out.str();
}

lm::ChatSessionOptions MLXRuntime::sessionOptions(std::optional<std::vector<lm::JSONObject>> specs) const {
  lm::ChatSessionOptions options;
  options.parameters = generateParameters();
  options.toolSpecs = std::move(specs);
  return options;
}

Task<LLMResponse> MLXRuntime::generate(kit_llm::LLMRequest request, std::string modelID, bool streaming,
                                       ChunkHandler onChunk) {
  // Keeps the runtime alive while the request is suspended, even if the caller lets go of it.
  auto self = shared_from_this();
  ++activeGenerationCount_;
  std::optional<LLMResponse> response;
  std::exception_ptr failure;
  try {
    auto body = generateBody(std::move(request), std::move(modelID), streaming, std::move(onChunk));
    response = co_await std::move(body);
  } catch (...) {
    // The failure is held back so that finishGeneration() runs after success, error and
    // cancellation alike; a count left above zero would block the idle unload for good.
    failure = std::current_exception();
  }
  finishGeneration();
  if (failure) std::rethrow_exception(failure);
  co_return std::move(*response);
}

Task<LLMResponse> MLXRuntime::generateBody(kit_llm::LLMRequest request, std::string modelID, bool streaming,
                                           ChunkHandler onChunk) {
  if (streaming && session_->loadedModelID != modelID) {
    auto loading = statusChunk(localized(loadingModelKey), false);
    co_await onChunk(std::move(loading));
  }
  co_await ensureModelDownloaded(modelID);
  // Compared again after the wait for the files, since another request may have loaded or unloaded
  // a model in the meantime.
  if (session_->loadedModelID == modelID) {
    if (!modelContainer_) throw MLXProviderError::loadFailed("模型容器未就绪");
  } else {
    co_await loadContainer(modelID);
  }
  // This copy keeps the container alive for the request, even if a model switch or an unload
  // resets the member during the waits below.
  auto container = modelContainer_;

  std::vector<LLMMessage> messages;
  for (auto& message : request.messages) {
    if (isChatRole(message.role)) messages.push_back(std::move(message));
  }
  if (messages.empty()) throw MLXProviderError::emptyPrompt();
  auto specs = toolSpecs(request.tools);
  MLXSessionContinuation::Identity identity{request.conversationID, request.providerID, modelID, toolsSignature(specs)};

  // A request without streaming gets a session of its own and neither resumes nor replaces the
  // kept one.
  if (!streaming) {
    auto turn = newSession(std::move(messages), std::move(specs), std::move(identity), std::move(modelID),
                           std::move(container), false, std::move(onChunk));
    co_return co_await std::move(turn);
  }
  auto processing = statusChunk(localized(processingPromptKey), false);
  co_await onChunk(std::move(processing));
  std::optional<std::size_t> start;
  // Looked at after the onChunk wait, because a turn that started meanwhile may have claimed or
  // dropped the session. With a part missing or the session busy, start stays empty and a new
  // session is made.
  if (!chatSessionBusy_ && chatSession_ && chatImages_ && chatContinuation_)
    start = chatContinuation_->resumeIndex(messages, identity);
  if (start) {
    auto turn = continueSession(std::move(messages), *start, std::move(identity), std::move(modelID), std::move(onChunk));
    co_return co_await std::move(turn);
  }
  auto turn = newSession(std::move(messages), std::move(specs), std::move(identity), std::move(modelID),
                         std::move(container), true, std::move(onChunk));
  co_return co_await std::move(turn);
}

Task<LLMResponse> MLXRuntime::continueSession(std::vector<LLMMessage> messages, std::size_t start,
                                              MLXSessionContinuation::Identity identity, std::string modelID,
                                              ChunkHandler onChunk) {
  chatSessionBusy_ = true;
  // The session already holds the earlier messages, so only the rest is sent: with five messages
  // and a start of 3, those at index 3 and 4. The start must not lie beyond the end of the list.
  std::vector<LLMMessage> fresh(messages.begin() + static_cast<std::ptrdiff_t>(start), messages.end());
  std::map<std::size_t, std::vector<fs::path>> images;
  try {
    images = chatImages_->imageFiles(fresh, start);
  } catch (...) {
    // Every way out has to lower the busy flag raised above, or later streaming turns could
    // neither resume the kept session nor replace it.
    resetChatSession();
    chatSessionBusy_ = false;
    throw;
  }
  auto box = std::make_shared<TurnBox>();
  box->chat = chatSession_;
  box->messages = MLXChatMessageBuilder::makeMessages(fresh, images);
  std::optional<LLMResponse> response;
  std::exception_ptr failure;
  try {
    auto turn = streamTurn(box, std::move(onChunk), std::move(modelID));
    response = co_await std::move(turn);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // The session may have taken in part of the failed turn, so its history no longer matches the
    // record and it is dropped. The flag is lowered before mapFailure(), which leaves by an
    // exception.
    resetChatSession();
    chatSessionBusy_ = false;
    mapFailure(failure);
  }
  // A model switch during the turn dropped the session; its continuation goes with it.
  if (chatSession_ == box->chat) chatContinuation_ = continuationAfter(std::move(identity), std::move(messages), *response);
  chatSessionBusy_ = false;
  co_return std::move(*response);
}

Task<LLMResponse> MLXRuntime::newSession(std::vector<LLMMessage> messages, std::optional<std::vector<lm::JSONObject>> specs,
                                         MLXSessionContinuation::Identity identity, std::string modelID,
                                         std::shared_ptr<lm::ModelContainer> container, bool streaming,
                                         ChunkHandler onChunk) {
  // Only a streaming turn that finds the slot free becomes the kept session. If a second one
  // arrives while the first is running, it works on a temporary session and leaves the shared
  // fields alone.
  const bool claimed = streaming && !chatSessionBusy_;
  if (claimed) {
    // The old session goes before the new turn begins, so it is not there to resume if this turn
    // fails.
    resetChatSession();
    chatSessionBusy_ = true;
  }
  std::shared_ptr<MLXSessionImageStore> store;
  try {
    store = MLXSessionImageStore::create();
  } catch (...) {
    if (claimed) chatSessionBusy_ = false;
    throw;
  }
  std::shared_ptr<MLXChatTurns> chat;
  std::optional<LLMResponse> response;
  std::exception_ptr failure;
  try {
    const auto images = store->imageFiles(messages, 0);
    auto box = std::make_shared<TurnBox>();
    box->messages = MLXChatMessageBuilder::makeMessages(messages, images);
    // Tests what the builder returned; an empty input list was already refused in generateBody().
    if (box->messages.empty()) throw MLXProviderError::emptyPrompt();
    chat = dependencies_.engine.makeChatSession(std::move(container), sessionOptions(std::move(specs)));
    box->chat = chat;
    auto turn = streamTurn(std::move(box), std::move(onChunk), std::move(modelID));
    response = co_await std::move(turn);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Until it is published below, the store is known to this turn alone and resetChatSession()
    // cannot reach it, so it is discarded here.
    store->discard();
    if (claimed) chatSessionBusy_ = false;
    mapFailure(failure);
  }
  if (claimed) {
    // Session, record and images are published after the turn has succeeded, so a failed turn
    // leaves nothing half-built to resume.
    chatSession_ = std::move(chat);
    chatContinuation_ = continuationAfter(std::move(identity), std::move(messages), *response);
    chatImages_ = std::move(store);
    chatSessionBusy_ = false;
  } else {
    store->discard();
  }
  co_return std::move(*response);
}

Task<LLMResponse> MLXRuntime::streamTurn(std::shared_ptr<TurnBox> box, ChunkHandler onChunk, std::string modelID) {
  MLXGenerationConsumer consumer;
  const lm::CancelToken token;
  // Cancelling the task reaches the generation through the token, even while this coroutine is
  // waiting for the next event.
  auto forward = platform::async::onCancel([token] { token.cancel(); });
  const auto channel = box->chat->stream(box->messages, token);
  // A turn that ends early closes the channel, which stops the generation.
  struct Closer {
    platform::async::Channel<lm::GenerationEvent> channel;
    ~Closer() { channel.finish(); }
  } closer{channel};
  for (;;) {
    auto event = co_await channel.next();
    // Checked before the end of the channel is accepted, so a cancelled turn throws instead of
    // passing as a short but complete reply.
    platform::async::checkCancellation();
    if (!event) break;
    co_await consumer.consume(std::move(*event), onChunk);
  }
  // Comes before the closing chunk, so a turn with a refused tool call is not reported as done.
  if (consumer.rejection()) throw MLXProviderError::rejectedToolCall(*consumer.rejection());
  auto finished = statusChunk(finishedTitle, true);
  co_await onChunk(std::move(finished));
  co_return consumer.response(modelID);
}

// Does not return: a RuntimeFailure becomes generationFailed, and any other exception leaves
// unchanged through the rethrow. The callers rely on this when they read the response afterwards.
// A RuntimeFailure also unloads the model, so the next request loads it afresh.
void MLXRuntime::mapFailure(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const lm::RuntimeFailure& failure) {
    const std::string message = failure.what();
    unloadModel();
    logger().error(platform::log::pub("MLX 生成失败，已释放模型容器："), platform::log::pub(message));
    throw MLXProviderError::generationFailed(message);
  }
}

// Records the messages sent and the reply as it was received, which is what the session has seen
// by now; the next streaming request is compared with this to find where to resume.
MLXSessionContinuation MLXRuntime::continuationAfter(MLXSessionContinuation::Identity identity,
                                                     std::vector<LLMMessage> messages, const LLMResponse& response) const {
  LLMMessage reply;
  reply.role = MessageRole::assistant;
  reply.content = response.content;
  reply.toolCalls = response.toolCalls;
  MLXSessionContinuation continuation;
  continuation.identity = std::move(identity);
  continuation.consumedMessages = std::move(messages);
  continuation.lastAssistant = std::move(reply);
  return continuation;
}

Task<void> MLXRuntime::ensureModelDownloaded(std::string modelID) {
  const auto directory = MLXModelPaths::directory(modelID);
  // With the files in place, neither the download manager nor the network is needed.
  if (MLXModelPaths::isModelDownloaded(directory)) co_return;
  auto downloads = dependencies_.downloads ? dependencies_.downloads : MLXDownloadManager::shared();
  // The config first: a model type the runtime cannot run is refused before any weight is fetched.
  // When the config cannot be fetched, the run below meets the same failure and records it.
  std::exception_ptr failure;
  try {
    co_await downloads->fetchConfig(modelID);
  } catch (...) {
    failure = std::current_exception();
  }
  // A cancellation ends the request here; other config failures go on to download().
  if (failure && platform::async::isCancellationError(failure)) std::rethrow_exception(failure);
  if (!failure) {
    try {
      lm::ModelContainer::checkModelType(directory);
    } catch (const lm::RuntimeFailure& error) {
      throw MLXProviderError::loadFailed(error.what());
    }
  }
  co_await downloads->download(modelID);
  // The end of download() is not taken as proof: the files are checked again before a load is
  // tried.
  if (!MLXModelPaths::isModelDownloaded(MLXModelPaths::directory(modelID)))
    throw MLXProviderError::downloadFailed("模型下载未完成");
}

// Lets go of the old model before loading the new one, so the two need not be in memory together
// unless a running turn still holds the old container. If the load fails, the state reads as no
// model loaded, and the next request tries again.
Task<void> MLXRuntime::loadContainer(std::string modelID) {
  resetChatSession();
  modelContainer_.reset();
  session_->loadedModelID.reset();
  session_->hasActiveContainer = false;
  std::shared_ptr<lm::ModelContainer> container;
  std::exception_ptr failure;
  try {
    auto loading = dependencies_.engine.loadContainer(MLXModelPaths::directory(modelID));
    container = co_await std::move(loading);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Cancellation keeps its own type, so callers can tell a stopped request from a model that
    // failed to load.
    if (platform::async::isCancellationError(failure)) std::rethrow_exception(failure);
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& error) {
      throw MLXProviderError::loadFailed(error.what());
    } catch (...) {
      throw MLXProviderError::loadFailed("未知错误");
    }
  }
  // Container, id and flag are set together after a successful load, so they describe the same
  // model.
  modelContainer_ = std::move(container);
  session_->loadedModelID = modelID;
  session_->hasActiveContainer = true;
}

void MLXRuntime::unloadModel() {
  // When idleUnload() is the caller, the task cancelled here is its own; it ends right after this
  // call.
  if (idleUnloadTask_) idleUnloadTask_->cancel();
  idleUnloadTask_.reset();
  resetChatSession();
  // Gives up the runtime's reference; the memory is freed once no running turn holds a copy.
  modelContainer_.reset();
  session_->hasActiveContainer = false;
  session_->loadedModelID.reset();
}

// Drops the three parts together, since a record without its session would describe a history that
// is gone. The busy flag stays as it is: the turn that raised it lowers it.
void MLXRuntime::resetChatSession() {
  if (chatImages_) chatImages_->discard();
  chatImages_.reset();
  chatContinuation_.reset();
  chatSession_.reset();
}

// The count and the time are updated before the timer starts, as idleUnload() reads both when it
// wakes.
void MLXRuntime::finishGeneration() {
  --activeGenerationCount_;
  lastActivityAt_ = dependencies_.now();
  scheduleIdleUnload();
}

void MLXRuntime::scheduleIdleUnload() {
  // Each finished request replaces the pending timer, so the delay counts from the latest one.
  // Without a container there is nothing to unload and no timer is started.
  if (idleUnloadTask_) idleUnloadTask_->cancel();
  idleUnloadTask_.reset();
  if (!modelContainer_) return;
  // The task holds a weak pointer, so a waiting timer does not keep the runtime alive. It runs on
  // the main actor because unloading changes fields that have no lock.
  idleUnloadTask_ = platform::async::spawnOn(platform::async::MainActor::executor(), idleUnload(weak_from_this()));
}

Task<void> MLXRuntime::idleUnload(std::weak_ptr<MLXRuntime> weak) {
  try {
    // An interrupted sleep is swallowed here; the cancellation check below then ends the task.
    co_await platform::async::sleepFor(idleUnloadDelay);
  } catch (...) {
  }
  if (platform::async::isCancelled()) co_return;
  const auto self = weak.lock();
  if (!self) co_return;
  auto idle = platform::async::Duration::zero();
  if (self->lastActivityAt_) idle = self->dependencies_.now() - *self->lastActivityAt_;
  // Checked after the sleep because a request may have started since. With one still running the
  // count is 1 and the model stays; the end of that request starts a new timer. Idle time exactly
  // equal to the delay is enough to unload.
  if (self->activeGenerationCount_ < 1 && idle >= idleUnloadDelay) self->unloadModel();
}

}  // namespace kivo::plugin_llm_provider_mlx
