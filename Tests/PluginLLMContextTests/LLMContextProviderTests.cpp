#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "LLMContextFitting/MessageFitting.hpp"
#include "LLMContextFitting/ToolResultClearing.hpp"
#include "LLMContextStores/CompressionBlockStore.hpp"
#include "LLMContextStores/ContextSummaryStore.hpp"
#include "LLMContextSummary/SummaryGeneration.hpp"
#include "LLMContextTiers/FoldChoice.hpp"
#include "LLMContextTiers/SummaryBlockTiers.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "PluginLLMContext/DialogueWindow.hpp"
#include "PluginLLMContext/LLMContextProvider.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"
#include "ProviderLLMContext/AuxiliaryUsageLedger.hpp"
#include "ProviderLLMContext/LLMContextTokenEstimator.hpp"
#include "ProviderLLMManager/DefaultLLMManager.hpp"
#include "ProviderMessage/DefaultMessageManager.hpp"
#include "ProviderMessage/MessageTimelineEvent.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

using kivo::kit_llm::LLMModelID;
using kivo::kit_llm::LLMModelInfo;
using kivo::kit_llm::LLMProviderInfo;
using kivo::kit_llm::LLMRequest;
using kivo::kit_llm::LLMResponse;
using kivo::llm_context_stores::CompressionBlock;
using kivo::llm_context_stores::CompressionBlockStore;
using kivo::llm_context_stores::ContextSummaryStore;
using kivo::llm_context_summary::SummaryGenerator;
using kivo::llm_context_summary::SummaryRefreshOutcome;
using kivo::platform::async::ScopedMainActor;
using kivo::platform::async::Task;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::plugin_llm_context::DialogueWindow;
using kivo::plugin_llm_context::LLMContextProvider;
using kivo::provider_llm_context::LLMContextBudget;
using kivo::provider_llm_context::LLMContextEstimateSource;
using kivo::provider_llm_context::LLMContextPreparationMode;
using kivo::provider_llm_context::LLMContextPreparationRequest;
using kivo::provider_llm_context::LLMContextPreparationResult;
using kivo::provider_message::Message;
using kivo::provider_message::MessageRole;
using kivo::provider_message::MessageTimelineEvent;
using kivo::provider_message::MessageToolCall;

constexpr std::int64_t window = 60000;

LLMModelInfo model(std::string id, std::optional<std::int64_t> contextWindow) {
  return LLMModelInfo(std::move(id), std::nullopt, contextWindow, std::nullopt, std::nullopt, true, false, true, false,
                      std::nullopt);
}

// A vendor that records every request and answers through `answer` (which may throw).
class Vendor final : public kivo::kit_llm::SuperLLMProvider {
 public:
  Vendor(std::string id, std::vector<LLMModelInfo> models, std::optional<std::string> utility)
      : info(id, id, "", "", {}, false, std::nullopt, std::nullopt, kivo::kit_llm::LLMProviderAPIFormat::openAI, "",
             std::move(utility)) {
    info.defaultModel = models.front().id;
    info.models = std::move(models);
  }
  std::string id() const override { return info.id; }
  LLMProviderInfo providerInfo() const override { return info; }
  Task<LLMResponse> send(LLMRequest request) override {
    requests.push_back(request);
    co_return answer(requests.back());
  }

  LLMProviderInfo info;
  std::vector<LLMRequest> requests;
  std::function<LLMResponse(const LLMRequest&)> answer = [](const LLMRequest& request) {
    LLMResponse response;
    response.content = "SUMMARY by " + request.model.value_or("?");
    response.inputTokenCount = 100;
    response.outputTokenCount = 20;
    return response;
  };
};

std::string text(std::size_t bytes, char fill) { return std::string(bytes, fill); }

class LLMContextProviderTests : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = kivo::test::makeTempDirectory("llm-context");
    vendor = std::make_shared<Vendor>("vendor", std::vector{model("main", window), model("mini", 32000)}, std::nullopt);
    llm->registerProvider(vendor);
    conversationID = conversations->createConversation("c", std::nullopt, "vendor", "main");
    reopen();
  }

  // A provider over the stores in `directory`, as after a start of the server.
  void reopen() {
    blockStore = CompressionBlockStore::open(directory);
    summaryStore = ContextSummaryStore::open(directory);
    ledger = std::make_shared<kivo::provider_llm_context::AuxiliaryUsageLedger>(nullptr);
    provider = LLMContextProvider::make(messages, conversations, llm, summaryStore, blockStore, ledger);
  }

  Message add(MessageRole role, std::string content) {
    Message message{.id = UUID::random(),
                    .conversationID = conversationID,
                    .role = role,
                    .content = std::move(content),
                    .createdAt = clock += 1.0};
    messages->insertMessage(message, conversationID);
    return message;
  }

  // One system message, then `count` user/assistant messages of about 400 tokens each.
  void addLongHistory(int count) {
    add(MessageRole::system, "You are helpful.");
    for (int index = 0; index < count; ++index)
      add(index % 2 == 0 ? MessageRole::user : MessageRole::assistant, std::to_string(index) + text(1200, 'x'));
  }

  LLMContextPreparationRequest request(LLMContextPreparationMode mode = LLMContextPreparationMode::beforeSend) {
    return LLMContextPreparationRequest(conversationID, LLMModelID::make("vendor", "main"), "vendor", "main",
                                        LLMContextBudget(window, 0, 0.6), mode);
  }

  // Runs the task to its end, letting the refresh pause pass.
  template <class T>
  T run(Task<T> task) {
    auto handle = kivo::platform::async::spawn(std::move(task));
    for (int round = 0; round < 10 && !handle.isFinished(); ++round) {
      mainActor.runUntilIdle();
      mainActor.advance(LLMContextProvider::refreshDebounce);
    }
    mainActor.runUntilIdle();
    EXPECT_TRUE(handle.isFinished());
    return handle.result();
  }

  // Runs the task with the clock standing still: no pause of a refresh ends.
  template <class T>
  std::optional<T> runWithoutTime(Task<T> task) {
    auto handle = kivo::platform::async::spawn(std::move(task));
    for (int round = 0; round < 200 && !handle.isFinished(); ++round) {
      mainActor.runUntilIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(handle.isFinished());
    return handle.isFinished() ? std::optional(handle.result()) : std::nullopt;
  }

  void settle() {
    for (int round = 0; round < 4; ++round) {
      mainActor.runUntilIdle();
      mainActor.advance(LLMContextProvider::refreshDebounce);
    }
    mainActor.runUntilIdle();
  }

  std::vector<Message> compactionRows() {
    std::vector<Message> rows;
    for (const auto& message : messages->messages(conversationID))
      if (MessageTimelineEvent::isActualContextCompaction(message)) rows.push_back(message);
    return rows;
  }

  ScopedMainActor mainActor;
  std::filesystem::path directory;
  Date clock = Date::now() - 2000.0;
  std::shared_ptr<kivo::provider_message::DefaultMessageManager> messages =
      std::make_shared<kivo::provider_message::DefaultMessageManager>();
  std::shared_ptr<kivo::provider_conversation::DefaultConversationManager> conversations =
      std::make_shared<kivo::provider_conversation::DefaultConversationManager>();
  std::shared_ptr<kivo::provider_llm_manager::DefaultLLMManager> llm =
      std::make_shared<kivo::provider_llm_manager::DefaultLLMManager>();
  std::shared_ptr<Vendor> vendor;
  UUID conversationID;
  std::shared_ptr<CompressionBlockStore> blockStore;
  std::shared_ptr<ContextSummaryStore> summaryStore;
  std::shared_ptr<kivo::provider_llm_context::AuxiliaryUsageLedger> ledger;
  std::shared_ptr<LLMContextProvider> provider;
};

