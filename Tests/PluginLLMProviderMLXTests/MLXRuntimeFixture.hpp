/*
 * Gives the tests a runtime whose engine is scripted and whose downloads come from a loopback hub.
 * A test queues turns, starts a generation, lets the main actor run until idle, and then reads the
 * response, the collected chunks and what the engine recorded. The engine's closures and the
 * download manager point back into the fixture, so the fixture must outlive the runtime it builds.
 */
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FakeHttpServer/FakeModelHub.hpp"
#include "KitLLM/Records/LLMRequest.hpp"
#include "KitLocalLM/ModelContainer.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "PluginLLMProviderMLX/MLXDownloadManager.hpp"
#include "PluginLLMProviderMLX/MLXProviderCatalog.hpp"
#include "PluginLLMProviderMLX/MLXProviderPluginLocalStore.hpp"
#include "PluginLLMProviderMLX/MLXRuntime.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::plugin_llm_provider_mlx::test_support {

namespace lm = kit_local_lm;

// A scripted on-device runtime: each chat call takes the next turn (a default reply when none is
// queued); a held turn keeps its channel open for the test to feed.
class FakeEngine {
 public:
  // The events are delivered in order, then the channel ends with `failure`, or normally when that
  // is null. With `hold` set the failure is not used, because the test ends the channel itself
  // through `held`.
  struct Turn {
    std::vector<lm::GenerationEvent> events;
    std::exception_ptr failure;
    bool hold = false;
  };
  struct Call {
    // Kept only to compare identity between calls. It owns nothing, and the chat may already be
    // destroyed, so don't dereference it.
    const MLXChatTurns* chat;
    std::vector<lm::ChatMessage> messages;
  };

  // The text is cut after two bytes: "Hello" becomes "He" and "llo". Text shorter than two bytes
  // makes `substr(2)` throw. The token counts are fixed: with `cached` at 7 the response reports 5
  // + 7 = 12 input tokens.
  static Turn reply(std::string text, std::int64_t cached = 0) {
    lm::GenerationInfo info;
    info.promptTokenCount = 5;
    info.cachedPromptTokenCount = cached;
    info.generationTokenCount = 2;
    return Turn{{lm::TextPiece{text.substr(0, 2)}, lm::TextPiece{text.substr(2)}, info}, nullptr, false};
  }

  MLXRuntimeEngine engine() {
    MLXRuntimeEngine engine;
    engine.loadContainer = [this](std::filesystem::path directory) -> platform::async::Task<std::shared_ptr<lm::ModelContainer>> {
      // Recorded before the failure check, so a failed load is counted too. `loadFailure` is not
      // cleared after use and affects each load until a test resets it.
      loadedDirectories.push_back(directory);
      if (loadFailure) std::rethrow_exception(loadFailure);
      lm::ModelConfiguration configuration;
      configuration.directory = directory;
      // The container gets null for its first two arguments; the fake chat stores it but never
      // uses what is inside.
      co_return std::make_shared<lm::ModelContainer>(nullptr, nullptr, configuration);
    };
    engine.makeChatSession = [this](std::shared_ptr<lm::ModelContainer> container, lm::ChatSessionOptions options) {
      // One entry per session created, one-shot sessions included, so the size tells a test
      // whether a session was reused.
      sessionOptions.push_back(options);
      return std::static_pointer_cast<MLXChatTurns>(std::make_shared<Chat>(this, std::move(container)));
    };
    return engine;
  }

  std::deque<Turn> turns;
  std::vector<Call> calls;
  std::vector<std::filesystem::path> loadedDirectories;
  std::vector<lm::ChatSessionOptions> sessionOptions;
  std::exception_ptr loadFailure;
  std::optional<platform::async::Channel<lm::GenerationEvent>> held;

 private:
  class Chat final : public MLXChatTurns {
   public:
    Chat(FakeEngine* engine, std::shared_ptr<lm::ModelContainer> container)
        : engine_(engine), container_(std::move(container)) {}
    platform::async::Channel<lm::GenerationEvent> stream(std::vector<lm::ChatMessage> messages,
                                                         lm::CancelToken) override {
      // The call is recorded before a turn is picked, and the cancel token is ignored.
      // Cancellation shows up only through the channel.
      engine_->calls.push_back({this, std::move(messages)});
      Turn turn = reply("Hello");
      if (!engine_->turns.empty()) {
        turn = std::move(engine_->turns.front());
        engine_->turns.pop_front();
      }
      platform::async::Channel<lm::GenerationEvent> channel;
      for (auto& event : turn.events) channel.yield(std::move(event));
      if (turn.hold) {
        // The copy refers to the same channel as the returned one, so finishing `held` ends the
        // stream the runtime is reading. A later held turn replaces it.
        engine_->held = channel;
      } else {
        channel.finish(turn.failure);
      }
      return channel;
    }

