#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FakeHttpServer/FakeModelHub.hpp"
#include "KitLocalLMTestModels/TestModels.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "PluginLLMProviderMLX/MLXDownloadManager.hpp"
#include "PluginLLMProviderMLX/MLXModelPaths.hpp"
#include "PluginLLMProviderMLX/MLXProviderBase.hpp"
#include "PluginLLMProviderMLX/MLXProviderCatalog.hpp"
#include "PluginLLMProviderMLX/MLXProviderError.hpp"
#include "PluginLLMProviderMLX/MLXProviderPluginLocalStore.hpp"
#include "PluginLLMProviderMLX/MLXRuntime.hpp"
#include "Support/AwaitTask.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::plugin_llm_provider_mlx {
namespace {

namespace fs = std::filesystem;
namespace models = kit_local_lm::test_models;
using kit_llm::LLMMessage;
using kit_llm::MessageRole;
using Strings = std::vector<std::string>;

constexpr const char* modelID = "mlx-community/Qwen3-0.6B-4bit";

LLMMessage say(MessageRole role, std::string content) {
  LLMMessage message;
  message.role = role;
  message.content = std::move(content);
  return message;
}

// The family provider over the real on-device runtime, with generated models in its cache.
class MLXOnDeviceTests : public ::testing::Test {
 protected:
  void SetUp() override {
    MLXProviderCatalog::overridePhysicalMemoryBytes(std::uint64_t{32} << 30);
    downloads = MLXDownloadManager::make({&store, [](const std::string&) { return false; },
                                          [](const fs::path&) { return std::nullopt; }, root / "kit"});
    downloads->configure(root);
    downloads->setEndpointBaseURL(MLXEndpoint::official, hub.endpoint());
    downloads->setEndpointBaseURL(MLXEndpoint::mirror, "http://127.0.0.1:1");
    MLXRuntime::Dependencies dependencies;
    dependencies.downloads = downloads;
    runtime = MLXRuntime::make(std::move(dependencies));
    provider = std::make_shared<QwenMLXProvider>("mlx-qwen", "Qwen", MLXProviderBase::Services{runtime, downloads});
  }
  void TearDown() override {
    runtime->unloadModel();
    MLXProviderCatalog::overridePhysicalMemoryBytes(std::nullopt);
  }

  void installModel(const models::ScriptedReply& script) {
    const fs::path directory = MLXModelPaths::directory(modelID);
    models::writeSuccessorModel(directory, script);
    models::writeCompletionMarker(directory);
  }
  kit_llm::LLMRequest request(std::vector<LLMMessage> messages) const {
    kit_llm::LLMRequest built;
    built.conversationID = conversation;
    built.providerID = "mlx-qwen";
    built.messages = std::move(messages);
    return built;
  }
  kit_llm::LLMResponse stream(kit_llm::LLMRequest built) {
    auto onChunk = [this](kit_llm::LLMStreamChunk chunk) -> platform::async::Task<void> {
      chunks.push_back(std::move(chunk));
      co_return;
    };
    return test::await(mainActor, provider->stream(std::move(built), onChunk));
  }
  Strings titles() const {
    Strings seen;
    for (const auto& chunk : chunks) seen.push_back(chunk.eventTitle.value_or(""));
    return seen;
  }
  static kit_llm::LLMFunctionSchema tool(const std::string& name) {
    return kit_llm::LLMFunctionSchema(
        name, "Looks it up", platform::json::Json::parse(R"({"type":"object","properties":{"city":{"type":"string"}}})"));
  }

  platform::async::ScopedMainActor mainActor;
  fs::path root = test::makeTempDirectory("mlx-device");
  MLXProviderPluginLocalStore store{root};
  test::FakeModelHub hub;
  std::shared_ptr<MLXDownloadManager> downloads;
  std::shared_ptr<MLXRuntime> runtime;
  std::shared_ptr<QwenMLXProvider> provider;
  platform::foundation::UUID conversation = platform::foundation::UUID::random();
  std::vector<kit_llm::LLMStreamChunk> chunks;
};

TEST_F(MLXOnDeviceTests, AGeneratedModelAnswersStreamedAndSentAndAFollowUpReusesTheCache) {
  installModel({{"Hello", ", world", "!"}});
  const auto first = stream(request({say(MessageRole::user, "Hi")}));
  EXPECT_EQ(first.content, "Hello, world!");
  EXPECT_EQ(titles(), (Strings{"Loading model…", "Processing prompt…", "生成中", "生成中", "生成中", "结束"}));
  EXPECT_EQ(first.stopReason, "stop");
  EXPECT_EQ(first.cachedInputTokenCount, std::nullopt);

  chunks.clear();
  const auto followUp = stream(request({say(MessageRole::user, "Hi"), say(MessageRole::assistant, first.content),
                                        say(MessageRole::user, "More")}));
  EXPECT_EQ(followUp.content, first.content);
  ASSERT_TRUE(followUp.cachedInputTokenCount);
  EXPECT_GT(*followUp.cachedInputTokenCount, 0);
  EXPECT_EQ(titles().front(), "Processing prompt…");

  const auto sent = test::await(mainActor, provider->send(request({say(MessageRole::user, "Hi")})));
  EXPECT_EQ(sent.content, "Hello, world!");
  EXPECT_EQ(sent.model, modelID);
  EXPECT_TRUE(provider->isModelResident(modelID));
}

TEST_F(MLXOnDeviceTests, ADeclaredToolCallGetsAFreshIdAndAnUndeclaredOneIsRejected) {
  installModel({models::hermesToolCallPieces("get_weather", R"({"city": "Paris"})")});
  auto declared = request({say(MessageRole::user, "Weather?")});
  declared.tools = std::vector{tool("get_weather")};
  const auto response = stream(declared);
  ASSERT_TRUE(response.toolCalls);
  ASSERT_EQ(response.toolCalls->size(), 1u);
  EXPECT_EQ((*response.toolCalls)[0].name, "get_weather");
  EXPECT_EQ((*response.toolCalls)[0].arguments, R"({"city":"Paris"})");
  EXPECT_TRUE(platform::foundation::UUID::parse((*response.toolCalls)[0].id));

  auto undeclared = request({say(MessageRole::user, "Weather?")});
  undeclared.tools = std::vector{tool("get_time")};
  try {
    stream(undeclared);
    ADD_FAILURE();
  } catch (const MLXProviderError& error) {
    EXPECT_EQ(std::string(error.what()), "MLX 模型的工具调用被拒绝（undeclared_tool）：get_weather。no tool of that name was offered");
  }
}

TEST_F(MLXOnDeviceTests, AModelMissingFromTheCacheIsDownloadedFromTheHubThenLoadedAndAsked) {
  const fs::path staging = root / "staging";
  models::writeSuccessorModel(staging, {{"Fetched"}});
  std::vector<test::FakeModelHub::File> files;
  for (const auto& entry : fs::directory_iterator(staging))
    files.push_back({entry.path().filename().string(), platform::paths::readFile(entry.path())});
  hub.addModel(modelID, files);

  const auto response = stream(request({say(MessageRole::user, "Hi")}));
  EXPECT_EQ(response.content, "Fetched");
  EXPECT_TRUE(MLXModelPaths::isModelDownloaded(MLXModelPaths::directory(modelID)));
  EXPECT_EQ(hub.listingRequests(), 1u);
}

}  // namespace
}  // namespace kivo::plugin_llm_provider_mlx