TEST_F(LLMContextProviderTests, AHistoryUnderTheThresholdsIsSentWholeWithoutRowsThatAreNotDialogue) {
  add(MessageRole::system, "sys");
  add(MessageRole::user, "hello");
  add(MessageRole::error, "failed");
  add(MessageRole::status, "working");
  Message retry{.id = UUID::random(),
                .conversationID = conversationID,
                .role = MessageRole::system,
                .content = "retrying",
                .createdAt = clock += 1.0};
  retry.metadata[std::string(MessageTimelineEvent::metadataKey)] = "agent-loop-retry";
  messages->insertMessage(retry, conversationID);
  add(MessageRole::assistant, "hi");

  const auto result = run(provider->prepareContextForSend(request()));
  ASSERT_EQ(result.messages.size(), 3u);
  EXPECT_EQ(result.messages[1].content, "hello");
  EXPECT_EQ(result.messages[2].content, "hi");
  EXPECT_FALSE(result.didCompact);
  EXPECT_FALSE(result.didFallback);
  EXPECT_EQ(result.estimateSource, LLMContextEstimateSource::estimated);
  EXPECT_EQ(result.inputTokenLimit, LLMContextBudget(window, 0, 0.6).inputTokenLimit());
  EXPECT_TRUE(vendor->requests.empty());
}

TEST_F(LLMContextProviderTests, CalibrationRisesAtOnceFallsSmoothlyAndContextLimitsRaiseItWithACap) {
  const auto r = request();
  const auto key = LLMContextProvider::calibrationKey(r);
  EXPECT_EQ(key, "vendor/main");
  provider->recordActualInputTokens(3000, r, 1000);
  EXPECT_DOUBLE_EQ(provider->calibrationFactor(key), 3.0);
  provider->recordActualInputTokens(1000, r, 3000);
  EXPECT_DOUBLE_EQ(provider->calibrationFactor(key), 2.5);
  provider->recordActualInputTokens(0, r, 3000);  // nothing reported: unchanged
  EXPECT_DOUBLE_EQ(provider->calibrationFactor(key), 2.5);

  struct Case {
    std::optional<double> before;
    double after;
  };
  for (const auto& c : {Case{std::nullopt, 1.5625}, Case{1.25, 1.5625}, Case{2.0, 2.5}, Case{3.5, 4.0}}) {
    auto fresh = LLMContextProvider::make(messages, conversations, llm, nullptr, nullptr, nullptr);
    if (c.before) {
      fresh->recordActualInputTokens(static_cast<std::int64_t>(*c.before * 1000), r, 1000);
      ASSERT_DOUBLE_EQ(fresh->calibrationFactor(key), *c.before);
    }
    fresh->noteContextLimitExceeded(r);
    EXPECT_DOUBLE_EQ(fresh->calibrationFactor(key), c.after);
    fresh->deactivate();
  }
  EXPECT_EQ(LLMContextProvider::calibrationKey(LLMContextPreparationRequest(
                conversationID, std::nullopt, std::nullopt, std::nullopt, LLMContextBudget(std::nullopt, 0, 0.6),
                LLMContextPreparationMode::beforeSend)),
            "unknown-provider/unknown-model");
}

TEST_F(LLMContextProviderTests, AContextLimitMakesTheNextPreparationTrimOnceWhenNoBlockExists) {
  for (int index = 0; index < 4; ++index) add(MessageRole::user, "short " + std::to_string(index));
  provider->noteContextLimitExceeded(request());
  EXPECT_TRUE(provider->isForcedToCompact(conversationID));

  const auto forced = run(provider->prepareContextForSend(request()));
  EXPECT_TRUE(forced.didFallback);
  EXPECT_FALSE(forced.didCompact);
  EXPECT_FALSE(provider->isForcedToCompact(conversationID));
  settle();
  const auto next = run(provider->prepareContextForSend(request()));
  EXPECT_FALSE(next.didFallback);
  EXPECT_TRUE(vendor->requests.empty()) << "nothing old enough to fold";
}

