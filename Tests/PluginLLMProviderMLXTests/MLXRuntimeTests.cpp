/*
 * Tests the runtime's handling of model loading, chat sessions, failures and idle release against
 * the scripted engine. Time moves only when a test advances the main actor, so waits of many
 * minutes run at once. Most checks compare the engine's records before and after a run: a new
 * entry in `loadedDirectories` means a load, one in `sessionOptions` a new session, and the last
 * entry in `calls` shows the messages it was fed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "KitLocalLM/RuntimeFailure.hpp"
#include "Platform/Async/Cancellation.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Log/LogSink.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "PluginLLMProviderMLX/MLXModelPaths.hpp"
#include "PluginLLMProviderMLX/MLXProviderError.hpp"
#include "MLXRuntimeFixture.hpp"

namespace kivo::plugin_llm_provider_mlx {
namespace {

namespace fs = std::filesystem;
using kit_llm::LLMMessage;
using kit_llm::MessageRole;
using test_support::FakeEngine;
using test_support::message;
using Strings = std::vector<std::string>;

class MLXRuntimeTests : public test_support::MLXRuntimeFixture {
 protected:
  // Turns a failed run into its text so it can be compared in one line. Only provider errors are
  // caught; a different exception, such as a cancellation, leaves the helper and fails the test.
  std::string failureOf(kit_llm::LLMRequest built, bool streaming = true, std::string model = modelID) {
    try {
      run(std::move(built), streaming, std::move(model));
    } catch (const MLXProviderError& error) {
      return error.what();
    }
    return "no failure";
  }
  // A first turn and its reply, as the follow-up request repeats them.
  std::vector<LLMMessage> firstTurn() {
    std::vector<LLMMessage> messages{message(MessageRole::user, "a")};
    const auto response = run(request(messages), true);
    // The tool calls are copied along with the text because the runtime compares the repeated
    // history with what it consumed, and a difference would start a new session.
    LLMMessage reply = message(MessageRole::assistant, response.content);
    reply.toolCalls = response.toolCalls;
    messages.push_back(reply);
    return messages;
  }
  // The temporary directory is shared with other processes, so the number means something only
  // when compared with an earlier count.
  static std::size_t sessionFolders() {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(platform::paths::temporaryDirectory())) {
      if (entry.path().filename().string().starts_with("kivo-mlx-session-")) ++count;
    }
    return count;
  }
};

TEST_F(MLXRuntimeTests, StreamedTurnsAnnounceLoadingOnlyForAnotherModelAndASendAnnouncesNothing) {
  const auto response = run(request({message(MessageRole::user, "hi")}), true);
  EXPECT_EQ(titles(), (Strings{"Loading model…", "Processing prompt…", "生成中", "生成中", "结束"}));
  EXPECT_EQ(response.content, "Hello");
  EXPECT_EQ(response.model, modelID);
  EXPECT_EQ(response.inputTokenCount, 5);
  EXPECT_EQ(chunks.back().isDone, true);
  EXPECT_TRUE(runtime->isModelResident(modelID));
  EXPECT_EQ(fake.loadedDirectories, std::vector<fs::path>{MLXModelPaths::directory(modelID)});
  EXPECT_TRUE(runtime->hasChatSession());

  chunks.clear();
  // This request does not repeat the earlier messages, so it is no follow-up, but the model is
  // still resident and no loading title appears.
  run(request({message(MessageRole::user, "again")}), true);
  EXPECT_EQ(titles(), (Strings{"Processing prompt…", "生成中", "生成中", "结束"}));

  chunks.clear();
  // Taken before the one-shot run so that the checks below can show it neither replaces the
  // persistent session nor leaves a session folder behind.
  const auto continuation = runtime->chatContinuation();
  const auto folders = sessionFolders();
  run(request({message(MessageRole::user, "once")}), false);
  EXPECT_EQ(titles(), (Strings{"生成中", "生成中", "结束"}));
  EXPECT_EQ(runtime->chatContinuation(), continuation);
  EXPECT_EQ(sessionFolders(), folders);
  EXPECT_EQ(fake.loadedDirectories.size(), 1u);

  chunks.clear();
  // Only one model is resident at a time: loading the second releases the first.
  run(request({message(MessageRole::user, "switch")}), true, otherModelID);
  EXPECT_EQ(titles().front(), "Loading model…");
  EXPECT_TRUE(runtime->isModelResident(otherModelID));
  EXPECT_FALSE(runtime->isModelResident(modelID));
}

TEST_F(MLXRuntimeTests, AFollowUpFeedsThePersistentSessionOnlyTheNewMessage) {
  auto messages = firstTurn();
  messages.push_back(message(MessageRole::user, "b"));
  fake.turns.push_back(FakeEngine::reply("Again", 7));
  const auto response = run(request(messages), true);
  ASSERT_EQ(fake.calls.size(), 2u);
  EXPECT_EQ(fake.calls[1].chat, fake.calls[0].chat);
  // The session already holds "a" and its reply, so only "b" is fed. The same chat pointer and the
  // single options entry show that no second session was made.
  EXPECT_EQ(fake.calls[1].messages, std::vector<lm::ChatMessage>{lm::ChatMessage::user("b")});
  EXPECT_EQ(fake.sessionOptions.size(), 1u);
  EXPECT_EQ(response.cachedInputTokenCount, 7);
  // The reply reports 5 prompt tokens and 7 cached ones, and the response adds them: 5 + 7 = 12.
  EXPECT_EQ(response.inputTokenCount, 12);
  // The record holds the three messages of the request; the new reply "Again" is not among them.
  EXPECT_EQ(runtime->chatContinuation()->consumedMessages, messages);
}

TEST_F(MLXRuntimeTests, AnyChangeOfIdentityOrHistoryStartsANewSession) {
  // Each change touches one thing the session is matched on. Index 0 is the user's first message
  // and index 1 the model's reply to it.
  const std::vector<std::pair<std::string, std::function<void(kit_llm::LLMRequest&)>>> changes{
      {"conversation", [](auto& r) { r.conversationID = platform::foundation::UUID::random(); }},
      {"provider", [](auto& r) { r.providerID = "mlx-coder"; }},
      {"tools", [](auto& r) { r.tools = std::vector{kit_llm::LLMFunctionSchema("t", "d", platform::json::Json::object())}; }},
      {"earlier message", [](auto& r) { r.messages[0].content = "edited"; }},
      {"last reply", [](auto& r) { r.messages[1].content = "other"; }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    // A fresh conversation for each case keeps the session left by the case before from playing a
    // part.
    conversation = platform::foundation::UUID::random();
    auto messages = firstTurn();
    messages.push_back(message(MessageRole::user, "b"));
    auto followUp = request(messages);
    change(followUp);
    const auto sessions = fake.sessionOptions.size();
    run(followUp, true);
    EXPECT_EQ(fake.sessionOptions.size(), sessions + 1);
    // A new session knows nothing of the conversation, so all three messages are fed, not just the
    // last.
    EXPECT_EQ(fake.calls.back().messages.size(), 3u);
  }
}

TEST_F(MLXRuntimeTests, AStreamWhileAnotherHoldsTheSessionRunsOneShotAndTheFirstKeepsTheSession) {
  FakeEngine::Turn held = FakeEngine::reply("First");
  // The two text pieces are delivered, but the channel stays open, so the first generation remains
  // in progress while the second one runs.
  held.hold = true;
  fake.turns.push_back(held);
  auto first = start(request({message(MessageRole::user, "one")}), true);
  mainActor.runUntilIdle();
  ASSERT_TRUE(fake.held);
  const auto second = run(request({message(MessageRole::user, "two")}), true);
  EXPECT_EQ(second.content, "Hello");
  // The second stream has finished without leaving a session, and the first has not yet handed its
  // own back, so there is none at this point.
  EXPECT_FALSE(runtime->hasChatSession());

  // Ending the held channel lets the first generation complete and store its session; its consumed
  // history starts with "one", not "two".
  fake.held->finish();
  mainActor.runUntilIdle();
  ASSERT_TRUE(first.isFinished());
  EXPECT_EQ(first.result().content, "First");
  ASSERT_TRUE(runtime->chatContinuation());
  EXPECT_EQ(runtime->chatContinuation()->consumedMessages[0].content, "one");
}

TEST_F(MLXRuntimeTests, EveryGenerationChecksTheFilesAndDownloadsWhatWentMissing) {
  run(request({message(MessageRole::user, "hi")}), true);
  const auto requests = hub.fileRequests(modelID, "config.json").size();
  // Removing one file makes the next generation fetch it again, although the model in memory is
  // still good: the load count stays at 1.
  fs::remove(MLXModelPaths::directory(modelID) / "config.json");
  run(request({message(MessageRole::user, "hi")}), true);
  EXPECT_EQ(hub.fileRequests(modelID, "config.json").size(), requests + 1);
  EXPECT_EQ(fake.loadedDirectories.size(), 1u);
}

TEST_F(MLXRuntimeTests, FailuresBeforeTheTurnHaveTheirTexts) {
  // Status and error messages are not passed to the model, so nothing is left to ask. The check
  // comes after the download and the load, as the next line shows.
  EXPECT_EQ(failureOf(request({message(MessageRole::status, "s"), message(MessageRole::error, "e")})), "消息内容为空");
  EXPECT_TRUE(runtime->isModelResident(modelID));  // downloaded and loaded all the same
  EXPECT_EQ(failureOf(request({message(MessageRole::user, "x")}), true, "mlx-community/absent-4bit"),
            "MLX 模型下载失败：模型下载未完成");

  // A runtime failure and a plain standard exception are reported with the same prefix, both when
  // streaming and when sending.
  fake.loadFailure = std::make_exception_ptr(lm::RuntimeFailure("unknown model_type"));
  EXPECT_EQ(failureOf(request({message(MessageRole::user, "x")}), true, otherModelID),
            "MLX 模型加载失败：unknown model_type");
  // The first model was resident at the start; after the failed switch no container is left, not
  // even the old one.
  EXPECT_FALSE(runtime->hasContainer());
  fake.loadFailure = std::make_exception_ptr(std::runtime_error("tokenizer.json unreadable"));
  EXPECT_EQ(failureOf(request({message(MessageRole::user, "x")}), false, otherModelID),
            "MLX 模型加载失败：tokenizer.json unreadable");
  // Failed generations have to be counted out too, since a model is not released while a
  // generation counts as active.
  EXPECT_EQ(runtime->activeGenerationCount(), 0);
}

TEST_F(MLXRuntimeTests, AnMLXFailureInATurnUnloadsTheModelAndIsLogged) {
  std::vector<std::string> lines;
  auto sink = platform::log::addSink([&](const platform::log::Record& record) {
    if (record.subsystem == "com.vorlane.kivo.plugin.llm-provider.mlx") lines.push_back(record.text);
  });
  // A first good turn leaves a model and a session in place, so the checks below can show that the
  // failure removed both.
  run(request({message(MessageRole::user, "hi")}), true);
  FakeEngine::Turn broken;
  broken.events.push_back(lm::TextPiece{"par"});
  broken.failure = std::make_exception_ptr(lm::RuntimeFailure("kernel fault"));
  fake.turns.push_back(broken);
  EXPECT_EQ(failureOf(request({message(MessageRole::user, "hi")})), "MLX 模型生成失败：kernel fault");
  EXPECT_FALSE(runtime->hasContainer());
  EXPECT_FALSE(runtime->hasChatSession());
  ASSERT_EQ(lines.size(), 1u);
  // Only the end is compared because the line begins with the plugin's prefix.
  EXPECT_TRUE(lines[0].ends_with("MLX 生成失败，已释放模型容器：kernel fault"));

  run(request({message(MessageRole::user, "hi")}), true);
  // The next request loads the model again: one load before the fault and one after it makes 2.
  EXPECT_EQ(fake.loadedDirectories.size(), 2u);
}

TEST_F(MLXRuntimeTests, ARejectedToolCallFailsWithoutTheFinalChunkEvenAfterAnAcceptedOne) {
  // Only the reason and the name are set, so the error text ends with the name and no further
  // explanation follows.
  lm::RejectedToolCall rejected;
  rejected.reason = lm::RejectionReason::undeclaredTool;
  rejected.name = "rm";
  FakeEngine::Turn turn;
  // The accepted call comes first and its chunk is already out when the rejection arrives. The
  // last title is therefore the tool call, and the closing title never follows.
  turn.events = {lm::ToolCall{"ls", {}, std::nullopt}, rejected, lm::GenerationInfo{}};
  fake.turns.push_back(turn);
  EXPECT_EQ(failureOf(request({message(MessageRole::user, "hi")})), "MLX 模型的工具调用被拒绝（undeclared_tool）：rm");
  EXPECT_EQ(titles().back(), "工具调用");
}

TEST_F(MLXRuntimeTests, TheModelIsReleasedAfterSixHundredIdleSecondsOnly) {
  run(request({message(MessageRole::user, "hi")}), true);
  // The limit is exact: still loaded at 599 seconds, released at 599 + 1 = 600.
  mainActor.advance(std::chrono::seconds(599));
  EXPECT_TRUE(runtime->hasContainer());
  mainActor.advance(std::chrono::seconds(1));
  EXPECT_FALSE(runtime->hasContainer());
  EXPECT_FALSE(runtime->session().hasActiveContainer);

  // A timer that fires while a generation runs does nothing; that generation's end re-arms it.
  run(request({message(MessageRole::user, "hi")}), true);
  // The slow turn starts 300 seconds into the idle period. Advancing 700 more passes the 600 mark
  // of the old timer while the turn is still held, and the model has to stay.
  mainActor.advance(std::chrono::seconds(300));
  FakeEngine::Turn held = FakeEngine::reply("Slow");
  held.hold = true;
  fake.turns.push_back(held);
  auto slow = start(request({message(MessageRole::user, "slow")}), true);
  mainActor.runUntilIdle();
  mainActor.advance(std::chrono::seconds(700));
  EXPECT_TRUE(runtime->hasContainer());
  fake.held->finish();
  mainActor.runUntilIdle();
  ASSERT_TRUE(slow.isFinished());
  // The wait is counted from the end of the slow turn, so a full 600 seconds have to pass again.
  mainActor.advance(std::chrono::seconds(599));
  EXPECT_TRUE(runtime->hasContainer());
  mainActor.advance(std::chrono::seconds(1));
  EXPECT_FALSE(runtime->hasContainer());
}

TEST_F(MLXRuntimeTests, ACancelledContinuedTurnDropsTheSession) {
  auto messages = firstTurn();
  messages.push_back(message(MessageRole::user, "b"));
  FakeEngine::Turn held = FakeEngine::reply("Never");
  held.hold = true;
  fake.turns.push_back(held);
  auto turn = start(request(messages), true);
  mainActor.runUntilIdle();
  // Call 0 is the first turn and call 1 the continued one; this confirms that the turn reached the
  // engine before it is cancelled.
  ASSERT_EQ(fake.calls.size(), 2u);
  turn.cancel();
  mainActor.runUntilIdle();
  ASSERT_TRUE(turn.isFinished());
  EXPECT_THROW(turn.result(), platform::async::CancellationError);
  EXPECT_FALSE(runtime->hasChatSession());
  EXPECT_TRUE(fake.held->isFinished());  // the reader closed the channel, which stops the generation

  // The same request again. The cancelled turn left the session partly advanced, so it cannot be
  // continued: a second session is created and fed the whole history of three messages.
  run(request(messages), true);
  EXPECT_EQ(fake.sessionOptions.size(), 2u);
  EXPECT_EQ(fake.calls.back().messages.size(), 3u);
}

TEST_F(MLXRuntimeTests, TheProcesssRecordOfTheLoadedModelKeepsItFromBeingDeleted) {
  // A runtime writing the process's record, as the shared one does, and a download manager that
  // reads it, as the shared one does.
  MLXRuntime::Dependencies dependencies;
  dependencies.engine = fake.engine();
  dependencies.downloads = downloads;
  // This record belongs to the process and outlives the fixture, so the model has to be unloaded
  // before the test ends or later tests would see it as loaded.
  dependencies.session = &runtimeModelSession();
  runtime = MLXRuntime::make(std::move(dependencies));
  // The empty callback stands where the fixture passes one that answers false, so this manager
  // consults the process's record. Both managers work on the same model folder.
  auto deleting = MLXDownloadManager::make({&store, {}, [](const fs::path&) { return std::nullopt; }, root / "kit"});
  run(request({message(MessageRole::user, "hi")}), true);
  // The refusal comes before anything is removed: the model still counts as downloaded afterwards.
  // Once unloaded, the same call deletes the folder.
  EXPECT_THROW(deleting->deleteModel(modelID), MLXProviderError);
  EXPECT_TRUE(MLXModelPaths::isModelDownloaded(MLXModelPaths::directory(modelID)));
  runtime->unloadModel();
  deleting->deleteModel(modelID);
  EXPECT_FALSE(fs::exists(MLXModelPaths::directory(modelID)));
}

TEST_F(MLXRuntimeTests, ToolsBecomeSpecsWithASortedSignature) {
  // No tools and an empty list give the same result, so a request with either one matches a
  // session started with the other.
  EXPECT_EQ(MLXRuntime::toolSpecs(std::nullopt), std::nullopt);
  EXPECT_EQ(MLXRuntime::toolSpecs(std::vector<kit_llm::LLMFunctionSchema>{}), std::nullopt);
  EXPECT_EQ(MLXRuntime::toolsSignature(std::nullopt), "");
  const auto parameters = platform::json::Json::parse(R"({"type":"object","properties":{"z":{"type":"string"}}})");
  const auto specs = MLXRuntime::toolSpecs(std::vector{kit_llm::LLMFunctionSchema("read", "Reads", parameters)});
  ASSERT_TRUE(specs);
  // The spec keeps its own key order, with "type" before "function" and "name" before
  // "description". The signature below sorts keys at each level, so it does not depend on the
  // order in which a spec was built.
  EXPECT_EQ(*lm::JSONValue((*specs)[0]).compactText(),
            R"({"type":"function","function":{"name":"read","description":"Reads","parameters":{"properties":{"z":{"type":"string"}},"type":"object"}}})");
  EXPECT_EQ(MLXRuntime::toolsSignature(specs),
            R"([{"function":{"description":"Reads","name":"read","parameters":{"properties":{"z":{"type":"string"}},"type":"object"}},"type":"function"}])");

  run(request({message(MessageRole::user, "hi")}), false);
  ASSERT_EQ(fake.sessionOptions.size(), 1u);
  EXPECT_EQ(fake.sessionOptions[0].toolSpecs, std::nullopt);
  EXPECT_EQ(fake.sessionOptions[0].instructions, std::nullopt);
  // The literal needs its `f`: the parameter is compared as a float, and 0.7 as a double is a
  // slightly different number.
  EXPECT_EQ(fake.sessionOptions[0].parameters.temperature, 0.7f);
}

}  // namespace
}  // namespace kivo::plugin_llm_provider_mlx
