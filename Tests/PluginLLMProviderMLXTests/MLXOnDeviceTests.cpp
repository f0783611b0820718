/*
 * Runs the Qwen family provider end to end over the standard engine, with small generated models
 * in place of real ones. A test puts a scripted model either straight into the cache folder or on
 * the loopback hub, sends a request through the provider, and checks the response, the chunk
 * titles and the hub's request counts. Chunks from streamed calls pile up in the fixture's
 * `chunks`, so a test that reads titles twice clears them in between.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FakeHttpServer/FakeModelHub.hpp"
#include "KitLocalLMTestModels/TestModels.hpp"
#include "MLXRuntimeFixture.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "PluginLLMProviderMLX/MLXModelPaths.hpp"
#include "PluginLLMProviderMLX/MLXProviderBase.hpp"
#include "PluginLLMProviderMLX/MLXProviderError.hpp"
#include "Support/AwaitTask.hpp"

namespace kivo::plugin_llm_provider_mlx {
namespace {

namespace fs = std::filesystem;
namespace models = kit_local_lm::test_models;
using kit_llm::MessageRole;
using test_support::message;
using Strings = std::vector<std::string>;

// The family provider over the real on-device runtime, with generated models in its cache.
class MLXOnDeviceTests : public test_support::MLXRuntimeFixture {
 protected:
  // The base SetUp is not called, so the hub starts empty and each test supplies its own model. An
  // empty engine makes `makeRuntime` use the standard one instead of the fake.
  void SetUp() override {
    makeRuntime({});
    provider = std::make_shared<QwenMLXProvider>("mlx-qwen", "Qwen", MLXProviderBase::Services{runtime, downloads});
  }
  void TearDown() override {
    // Unload while the temporary folder and the main actor still exist; the fixture's members are
    // destroyed only after TearDown.
    runtime->unloadModel();
    MLXRuntimeFixture::TearDown();
  }

  // Call this before the first request. The hub offers no model in these tests, so an answer can
  // only come from the folder written here.
  void installModel(const models::ScriptedReply& script) {
    const fs::path directory = MLXModelPaths::directory(modelID);
    models::writeSuccessorModel(directory, script);
    models::writeCompletionMarker(directory);
  }
  kit_llm::LLMResponse stream(kit_llm::LLMRequest built) {
    auto onChunk = [this](kit_llm::LLMStreamChunk chunk) -> platform::async::Task<void> {
      chunks.push_back(std::move(chunk));
      co_return;
    };
    return test::await(mainActor, provider->stream(std::move(built), onChunk));
  }
  static kit_llm::LLMFunctionSchema tool(const std::string& name) {
    return kit_llm::LLMFunctionSchema(
        name, "Looks it up", platform::json::Json::parse(R"({"type":"object","properties":{"city":{"type":"string"}}})"));
  }

  std::shared_ptr<QwenMLXProvider> provider;
};

TEST_F(MLXOnDeviceTests, AGeneratedModelAnswersStreamedAndSentAndAFollowUpReusesTheCache) {
  installModel({{"Hello", ", world", "!"}});
  const auto first = stream(request({message(MessageRole::user, "Hi")}));
  EXPECT_EQ(first.content, "Hello, world!");
  EXPECT_EQ(titles(), (Strings{"Loading model…", "Processing prompt…", "生成中", "生成中", "生成中", "结束"}));
  EXPECT_EQ(first.stopReason, "stop");
  EXPECT_EQ(first.cachedInputTokenCount, std::nullopt);

  chunks.clear();
  // The follow-up must repeat the first reply word for word and keep the fixture's conversation
  // id; a changed history would start a new session and leave no cached tokens to count.
  const auto followUp =
      stream(request({message(MessageRole::user, "Hi"), message(MessageRole::assistant, first.content),
                      message(MessageRole::user, "More")}));
  EXPECT_EQ(followUp.content, first.content);
  ASSERT_TRUE(followUp.cachedInputTokenCount);
  EXPECT_GT(*followUp.cachedInputTokenCount, 0);
  EXPECT_EQ(titles().front(), "Processing prompt…");

  const auto sent = test::await(mainActor, provider->send(request({message(MessageRole::user, "Hi")})));
  EXPECT_EQ(sent.content, "Hello, world!");
  EXPECT_EQ(sent.model, modelID);
  EXPECT_TRUE(provider->isModelResident(modelID));
}

TEST_F(MLXOnDeviceTests, ADeclaredToolCallGetsAFreshIdAndAnUndeclaredOneIsRejected) {
  // The script emits this call whatever tools the request offers, so the same model serves both
  // the accepted and the rejected case.
  installModel({models::hermesToolCallPieces("get_weather", R"({"city": "Paris"})")});
  auto declared = request({message(MessageRole::user, "Weather?")});
  declared.tools = std::vector{tool("get_weather")};
  const auto response = stream(declared);
  ASSERT_TRUE(response.toolCalls);
  ASSERT_EQ(response.toolCalls->size(), 1u);
  EXPECT_EQ((*response.toolCalls)[0].name, "get_weather");
  // The arguments are parsed and written again in compact form: the space after the colon in the
  // script is gone.
  EXPECT_EQ((*response.toolCalls)[0].arguments, R"({"city":"Paris"})");
  EXPECT_TRUE(platform::foundation::UUID::parse((*response.toolCalls)[0].id));

  auto undeclared = request({message(MessageRole::user, "Weather?")});
  undeclared.tools = std::vector{tool("get_time")};
  try {
    stream(undeclared);
    ADD_FAILURE();
  } catch (const MLXProviderError& error) {
    EXPECT_EQ(std::string(error.what()),
              "MLX 模型的工具调用被拒绝（undeclared_tool）：get_weather。no tool of that name was offered");
  }
}

TEST_F(MLXOnDeviceTests, AModelMissingFromTheCacheIsDownloadedFromTheHubThenLoadedAndAsked) {
  // The staging folder lies outside the model's cache directory and gets no completion marker, so
  // the download itself must leave the model marked as complete.
  const fs::path staging = root / "staging";
  models::writeSuccessorModel(staging, {{"Fetched"}});
  std::vector<test::FakeModelHub::File> files;
  for (const auto& entry : fs::directory_iterator(staging))
    files.push_back({entry.path().filename().string(), platform::paths::readFile(entry.path())});
  hub.addModel(modelID, files);

  const auto response = stream(request({message(MessageRole::user, "Hi")}));
  EXPECT_EQ(response.content, "Fetched");
  EXPECT_TRUE(MLXModelPaths::isModelDownloaded(MLXModelPaths::directory(modelID)));
  EXPECT_EQ(hub.listingRequests(), 1u);
}

TEST_F(MLXOnDeviceTests, AModelOfATypeTheRuntimeDoesNotBuildIsRefusedBeforeItsWeightsAreFetched) {
  hub.addModel(modelID, {{"config.json", R"({"model_type": "rwkv7", "hidden_size": 64})"},
                         {"tokenizer.json", "{}"},
                         {"model.safetensors", std::string(4096, 'w')}});
  try {
    stream(request({message(MessageRole::user, "Hi")}));
    ADD_FAILURE() << "the model was not refused";
  } catch (const MLXProviderError& error) {
    EXPECT_EQ(std::string(error.what()), "MLX 模型加载失败：model type rwkv7 is not supported by this runtime");
  }
  // The config alone is enough to refuse the model: it is fetched once, and neither the tokenizer
  // nor the 4096 bytes of weights are requested.
  EXPECT_EQ(hub.fileRequests(modelID, "config.json").size(), 1u);
  EXPECT_TRUE(hub.fileRequests(modelID, "model.safetensors").empty());
  EXPECT_TRUE(hub.fileRequests(modelID, "tokenizer.json").empty());
  EXPECT_FALSE(MLXModelPaths::isModelDownloaded(MLXModelPaths::directory(modelID)));
}

}  // namespace
}  // namespace kivo::plugin_llm_provider_mlx