TEST_F(LLMContextProviderTests, AHistoryOverTheHardThresholdFoldsAndIsSentCompactedWithOneRowPerFold) {
  addLongHistory(100);
  const auto newest = messages->messages(conversationID).back().content;
  const auto first = run(provider->prepareContextForSend(request()));
  ASSERT_TRUE(first.didCompact);
  EXPECT_FALSE(first.didFallback);
  EXPECT_LE(first.estimatedInputTokens, first.inputTokenLimit);
  ASSERT_EQ(vendor->requests.size(), 1u);
  const auto& call = vendor->requests.front();
  EXPECT_EQ(call.messages.front().content, SummaryGenerator::compressionPrompt());
  EXPECT_FALSE(call.tools.has_value());
  EXPECT_EQ(call.model, "main");

  // The system message, the summary, then the newest messages verbatim.
  ASSERT_GE(first.messages.size(), 3u);
  EXPECT_EQ(first.messages[0].content, "You are helpful.");
  EXPECT_EQ(first.messages[1].content, "Conversation summary (tier 1, older messages):\n\nSUMMARY by main");
  EXPECT_EQ(first.messages.back().content, newest);

  auto rows = compactionRows();
  ASSERT_EQ(rows.size(), 1u);
  const auto& metadata = rows.front().metadata;
  EXPECT_EQ(rows.front().content, "对话已压缩");
  EXPECT_EQ(metadata.at("contextCompactionReason"), "hard-threshold");
  EXPECT_EQ(metadata.at("contextCompactionContextWindowTokens"), std::to_string(window));
  EXPECT_EQ(metadata.at("contextCompactionEstimateSource"), "estimated");
  EXPECT_EQ(metadata.at("contextCompactionCompactedEstimate"), std::to_string(first.estimatedInputTokens));
  EXPECT_EQ(metadata.at("contextCompactionSpentTokens"), "120");
  EXPECT_EQ(metadata.at("contextCompactionSummaryModelName"), "main");

  // The same fold serves the next request without a model call and without another row.
  settle();
  const auto second = run(provider->prepareContextForSend(request()));
  settle();
  EXPECT_TRUE(second.didCompact);
  EXPECT_EQ(vendor->requests.size(), 1u);
  EXPECT_EQ(compactionRows().size(), 1u);

  // After a restart the stored block serves as well.
  provider->deactivate();
  reopen();
  const auto restarted = run(provider->prepareContextForSend(request()));
  settle();
  EXPECT_TRUE(restarted.didCompact);
  EXPECT_EQ(restarted.messages[1].content, first.messages[1].content);
  EXPECT_EQ(vendor->requests.size(), 1u);
  EXPECT_EQ(compactionRows().size(), 1u);

  // A restart whose store kept no block folds the same messages again: the row the earlier run
  // wrote for that fold stands for this one.
  provider->deactivate();
  run(blockStore->deleteBlocks(conversationID));
  reopen();
  EXPECT_TRUE(run(provider->prepareContextForSend(request())).didCompact);
  settle();
  EXPECT_EQ(compactionRows().size(), 1u) << "after a second fold of the same messages, " << vendor->requests.size()
                                         << " summary calls in all";
  EXPECT_EQ(vendor->requests.size(), 2u);

  // A deleted conversation takes its stored blocks along.
  run(provider->forgetConversation(conversationID));
  reopen();
  EXPECT_TRUE(run(provider->loadedBlocks(conversationID)).empty());
}

// What the provider holds of a conversation goes once keptConversations others were prepared after
// it; its next preparation reads the blocks from the store and sends what it sent before, with no
// new summary call and no second compaction row.
TEST_F(LLMContextProviderTests, AConversationPreparedLongAgoIsDroppedAndPreparedAsBefore) {
  addLongHistory(100);
  const auto first = run(provider->prepareContextForSend(request()));
  settle();
  ASSERT_TRUE(first.didCompact);
  const auto before = run(provider->prepareContextForSend(request()));
  settle();
  ASSERT_EQ(vendor->requests.size(), 1u);
  ASSERT_EQ(compactionRows().size(), 1u);

  const UUID compacted = conversationID;
  for (std::size_t index = 0; index < LLMContextProvider::keptConversations; ++index) {
    conversationID = UUID::random();
    add(MessageRole::user, "hello " + std::to_string(index));
    EXPECT_FALSE(run(provider->prepareContextForSend(request())).didCompact);
  }
  EXPECT_EQ(provider->heldConversationCount(), LLMContextProvider::keptConversations);
  EXPECT_FALSE(provider->blocks().contains(compacted));
  EXPECT_FALSE(provider->lastPreparationRequest(compacted));

  conversationID = compacted;
  const auto after = run(provider->prepareContextForSend(request()));
  settle();
  EXPECT_EQ(after, before);
  EXPECT_EQ(vendor->requests.size(), 1u);
  EXPECT_EQ(compactionRows().size(), 1u);
  EXPECT_EQ(run(provider->loadedBlocks(compacted)).size(), 1u);
}

// The send that needs the fold does not wait out the pause of the refresh it scheduled; a refresh
// scheduled by a send that does not wait for it keeps its pause.
TEST_F(LLMContextProviderTests, ASendWaitingForTheRefreshDoesNotWaitOutItsPause) {
  addLongHistory(100);
  const auto send = [&] { return runWithoutTime(provider->prepareContextForSend(request())); };
  const auto first = send();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->didCompact);
  EXPECT_EQ(vendor->requests.size(), 1u);

  // The history now fits beside the block: the send schedules a refresh and goes on without it.
  const auto second = send();
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->didCompact);
  EXPECT_TRUE(provider->hasSummaryTask(conversationID));
  settle();
  EXPECT_FALSE(provider->hasSummaryTask(conversationID));
  EXPECT_EQ(vendor->requests.size(), 1u);
}

