#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KitLLM/Provider/LLMStreamingProviding.hpp"
#include "KitLLM/Records/LLMFunctionSchema.hpp"
#include "KitLLM/Records/LLMRequest.hpp"
#include "KitLLM/Records/LLMResponse.hpp"
#include "KitLocalLM/CancelToken.hpp"
#include "KitLocalLM/ChatMessage.hpp"
#include "KitLocalLM/ChatSession.hpp"
#include "KitLocalLM/GenerationEvent.hpp"
#include "KitLocalLM/JSONValue.hpp"
#include "KitLocalLM/ModelContainer.hpp"
#include "Platform/Async/Channel.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Async/Task.hpp"
#include "PluginLLMProviderMLX/MLXRuntimeResidency.hpp"
#include "PluginLLMProviderMLX/MLXSessionContinuation.hpp"

namespace kivo::plugin_llm_provider_mlx {

class MLXDownloadManager;

// One chat session of the on-device runtime: it keeps its history and cache between calls and
// streams one reply per call.
class MLXChatTurns {
 public:
  virtual ~MLXChatTurns() = default;
  virtual platform::async::Channel<kit_local_lm::GenerationEvent> stream(std::vector<kit_local_lm::ChatMessage> messages,
                                                                        kit_local_lm::CancelToken cancel) = 0;
};

// What the runtime asks of the on-device runtime: load a container from a complete model folder
// (with the tokenizer bridge as loader), and make a chat session on it. Tests put fakes here.
struct MLXRuntimeEngine {
  std::function<platform::async::Task<std::shared_ptr<kit_local_lm::ModelContainer>>(std::filesystem::path)> loadContainer;
  std::function<std::shared_ptr<MLXChatTurns>(std::shared_ptr<kit_local_lm::ModelContainer>,
                                              kit_local_lm::ChatSessionOptions)>
      makeChatSession;

  static MLXRuntimeEngine standard();
};

// The one place that drives the on-device runtime. It holds at most one model, makes sure the
// requested model's files are complete before every generation (downloading them when not), loads
// the model a request names when another one is held, keeps one persistent chat session for
// streamed conversations so that a follow-up turn feeds it only the messages it has not seen, and
// releases the model 600 seconds after the last generation. All state lives on the main actor.
class MLXRuntime : public std::enable_shared_from_this<MLXRuntime> {
 public:
  using ChunkHandler = kit_llm::LLMStreamingProviding::ChunkHandler;

  static constexpr std::chrono::seconds idleUnloadDelay{600};
  static constexpr const char* loadingModelKey = "Loading model…";
  static constexpr const char* processingPromptKey = "Processing prompt…";
  static constexpr const char* finishedTitle = "结束";

  struct Dependencies {
    MLXRuntimeEngine engine;                         // the standard engine where a member is empty
    std::shared_ptr<MLXDownloadManager> downloads;   // the shared manager when absent
    std::function<platform::async::TimePoint()> now;  // the main actor's clock when absent
    MLXModelSession* session = nullptr;              // a record of the instance's own when absent
  };

  // The process's runtime; its residency record is runtimeModelSession().
  static std::shared_ptr<MLXRuntime> shared();
  static std::shared_ptr<MLXRuntime> make(Dependencies dependencies);

  // Answers `request` with the model `modelID` (already checked against the family's list).
  // Streaming sends the status chunks and uses the persistent session; `onChunk` is awaited for
  // every chunk.
  platform::async::Task<kit_llm::LLMResponse> generate(kit_llm::LLMRequest request, std::string modelID,
                                                       bool streaming, ChunkHandler onChunk);
  // Releases the model and the persistent chat session.
  void unloadModel();

  const MLXModelSession& session() const noexcept { return *session_; }
  bool hasContainer() const noexcept { return modelContainer_ != nullptr; }
  bool isModelResident(const std::string& modelID) const;
  bool hasChatSession() const noexcept { return chatSession_ != nullptr; }
  const std::optional<MLXSessionContinuation>& chatContinuation() const noexcept { return chatContinuation_; }
  std::optional<std::filesystem::path> chatImageDirectory() const;
  std::int64_t activeGenerationCount() const noexcept { return activeGenerationCount_; }

  // The request's tools as the runtime's tool specs; none without tools.
  static std::optional<std::vector<kit_local_lm::JSONObject>> toolSpecs(
      const std::optional<std::vector<kit_llm::LLMFunctionSchema>>& tools);
  // Compact JSON of the specs with sorted keys ("" without specs; a plain description when the
  // specs cannot be written as JSON). Compared in memory only.
  static std::string toolsSignature(const std::optional<std::vector<kit_local_lm::JSONObject>>& specs);
  // A status chunk: only the title and the done flag are set.
  static kit_llm::LLMStreamChunk statusChunk(std::string title, bool isDone);
  // The localised text of a key of the module's table; the key where there is no translation.
  static std::string localized(const char* key);

 private:
  struct TurnBox;
  explicit MLXRuntime(Dependencies dependencies);

  platform::async::Task<kit_llm::LLMResponse> generateBody(kit_llm::LLMRequest request, std::string modelID,
                                                           bool streaming, ChunkHandler onChunk);
  platform::async::Task<void> ensureModelDownloaded(std::string modelID);
  platform::async::Task<void> loadContainer(std::string modelID);
  platform::async::Task<kit_llm::LLMResponse> continueSession(std::vector<kit_llm::LLMMessage> messages,
                                                              std::size_t start, MLXSessionContinuation::Identity identity,
                                                              std::string modelID, ChunkHandler onChunk);
  platform::async::Task<kit_llm::LLMResponse> newSession(std::vector<kit_llm::LLMMessage> messages,
                                                         std::optional<std::vector<kit_local_lm::JSONObject>> specs,
                                                         MLXSessionContinuation::Identity identity, std::string modelID,
                                                         std::shared_ptr<kit_local_lm::ModelContainer> container,
                                                         bool streaming, ChunkHandler onChunk);
  static platform::async::Task<kit_llm::LLMResponse> streamTurn(std::shared_ptr<TurnBox> box, ChunkHandler onChunk,
                                                                std::string modelID);
  // Unloads after an MLX failure and turns it into the generation failure; other errors unchanged.
  [[noreturn]] void mapFailure(std::exception_ptr error);
  MLXSessionContinuation continuationAfter(MLXSessionContinuation::Identity identity,
                                           std::vector<kit_llm::LLMMessage> messages,
                                           const kit_llm::LLMResponse& response) const;
  kit_local_lm::ChatSessionOptions sessionOptions(std::optional<std::vector<kit_local_lm::JSONObject>> specs) const;
  void resetChatSession();
  void finishGeneration();
  void scheduleIdleUnload();
  static platform::async::Task<void> idleUnload(std::weak_ptr<MLXRuntime> weak);

  Dependencies dependencies_;
  MLXModelSession ownSession_;
  MLXModelSession* session_ = nullptr;
  std::shared_ptr<kit_local_lm::ModelContainer> modelContainer_;
  std::shared_ptr<MLXChatTurns> chatSession_;
  std::optional<MLXSessionContinuation> chatContinuation_;
  std::shared_ptr<MLXSessionImageStore> chatImages_;
  bool chatSessionBusy_ = false;
  std::int64_t activeGenerationCount_ = 0;
  std::optional<platform::async::TimePoint> lastActivityAt_;
  std::optional<platform::async::TaskHandle<void>> idleUnloadTask_;
};

}  // namespace kivo::plugin_llm_provider_mlx