   private:
    FakeEngine* engine_;
    std::shared_ptr<lm::ModelContainer> container_;
  };
};

inline kit_llm::LLMMessage message(kit_llm::MessageRole role, std::string content) {
  kit_llm::LLMMessage built;
  built.role = role;
  built.content = std::move(content);
  return built;
}

// A runtime over the fake engine and a real download manager that fetches from a loopback hub into
// a temporary models folder.
class MLXRuntimeFixture : public ::testing::Test {
 protected:
  static constexpr const char* modelID = "mlx-community/Qwen3-0.6B-4bit";
  static constexpr const char* otherModelID = "mlx-community/Qwen3-1.7B-4bit";

  void SetUp() override {
    for (const char* id : {modelID, otherModelID}) {
      hub.addModel(id, {{"config.json", "{\"model_type\":\"qwen3\"}"}, {"tokenizer.json", "{}"},
                        {"model.safetensors", "weights"}});
    }
    makeRuntime(fake.engine());
  }
  // The download manager over the hub and a runtime over `engine` (the standard one where empty).
  void makeRuntime(MLXRuntimeEngine engine) {
    MLXProviderCatalog::overridePhysicalMemoryBytes(std::uint64_t{32} << 30);
    // The first callback answers false for every id, so this manager sees no model as loaded.
    // Nothing leaves the machine: the official endpoint is the fake hub and the mirror is a
    // loopback address.
    downloads = MLXDownloadManager::make({&store, [](const std::string&) { return false; },
                                          [](const std::filesystem::path&) { return std::nullopt; }, root / "kit"});
    downloads->configure(root);
    downloads->setEndpointBaseURL(MLXEndpoint::official, hub.endpoint());
    downloads->setEndpointBaseURL(MLXEndpoint::mirror, "http://127.0.0.1:1");
    MLXRuntime::Dependencies dependencies;
    dependencies.engine = std::move(engine);
    dependencies.downloads = downloads;
    // Calling this again replaces both objects; a provider built earlier keeps the old pair.
    runtime = MLXRuntime::make(std::move(dependencies));
  }
  void TearDown() override { MLXProviderCatalog::overridePhysicalMemoryBytes(std::nullopt); }

  kit_llm::LLMRequest request(std::vector<kit_llm::LLMMessage> messages) const {
    kit_llm::LLMRequest built;
    // Each request shares the fixture's conversation id, so successive requests count as one
    // conversation until a test changes `conversation`.
    built.conversationID = conversation;
    built.providerID = "mlx-qwen";
    built.messages = std::move(messages);
    return built;
  }
  platform::async::TaskHandle<kit_llm::LLMResponse> start(kit_llm::LLMRequest built, bool streaming,
                                                          std::string model = modelID) {
    auto onChunk = [this](kit_llm::LLMStreamChunk chunk) -> platform::async::Task<void> {
      chunks.push_back(std::move(chunk));
      co_return;
    };
    return platform::async::spawn(runtime->generate(std::move(built), std::move(model), streaming, onChunk));
  }
  kit_llm::LLMResponse run(kit_llm::LLMRequest built, bool streaming, std::string model = modelID) {
    auto handle = start(std::move(built), streaming, std::move(model));
    // A held turn would still be waiting here and fail the check below; use `start` for those.
    // `result()` rethrows a generation's failure, which callers catch.
    mainActor.runUntilIdle();
    EXPECT_TRUE(handle.isFinished());
    return handle.result();
  }
  std::vector<std::string> titles() const {
    std::vector<std::string> seen;
    for (const auto& chunk : chunks) seen.push_back(chunk.eventTitle.value_or(""));
    return seen;
  }

  // Order matters, as destruction runs in reverse: the runtime and download manager go before the
  // engine, hub and store they refer to, and the main actor goes last.
  platform::async::ScopedMainActor mainActor;
  std::filesystem::path root = test::makeTempDirectory();
  MLXProviderPluginLocalStore store{root};
  test::FakeModelHub hub;
  FakeEngine fake;
  std::shared_ptr<MLXDownloadManager> downloads;
  std::shared_ptr<MLXRuntime> runtime;
  platform::foundation::UUID conversation = platform::foundation::UUID::random();
  std::vector<kit_llm::LLMStreamChunk> chunks;
};

}  // namespace kivo::plugin_llm_provider_mlx::test_support