// The refresh a completed turn schedules folds in the background; the next send takes that fold as
// the one it waits for (though more is left to fold than fits beside the blocks) and makes no
// summary call. So does the send after a send's own refresh folded once its pause was over. A send
// with no fold made since its last one waits for a fold again.
TEST_F(LLMContextProviderTests, AFoldMadeInTheBackgroundIsTheOneTheNextSendWaitsFor) {
  addLongHistory(600);
  const auto send = [&] { return runWithoutTime(provider->prepareContextForSend(request())); };
  const auto summaries = [](const LLMContextPreparationResult& result) {
    return std::count_if(result.messages.begin(), result.messages.end(),
                         [](const Message& message) { return message.content.starts_with("Conversation summary"); });
  };
  const auto endTurn = [&] {
    add(MessageRole::assistant, "done");
    provider->scheduleSummaryRefresh(request(LLMContextPreparationMode::prewarm), true);
    settle();
    EXPECT_FALSE(provider->hasSummaryTask(conversationID));
    add(MessageRole::user, "next");
  };

  const auto first = send();
  ASSERT_TRUE(first && first->didCompact);
  EXPECT_EQ(summaries(*first), 1);
  EXPECT_EQ(vendor->requests.size(), 1u);

  endTurn();
  EXPECT_EQ(vendor->requests.size(), 2u);
  const auto second = send();
  ASSERT_TRUE(second && second->didCompact);
  EXPECT_EQ(summaries(*second), 2);
  EXPECT_EQ(second->messages.back().content, "next");
  EXPECT_EQ(vendor->requests.size(), 2u);

  // The second send left its own refresh in its pause; the turn's refresh is that one.
  ASSERT_TRUE(provider->hasSummaryTask(conversationID));
  endTurn();
  EXPECT_EQ(vendor->requests.size(), 3u);
  const auto third = send();
  ASSERT_TRUE(third && third->didCompact);
  EXPECT_EQ(summaries(*third), 3);
  EXPECT_EQ(vendor->requests.size(), 3u);

  const auto fourth = send();
  ASSERT_TRUE(fourth && fourth->didCompact);
  EXPECT_EQ(summaries(*fourth), 4);
  EXPECT_EQ(vendor->requests.size(), 4u);
}

// Rows that are not dialogue do not count as the conversation moving on: a fold whose last message
// is the newest dialogue message is kept though an error row came after it.
TEST_F(LLMContextProviderTests, AFoldIsKeptWhenOnlyRowsThatAreNotDialogueFollowIt) {
  addLongHistory(100);
  add(MessageRole::error, "failed");
  const auto result = run(provider->prepareContextForSend(request()));
  EXPECT_TRUE(result.didCompact);
  EXPECT_EQ(vendor->requests.size(), 1u);
}

TEST_F(LLMContextProviderTests, AFailingUtilityModelIsFollowedByOneCallToTheMainModel) {
  vendor->info.recommendedUtilityModel = "mini";
  addLongHistory(60);
  vendor->answer = [](const LLMRequest& request) -> LLMResponse {
    if (request.model == "mini") throw std::runtime_error("overloaded");
    LLMResponse response;
    response.content = "SUMMARY by main";
    return response;
  };
  const auto outcome = run(provider->refreshSummary(request(LLMContextPreparationMode::prewarm)));
  EXPECT_EQ(outcome, SummaryRefreshOutcome::updated);
  ASSERT_EQ(vendor->requests.size(), 2u);
  EXPECT_EQ(vendor->requests[0].model, "mini");
  EXPECT_EQ(vendor->requests[1].model, "main");
  const auto blocks = run(provider->loadedBlocks(conversationID));
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks.front().modelName, "main");

  // A refusal of the utility model is not retried.
  vendor->requests.clear();
  provider->blocks().clear();
  vendor->answer = [](const LLMRequest&) {
    LLMResponse response;
    response.content = std::string(SummaryGenerator::refusalMarker);
    return response;
  };
  EXPECT_EQ(run(provider->refreshSummary(request(LLMContextPreparationMode::prewarm))), SummaryRefreshOutcome::refused);
  EXPECT_EQ(vendor->requests.size(), 1u);
}

TEST_F(LLMContextProviderTests, SchedulingCoalescesPerConversationAndNothingRunsOnceDeactivated) {
  addLongHistory(60);
  provider->scheduleSummaryRefresh(request(LLMContextPreparationMode::prewarm), true);
  provider->scheduleSummaryRefresh(request(LLMContextPreparationMode::emergency), true);
  EXPECT_TRUE(provider->hasSummaryTask(conversationID));
  settle();
  EXPECT_FALSE(provider->hasSummaryTask(conversationID));
  EXPECT_EQ(vendor->requests.size(), 1u);

  // The blocks still serve: the next refresh reuses them.
  EXPECT_EQ(run(provider->refreshSummary(request())), SummaryRefreshOutcome::reused);
  EXPECT_EQ(vendor->requests.size(), 1u);

  // A model that is no longer registered writes nothing.
  auto gone = request();
  gone.modelID = LLMModelID::make("retired", "model");
  EXPECT_EQ(run(provider->refreshSummary(gone)), SummaryRefreshOutcome::skipped);

  provider->deactivate();
  provider->scheduleSummaryRefresh(request(), false);
  EXPECT_FALSE(provider->hasSummaryTask(conversationID));
  EXPECT_EQ(run(provider->refreshSummary(request())), SummaryRefreshOutcome::skipped);
  EXPECT_EQ(vendor->requests.size(), 1u);
}

// A command output far larger than the model's input limit arrives after a long history: the
// history is folded and compacted, and the compacted request still begins with the user's prompt,
// carries the call and its output cut with a note of how much was left out, within the limit. The
// same holds when the trim has to do it (no summary can be written).
TEST_F(LLMContextProviderTests, ALargeOutputIsSentCutWithItsCallAfterTheUsersPrompt) {
  for (const bool summaries : {true, false}) {
    SCOPED_TRACE(summaries);
    if (!summaries) {
      vendor->answer = [](const LLMRequest&) -> LLMResponse { throw std::runtime_error("no summaries today"); };
      conversationID = conversations->createConversation("c2", std::nullopt, "vendor", "main");
    }
    addLongHistory(30);
    const auto prompt = add(MessageRole::user, "Print the build log.");
    Message call{.id = UUID::random(),
                 .conversationID = conversationID,
                 .role = MessageRole::assistant,
                 .content = "",
                 .createdAt = clock += 1.0};
    call.toolCalls = std::vector{MessageToolCall{.id = "call-log", .name = "run_command", .arguments = "{}"}};
    messages->insertMessage(call, conversationID);
    Message output{.id = UUID::random(),
                   .conversationID = conversationID,
                   .role = MessageRole::tool,
                   .content = text(300 * 1024, 'o'),
                   .createdAt = clock += 1.0};
    output.toolCallID = "call-log";
    messages->insertMessage(output, conversationID);

    const auto prepared = run(provider->prepareContextForSend(request()));
    EXPECT_EQ(prepared.didCompact, summaries);
    EXPECT_EQ(prepared.didFallback, !summaries);
    EXPECT_LE(prepared.estimatedInputTokens, prepared.inputTokenLimit);
    std::vector<Message> dialogue;
    for (const auto& message : prepared.messages)
      if (message.role != MessageRole::system) dialogue.push_back(message);
    ASSERT_GE(dialogue.size(), 3u);
    EXPECT_EQ(dialogue.front().role, MessageRole::user);
    const auto& sentOutput = dialogue.back();
    ASSERT_EQ(sentOutput.id, output.id);
    EXPECT_EQ(dialogue[dialogue.size() - 2].id, call.id);
    EXPECT_EQ(dialogue[dialogue.size() - 3].id, prompt.id);
    EXPECT_TRUE(sentOutput.content.ends_with(" of 307200 bytes left out]")) << sentOutput.content.substr(0, 40);
    EXPECT_GT(sentOutput.content.size(), 30000u);
  }
}

TEST_F(LLMContextProviderTests, ALeadingToolResultKeepsItsCallOnlyWhenTheCoveredMessageMadeIt) {
  add(MessageRole::user, "start");
  Message caller{.id = UUID::random(),
                 .conversationID = conversationID,
                 .role = MessageRole::assistant,
                 .content = "",
                 .createdAt = clock += 1.0};
  caller.toolCalls = std::vector{MessageToolCall{.id = "call-1", .name = "read_file", .arguments = "{}"}};
  messages->insertMessage(caller, conversationID);
  Message result{.id = UUID::random(),
                 .conversationID = conversationID,
                 .role = MessageRole::tool,
                 .content = "file text",
                 .createdAt = clock += 1.0};
  result.toolCallID = "call-1";
  messages->insertMessage(result, conversationID);
  add(MessageRole::assistant, "done");

  // The block covers the user message too: it goes in front of the tail again, so that the
  // dialogue still begins with it.
  struct Case {
    std::string callID;
    std::size_t expectedCount;  // prefix (1 summary) + the user message + kept tail
  };
  for (const auto& c : {Case{"call-1", 5u}, Case{"other", 3u}}) {
    auto history = run(provider->contextMessages(conversationID));
    history[2].toolCallID = c.callID;
    CompressionBlock block{.id = UUID::random(),
                           .conversationID = conversationID,
                           .summary = "summary",
                           .coveredThroughMessageID = caller.id,
                           .estimatedTokens = 3,
                           .createdAt = Date::now()};
    provider->blocks()[conversationID] = {block};
    const auto compaction = provider->compactFromBlocks(history, request());
    ASSERT_TRUE(compaction);
    EXPECT_FALSE(compaction->tailIncomplete);
    ASSERT_EQ(compaction->messages.size(), c.expectedCount) << c.callID;
    EXPECT_EQ(compaction->rawEstimate,
              kivo::provider_llm_context::LLMContextTokenEstimator::estimateTokens(compaction->messages));
    EXPECT_EQ(compaction->messages.back().content, "done");
    EXPECT_EQ(compaction->messages[1].content, "start");
    if (c.expectedCount == 5u) {
      EXPECT_EQ(compaction->messages[2].id, caller.id);
    }
  }
}

TEST_F(LLMContextProviderTests, TheUsageSnapshotUsesTheLastSendOfTheSameModel) {
  add(MessageRole::user, text(3000, 'a'));
  const auto none = run(provider->usageSnapshot(std::nullopt));
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->estimatedInputTokens);
  EXPECT_EQ(none->contextWindowTokens, window);

  const auto before = run(provider->usageSnapshot(conversationID));
  ASSERT_TRUE(before && before->estimatedInputTokens);
  EXPECT_EQ(*before->estimatedInputTokens, 1000 + 12);

  auto sent = LLMContextPreparationRequest(conversationID, LLMModelID::make("vendor", "main"), "vendor", "main",
                                           LLMContextBudget(window, 3000, 0.6), LLMContextPreparationMode::beforeSend);
  run(provider->prepareContextForSend(sent));
  const auto after = run(provider->usageSnapshot(conversationID));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->inputTokenLimit, before->inputTokenLimit - 3000);

  // A prewarm request is not a send: it does not become the conversation's last request.
  run(provider->prepareContextForSend(request(LLMContextPreparationMode::prewarm)));
  EXPECT_EQ(provider->lastPreparationRequest(conversationID)->budget.toolSchemaTokens, 3000);
}

// A history of every kind of message the window tells apart, from a seed: system rows among the
// dialogue, timeline and error rows, blank texts, texts above the cut limits, answers with calls
// and their results (some missing, some far from their call; with `resultDelay`, each result that
// many messages or more after its call; with `largePercent`, that share of texts of 60 KB to 660
// KB), then `toolRun` answers with one call each and its result, with no request among them, and
// with `fanOut`, a request answered by that many calls at once and their results.
std::vector<Message> mixedHistory(unsigned seed, std::size_t count, std::size_t toolRun, std::size_t resultDelay,
                                  UUID conversationID, int largePercent = 0, std::size_t fanOut = 0) {
  std::mt19937 random(seed);
  const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
  const auto size = [&] {
    if (largePercent > 0 && chance(largePercent)) return std::size_t{60000 + random() % 600000};
    if (chance(4)) return std::size_t{5000 + random() % 4000};
    if (chance(3)) return std::size_t{0};
    return std::size_t{40 + random() % 700};
  };
  std::vector<Message> history;
  std::vector<std::pair<std::string, std::size_t>> openCalls;  // id, position of the call
  Date clock = Date::now() - 100000.0;
  for (std::size_t index = 0; index < count; ++index) {
    Message message{.id = UUID::random(), .conversationID = conversationID, .createdAt = clock += 1.0};
    const int kind = static_cast<int>(random() % 100);
    const bool due = !openCalls.empty() && (resultDelay == 0 || openCalls.front().second + resultDelay <= index);
    if (due && kind < 30) {
      message.role = MessageRole::tool;
      const auto call = resultDelay == 0 ? random() % openCalls.size() : 0;
      message.toolCallID = openCalls[call].first;
      openCalls.erase(openCalls.begin() + static_cast<std::ptrdiff_t>(call));
    } else if (kind < 33) {
      message.role = MessageRole::system;
      if (chance(30)) message.metadata[std::string(MessageTimelineEvent::metadataKey)] = "agent-loop-retry";
    } else if (kind < 35) {
      message.role = MessageRole::error;
    } else if (kind < 65) {
      message.role = MessageRole::user;
    } else {
      message.role = MessageRole::assistant;
      if (chance(45)) {
        message.toolCalls.emplace();
        for (std::size_t call = 0, calls = 1 + random() % 2; call < calls; ++call) {
          const auto id = "call-" + std::to_string(index) + "-" + std::to_string(call);
          message.toolCalls->push_back(
              MessageToolCall{.id = id, .name = chance(70) ? "read_file" : "ask_user", .arguments = text(size(), '{')});
          openCalls.emplace_back(id, index);
        }
      }
    }
    message.content = text(size(), static_cast<char>('a' + index % 26));
    history.push_back(std::move(message));
  }
  for (std::size_t index = 0; index < toolRun; ++index) {
    const auto id = "run-" + std::to_string(index);
    Message call{.id = UUID::random(),
                 .conversationID = conversationID,
                 .role = MessageRole::assistant,
                 .content = text(size(), 'c'),
                 .createdAt = clock += 1.0};
    call.toolCalls = std::vector{MessageToolCall{.id = id, .name = "ls", .arguments = "{}"}};
    history.push_back(std::move(call));
    history.push_back(Message{.id = UUID::random(),
                              .conversationID = conversationID,
                              .role = MessageRole::tool,
                              .content = text(size(), 'r'),
                              .createdAt = clock += 1.0,
                              .toolCallID = id});
  }
  if (fanOut > 0) {
    history.push_back(Message{.id = UUID::random(),
                              .conversationID = conversationID,
                              .role = MessageRole::user,
                              .content = text(size(), 'u'),
                              .createdAt = clock += 1.0});
    Message call{.id = UUID::random(),
                 .conversationID = conversationID,
                 .role = MessageRole::assistant,
                 .createdAt = clock += 1.0};
    call.toolCalls.emplace();
    for (std::size_t index = 0; index < fanOut; ++index)
      call.toolCalls->push_back(MessageToolCall{.id = "fan-" + std::to_string(index), .name = "ls", .arguments = "{}"});
    history.push_back(std::move(call));
    for (std::size_t index = 0; index < fanOut; ++index) {
      history.push_back(Message{.id = UUID::random(),
                                .conversationID = conversationID,
                                .role = MessageRole::tool,
                                .content = text(size(), 'f'),
                                .createdAt = clock += 1.0,
                                .toolCallID = "fan-" + std::to_string(index)});
    }
  }
  return history;
}

// The compaction, the block order, the last-resort trim and the fold read of a history only what
// the window keeps: on what it keeps they give what they give on the whole dialogue, for long and
// short histories, tight and wide budgets, with and without blocks and with cleared results.
TEST_F(LLMContextProviderTests, TheDialogueWindowKeepsEverythingThePreparationReads) {
  struct Case {
    unsigned seed;
    std::size_t count;
    std::int64_t contextWindow;
    std::size_t blocks;
    bool clears;
    std::size_t toolRun = 0;
    std::size_t resultDelay = 0;
    int largePercent = 0;
    std::size_t fanOut = 0;
  };
  const Case cases[] = {{1, 600, 8000, 0, false},   {2, 600, 8000, 3, false},     {3, 900, 30000, 2, true},
                        {4, 40, 8000, 1, false},    {5, 900, 3000, 4, true},      {6, 1500, 200000, 2, false},
                        {7, 300, 60000, 1, true},   {8, 12, 2000, 0, false},      {9, 700, 16000, 5, true},
                        {10, 400, 8000, 2, false, 60}, {11, 400, 30000, 0, true, 120},
                        {12, 1200, 8000, 0, false, 0, 300}, {13, 1200, 8000, 2, false, 0, 150},
                        // Items of 60 KB to 660 KB among them: cut to their share of the room.
                        {14, 300, 128000, 0, false, 0, 0, 3},  {15, 300, 128000, 2, false, 0, 0, 3},
                        {16, 200, 30000, 1, true, 0, 0, 5},    {17, 120, 200000, 0, false, 6, 0, 8},
                        {18, 400, 128000, 3, false, 0, 40, 2},
                        // A newest answer whose many results take more than half of the room.
                        {19, 600, 128000, 0, false, 0, 0, 0, 260}, {20, 600, 128000, 2, false, 0, 0, 1, 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed);
    const auto stored = std::make_shared<const kivo::provider_message::MessageHistory>(
        mixedHistory(c.seed, c.count, c.toolRun, c.resultDelay, conversationID, c.largePercent, c.fanOut));
    auto window = std::make_shared<const DialogueWindow>(stored);
    auto whole = window->all();
    ASSERT_FALSE(whole.empty());

    const LLMContextBudget budget(c.contextWindow, 0, 0.6);
    const auto hard = kivo::llm_context_fitting::contextHardThreshold(budget.inputTokenLimit());
    if (c.clears) {
      const auto estimate = kivo::provider_llm_context::LLMContextTokenEstimator::estimateTokens(whole);
      const Date now = whole.back().createdAt + 7200.0;
      const bool cleared =
          kivo::llm_context_fitting::clearOldToolResultsInPlace(whole, estimate, hard, whole.back().createdAt, now);
      const auto before = window->all();
      auto clearedWindow = window->clearingOldToolResults(estimate, hard, whole.back().createdAt, now);
      EXPECT_EQ(clearedWindow != nullptr, cleared);
      // Other readers of the history keep the window as it was.
      EXPECT_EQ(window->all(), before);
      if (clearedWindow) window = std::move(clearedWindow);
      EXPECT_EQ(window->all(), whole);
    }
    EXPECT_EQ(window->rawEstimate(), kivo::provider_llm_context::LLMContextTokenEstimator::estimateTokens(whole));

    // Blocks covering messages of the older half, one of them absorbed.
    std::vector<CompressionBlock> blocks;
    for (std::size_t index = 0; index < c.blocks; ++index) {
      CompressionBlock block{.id = UUID::random(),
                             .conversationID = conversationID,
                             .summary = "summary " + std::to_string(index),
                             .coveredThroughMessageID = whole[(index + 1) * whole.size() / (2 * c.blocks + 2)].id,
                             .createdAt = Date::now() + static_cast<double>(index),
                             .active = index != 1};
      blocks.push_back(std::move(block));
    }
    provider->blocks()[conversationID] = blocks;
    const auto request = LLMContextPreparationRequest(conversationID, LLMModelID::make("vendor", "main"), "vendor",
                                                      "main", budget, LLMContextPreparationMode::beforeSend);
    std::unordered_set<UUID> watermarks;
    for (const auto& block : blocks)
      if (block.active) watermarks.insert(block.coveredThroughMessageID);

    const auto ordered = kivo::llm_context_tiers::orderedActiveBlocks(blocks, whole);
    const auto compacted = provider->compactFromBlocks(whole, request);
    DialogueWindow::FoldStart start;
    if (!ordered.empty()) start.after = ordered.back().coveredThroughMessageID;
    EXPECT_EQ(provider->foldStart(conversationID, *window).after, start.after);

    // The plain reach, and the one that adds what the next fold reads.
    const auto reached = window->reach(budget.inputTokenLimit(), watermarks);
    const auto folded = window->reach(budget.inputTokenLimit(), watermarks, start);
    if (c.count >= 600 && c.contextWindow <= 30000) {
      EXPECT_LT(reached.size(), whole.size() / 2);
    }
    for (const auto* copy : {&reached, &folded}) {
      EXPECT_EQ(kivo::llm_context_tiers::orderedActiveBlocks(blocks, *copy), ordered);
      const auto compactedCopy = provider->compactFromBlocks(*copy, request);
      ASSERT_EQ(compactedCopy.has_value(), compacted.has_value());
      if (compacted) {
        EXPECT_EQ(compactedCopy->messages, compacted->messages);
        EXPECT_EQ(compactedCopy->rawEstimate, compacted->rawEstimate);
        EXPECT_EQ(compactedCopy->tailIncomplete, compacted->tailIncomplete);
      }
      for (const double factor : {1.0, 1.7}) {
        EXPECT_EQ(kivo::llm_context_fitting::fallbackTrim(*copy, budget, factor),
                  kivo::llm_context_fitting::fallbackTrim(whole, budget, factor));
      }
    }
    for (const std::int64_t author : {4000, 300000}) {
      const LLMContextBudget authorBudget(author, 0, 0.6);
      EXPECT_EQ(kivo::llm_context_tiers::chooseFoldSource(folded, ordered, authorBudget),
                kivo::llm_context_tiers::chooseFoldSource(whole, ordered, authorBudget));
    }

    // The same reach read in place: the history's own messages, a copy only where a result was
    // cleared, and the same answers from the readers that take them so.
    std::unordered_set<const Message*> own;
    for (const auto& message : *stored) own.insert(&message);
    const auto inPlace = window->reachInPlace(budget.inputTokenLimit(), watermarks);
    const auto foldedInPlace = window->reachInPlace(budget.inputTokenLimit(), watermarks, start);
    for (const auto& [list, copy] : {std::pair{inPlace.get(), &reached}, std::pair{foldedInPlace.get(), &folded}}) {
      ASSERT_EQ(list->messages.size(), copy->size());
      std::size_t copies = 0;
      for (std::size_t index = 0; index < copy->size(); ++index) {
        EXPECT_EQ(*list->messages[index], (*copy)[index]);
        if (!own.contains(list->messages[index])) {
          ++copies;
          EXPECT_EQ(list->messages[index]->content, kivo::llm_context_fitting::clearedToolResultText);
        }
      }
      EXPECT_EQ(copies, list->cleared.size());
      const kivo::llm_context_fitting::MessageRefs refs(list->messages);
      EXPECT_EQ(kivo::llm_context_tiers::orderedActiveBlocks(blocks, refs), ordered);
      const auto compactedInPlace = provider->compactFromBlocks(refs, request);
      ASSERT_EQ(compactedInPlace.has_value(), compacted.has_value());
      if (compacted) {
        EXPECT_EQ(compactedInPlace->messages, compacted->messages);
        EXPECT_EQ(compactedInPlace->rawEstimate, compacted->rawEstimate);
        EXPECT_EQ(compactedInPlace->tailIncomplete, compacted->tailIncomplete);
      }
      EXPECT_EQ(kivo::llm_context_tiers::contextPrefix(refs, ordered, conversationID),
                kivo::llm_context_tiers::contextPrefix(whole, ordered, conversationID));
      EXPECT_EQ(kivo::llm_context_fitting::fallbackTrim(refs, budget, 1.7),
                kivo::llm_context_fitting::fallbackTrim(whole, budget, 1.7));
    }
    for (const std::int64_t author : {4000, 300000}) {
      const LLMContextBudget authorBudget(author, 0, 0.6);
      EXPECT_EQ(kivo::llm_context_tiers::chooseFoldSource(
                    kivo::llm_context_fitting::MessageRefs(foldedInPlace->messages), ordered, authorBudget),
                kivo::llm_context_tiers::chooseFoldSource(whole, ordered, authorBudget));
    }
  }
}

// A window taken over from the window of an earlier history finds what a window found afresh
// finds, however the history changed after the part the two share: messages added (with user,
// system and timeline rows among them), one replaced or removed in the middle or near the end,
// edits laid over the kept list, or nothing shared at all.
TEST_F(LLMContextProviderTests, AWindowTakenOverFromAnEarlierOneFindsWhatAFreshOneFinds) {
  using kivo::provider_message::KeptMessages;
  using kivo::provider_message::MessageHistory;
  const auto messages = mixedHistory(21, 900, 0, 0, conversationID);
  auto kept = std::make_shared<KeptMessages>();
  for (const auto& message : messages) kept->push_back(std::make_shared<const Message>(message));
  const auto earlierHistory = std::make_shared<const MessageHistory>(kept, std::vector<MessageHistory::Edit>{});
  const DialogueWindow earlier(earlierHistory);
  const auto more = mixedHistory(22, 60, 4, 0, conversationID);

  const auto keptWith = [&](const std::function<void(KeptMessages&)>& change) {
    auto copy = std::make_shared<KeptMessages>(*kept);
    change(*copy);
    return std::make_shared<const MessageHistory>(copy, std::vector<MessageHistory::Edit>{});
  };
  const auto appended = [&](KeptMessages& list) {
    for (const auto& message : more) list.push_back(std::make_shared<const Message>(message));
  };
  Message replacement = messages[450];
  replacement.content = "changed";
  struct Case {
    const char* name;
    std::shared_ptr<const MessageHistory> history;
    std::size_t shared;
  };
  const Case cases[] = {
      {"same list", earlierHistory, 900},
      {"messages added", keptWith(appended), 900},
      {"one replaced in the middle",
       keptWith([&](KeptMessages& list) { list[450] = std::make_shared<const Message>(replacement); }), 450},
      {"one removed near the end", keptWith([&](KeptMessages& list) { list.erase(list.end() - 3); }), 897},
      {"the newest removed", keptWith([&](KeptMessages& list) { list.pop_back(); }), 899},
      {"edits over the kept list",
       std::make_shared<const MessageHistory>(
           kept, std::vector<MessageHistory::Edit>{
                     {.position = 700, .kind = MessageHistory::Edit::Kind::replace, .message = replacement},
                     {.position = 900, .kind = MessageHistory::Edit::Kind::before, .message = more[0]}}),
       700},
      {"nothing shared", std::make_shared<const MessageHistory>(mixedHistory(23, 400, 0, 0, conversationID)), 0},
  };
  int clearings = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t shared = DialogueWindow::reusable(c.history, earlier);
    EXPECT_EQ(shared, c.shared);
    const DialogueWindow taken(c.history, earlier, shared);
    const DialogueWindow fresh(c.history);
    ASSERT_EQ(taken.all(), fresh.all());
    EXPECT_EQ(taken.rawEstimate(), fresh.rawEstimate());
    const auto whole = fresh.all();
    const std::unordered_set<UUID> watermarks{whole[whole.size() / 3].id, whole[whole.size() / 2].id};
    for (const std::int64_t limit : {2000, 40000}) {
      EXPECT_EQ(taken.reach(limit, {}), fresh.reach(limit, {}));
      const DialogueWindow::FoldStart start{.after = whole[whole.size() / 3].id};
      EXPECT_EQ(taken.reach(limit, watermarks, start), fresh.reach(limit, watermarks, start));
    }
    EXPECT_EQ(taken.withIDs(watermarks), fresh.withIDs(watermarks));
    // An idle conversation clears its old results the same way through either.
    const Date later = whole.back().createdAt + 7200.0;
    const auto takenCleared = taken.clearingOldToolResults(fresh.rawEstimate(), 1000, whole.back().createdAt, later);
    const auto freshCleared = fresh.clearingOldToolResults(fresh.rawEstimate(), 1000, whole.back().createdAt, later);
    ASSERT_EQ(takenCleared != nullptr, freshCleared != nullptr);
    if (freshCleared) {
      ++clearings;
      EXPECT_EQ(takenCleared->all(), freshCleared->all());
    }
  }
  EXPECT_GT(clearings, 0);
}

}  // namespace
