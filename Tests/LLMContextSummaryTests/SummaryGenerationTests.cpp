/*
 * These tests check the path from a fold source to a stored summary block: the text sent to the
 * model, the judging of its answer, and the bookkeeping that follows. The fixture hands the
 * generator a fake model call and a newest-message lookup, both reading fixture members when
 * called, so a test can swap the model or change the history in the middle of a call. Results are
 * then read from four places: the generator's blocks, its compaction meta, the usage ledger and
 * the block store. An answer that is not accepted must leave all four untouched.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "LLMContextStores/CompressionBlockStore.hpp"
#include "LLMContextSummary/SummaryGeneration.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Log/LogSink.hpp"
#include "Platform/Log/Record.hpp"
#include "ProviderLLMContext/AuxiliaryUsageLedger.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

using kivo::kit_llm::LLMModelID;
using kivo::kit_llm::LLMRequest;
using kivo::kit_llm::LLMResponse;
using kivo::llm_context_stores::CompressionBlock;
using kivo::llm_context_stores::CompressionBlockStore;
using kivo::platform::async::ScopedMainActor;
using kivo::platform::async::Task;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::provider_message::Message;
using kivo::provider_message::MessageRole;
using kivo::provider_message::MessageToolCall;
using namespace kivo::provider_llm_context;
using namespace kivo::llm_context_summary;

// Each message gets a fresh ID, and a fresh conversation too unless one is passed, so two messages
// with equal text still differ.
Message message(MessageRole role, std::string content, UUID conversation = UUID::random()) {
  return Message{.id = UUID::random(), .conversationID = conversation, .role = role, .content = std::move(content)};
}

TEST(SummaryTextTest, CompressionPromptIsTheFixedTwentyLines) {
  const auto& prompt = SummaryGenerator::compressionPrompt();
  // The size in bytes also feeds the token estimate expected further down, so a change to the
  // prompt's wording has to be carried over there.
  EXPECT_EQ(prompt.size(), 1265u);
  // Nineteen line breaks make twenty lines because the last line has none, as the check on the
  // ending confirms.
  EXPECT_EQ(std::count(prompt.begin(), prompt.end(), '\n'), 19);
  EXPECT_EQ(prompt.rfind("You compress a conversation into a durable memory block for a later assistant turn.\n", 0),
            0u);
  EXPECT_NE(prompt.find("\n  names, numbers, dates, paths and identifiers;"), std::string::npos);
  EXPECT_NE(prompt.find("detail,\noutput exactly REFUSE_COMPRESSION and nothing else instead of a summary.\n\nWrite"),
            std::string::npos);
  EXPECT_TRUE(prompt.ends_with("in the conversation's language, under 500 words."));
  // Equal addresses show that each call returns the same string object, not a fresh copy.
  EXPECT_EQ(&prompt, &SummaryGenerator::compressionPrompt());
}

TEST(SummaryTextTest, TranscriptRendersRolesToolCallsAndResults) {
  auto system = message(MessageRole::system, "Be brief.");
  auto user = message(MessageRole::user, "List the files.");
  // Reasoning and metadata are filled in to prove that neither reaches the transcript.
  user.reasoningContent = "not shown";
  user.metadata["k"] = "not shown";
  auto assistant = message(MessageRole::assistant, "Looking.");
  assistant.toolCalls = std::vector<MessageToolCall>{{.id = "c1", .name = "ls", .arguments = R"({"path":"."})"},
                                                     {.id = "c2", .name = "cat", .arguments = R"({"path":"a"})"}};
  auto result = message(MessageRole::tool, "a\nb");
  result.toolCallID = "c1";
  // A tool message without a call ID loses the bracketed part and renders as plain "Tool:".
  auto orphan = message(MessageRole::tool, "lost");
  auto plain = message(MessageRole::assistant, "Done.");
  // A list that is present but empty must render like no list at all, with no stray line after the
  // text.
  plain.toolCalls = std::vector<MessageToolCall>{};

  EXPECT_EQ(SummaryGenerator::transcript({system, user, assistant, result, orphan, plain}),
            "System: Be brief.\n\n"
            "User: List the files.\n\n"
            "Assistant: Looking.\n"
            "  tool_call c1 ls({\"path\":\".\"})\n"
            "  tool_call c2 cat({\"path\":\"a\"})\n\n"
            "Tool [call c1]: a\nb\n\n"
            "Tool: lost\n\n"
            "Assistant: Done.");
  EXPECT_EQ(SummaryGenerator::transcript({}), "");
}

TEST(SummaryTextTest, SummaryInputIsTheTranscriptOrOneSectionPerBlock) {
  // The tier is left at its default of 1, which selects the transcript.
  FoldSource messages;
  messages.messages = {message(MessageRole::user, "hi"), message(MessageRole::assistant, "hello")};
  EXPECT_EQ(SummaryGenerator::summaryInput(messages), "User: hi\n\nAssistant: hello");

  FoldSource blocks;
  blocks.tier = 3;
  blocks.messages = messages.messages;  // not rendered above tier 1
  // The blocks are of tier 2 while the fold is for tier 3, so the expected headings show that each
  // section names its block's own tier.
  blocks.blocks = {CompressionBlock{.tier = 2, .summary = "first"}, CompressionBlock{.tier = 2, .summary = "second"}};
  EXPECT_EQ(SummaryGenerator::summaryInput(blocks), "Summary (tier 2):\n\nfirst\n\nSummary (tier 2):\n\nsecond");
}

class SummaryGeneratorTest : public ::testing::Test {
 protected:
  // Declared first, so it is built before the members below and destroyed after them.
  ScopedMainActor mainActor;
  UUID conversation = UUID::random();
  std::vector<Message> history;
  // Looks at the history at the moment of the call, so changes made by the fake model are seen.
  // The empty check is needed because back() on an empty vector is undefined.
  std::optional<UUID> newestID() const { return history.empty() ? std::nullopt : std::optional(history.back().id); }
  std::vector<LLMRequest> sent;
  // What the fake model does with a request: answer it, throw, or change the history meanwhile.
  std::function<LLMResponse(const LLMRequest&)> model = [](const LLMRequest&) {
    return LLMResponse{.content = "A summary."};
  };
  std::shared_ptr<AuxiliaryUsageLedger> ledger = std::make_shared<AuxiliaryUsageLedger>(nullptr);
  std::shared_ptr<CompressionBlockStore> store =
      CompressionBlockStore::open(kivo::test::makeTempDirectory("llm-context-summary"));
  // Both callbacks capture the fixture and not copies of its members, so assigning a new model or
  // editing the history takes effect without a new generator. The lookup knows one conversation
  // and answers nullopt for others.
  std::shared_ptr<SummaryGenerator> generator = std::make_shared<SummaryGenerator>(
      [this](LLMRequest request) -> Task<LLMResponse> {
        // Recorded before the model runs, so a request whose model throws is still counted.
        sent.push_back(request);
        co_return model(request);
      },
      [this](UUID id) -> Task<std::optional<UUID>> { co_return id == conversation ? newestID() : std::nullopt; },
      ledger, store);
  std::vector<std::string> logLines;
  // Keeps the text of this plugin's category and ignores other logging. It is declared after
  // logLines, so the token is destroyed before the vector its callback writes to.
  kivo::platform::log::SinkToken logCapture = kivo::platform::log::addSink([this](const auto& record) {
    if (record.category == "plugin.llm-context") logLines.push_back(record.text);
  });
  SummaryRouting routing{.authorProviderID = "anthropic",
                         .authorModelName = "haiku",
                         .authorModelID = LLMModelID::make("anthropic", "haiku"),
                         .isUtility = true};

  // Roles follow the current size: 0 gives user, 1 assistant, 2 user. The tests rely on these
  // three messages and their order.
  void SetUp() override {
    for (const char* text : {"What is the port?", "It is 8080.", "Thanks."}) {
      history.push_back(
          message(history.size() % 2 == 0 ? MessageRole::user : MessageRole::assistant, text, conversation));
    }
  }

  // Drives the task on the test's thread until nothing is left to run, then takes its result. A
  // task that is still waiting by then fails the check.
  template <class T>
  T await(Task<T> task) {
    auto handle = kivo::platform::async::spawn(std::move(task));
    mainActor.runUntilIdle();
    EXPECT_TRUE(handle.isFinished());
    return handle.result();
  }

  // Names the model sonnet while the routing names haiku, so a test can tell which of the two the
  // generator really calls.
  LLMContextPreparationRequest request() const {
    return LLMContextPreparationRequest(conversation, LLMModelID::make("anthropic", "sonnet"), std::nullopt,
                                        std::nullopt, LLMContextBudget(200000, 0, 0.5),
                                        LLMContextPreparationMode::prewarm);
  }

  // Folds the first two messages and leaves the third out, so the covered message and the newest
  // one differ. Mixing up the two IDs would then show in the assertions. The history must hold at
  // least two messages.
  FoldSource tierOneSource() const {
    FoldSource source;
    source.messages = {history[0], history[1]};
    source.sourceMessageIDs = {history[0].id, history[1].id};
    source.coveredThroughMessageID = history[1].id;
    source.sourceLastMessageID = history.back().id;
    return source;
  }

  SummaryRefreshOutcome summarize(FoldSource source) {
    return await(generator->summarize(std::move(source), request(), routing));
  }

  std::vector<LLMAuxiliaryUsageEntry> entries() { return await(ledger->entries(conversation)); }
  std::vector<CompressionBlock> stored() { return await(store->loadBlocks(conversation)); }

  // Looks at memory, ledger and store together, since a rejected answer could leave a trace in
  // just one of them.
  void expectNothingChanged() {
    EXPECT_TRUE(generator->blocks().empty());
    EXPECT_TRUE(generator->compactionMeta().empty());
    EXPECT_TRUE(entries().empty());
    EXPECT_TRUE(stored().empty());
  }
};

TEST_F(SummaryGeneratorTest, SendsThePromptAndTheSourceToTheAuthorWithoutTools) {
  EXPECT_EQ(summarize(tierOneSource()), SummaryRefreshOutcome::updated);

  ASSERT_EQ(sent.size(), 1u);
  const auto& call = sent.front();
  EXPECT_EQ(call.conversationID, conversation);
  EXPECT_EQ(call.providerID, "anthropic");
  EXPECT_EQ(call.modelID, LLMModelID::make("anthropic", "haiku"));
  // The author comes from the routing; the request passed to summarize names sonnet.
  EXPECT_EQ(call.model, "haiku");
  EXPECT_FALSE(call.tools.has_value());
  EXPECT_FALSE(call.reasoningEffort.has_value());
  EXPECT_FALSE(call.reasoningOff);
  ASSERT_EQ(call.messages.size(), 2u);
  EXPECT_EQ(call.messages[0].role, kivo::kit_llm::MessageRole::system);
  EXPECT_EQ(call.messages[0].content, SummaryGenerator::compressionPrompt());
  EXPECT_EQ(call.messages[1].role, kivo::kit_llm::MessageRole::user);
  // "Thanks." is the newest message but not part of the source, so it must not be sent.
  EXPECT_EQ(call.messages[1].content, "User: What is the port?\n\nAssistant: It is 8080.");
  EXPECT_FALSE(call.messages[1].toolCalls.has_value());
  EXPECT_FALSE(call.messages[1].toolCallID.has_value());
}

TEST_F(SummaryGeneratorTest, AnswersThatAreNoSummaryLeaveEverythingAsItWas) {
  struct Case {
    std::string answer;
    SummaryRefreshOutcome outcome;
  };
  // The second case ends in an ideographic space, three bytes in UTF-8, so trimming has to know
  // more than ASCII blanks. The last shows that the refusal word is compared after trimming.
  const Case cases[] = {
      {"", SummaryRefreshOutcome::skipped},
      {" \n\t\r\n \u3000", SummaryRefreshOutcome::skipped},
      {"REFUSE_COMPRESSION", SummaryRefreshOutcome::refused},
      {"  \n REFUSE_COMPRESSION \n\n", SummaryRefreshOutcome::refused},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.answer);
    // The answer reports three output tokens, yet the ledger must stay empty: usage is not
    // recorded for a skipped or refused answer.
    model = [&](const LLMRequest&) { return LLMResponse{.content = testCase.answer, .outputTokenCount = 3}; };
    // Cleared in each pass so that the count below belongs to this case alone.
    logLines.clear();
    EXPECT_EQ(summarize(tierOneSource()), testCase.outcome);
    expectNothingChanged();
    EXPECT_EQ(logLines.size(), 1u);
  }
}

TEST_F(SummaryGeneratorTest, ANearRefusalIsStoredAsASummary) {
  // Just the exact word counts as a refusal: one added full stop or a change of case makes it an
  // ordinary summary. The second pass appends to the same conversation, hence back() for the block
  // just added.
  for (const std::string answer : {"REFUSE_COMPRESSION.", "refuse_compression"}) {
    model = [&](const LLMRequest&) { return LLMResponse{.content = answer}; };
    EXPECT_EQ(summarize(tierOneSource()), SummaryRefreshOutcome::updated);
    EXPECT_EQ(generator->blocks()[conversation].back().summary, answer);
  }
}

TEST_F(SummaryGeneratorTest, AFailingModelCallIsSkippedQuietly) {
  model = [](const LLMRequest&) -> LLMResponse { throw std::runtime_error("HTTP 500"); };
  EXPECT_EQ(summarize(tierOneSource()), SummaryRefreshOutcome::skipped);
  // One request means that a failed call is not tried again.
  EXPECT_EQ(sent.size(), 1u);
  expectNothingChanged();
  // An exception leaves no log line, unlike an empty or refusing answer, which leaves one.
  EXPECT_TRUE(logLines.empty());
}

TEST_F(SummaryGeneratorTest, AConversationThatMovedOnDuringTheCallDropsTheAnswer) {
  model = [this](const LLMRequest&) {
    // The source was built before this runs and names "Thanks." as the newest message. The lookup
    // after the call finds the new one instead, so the answer no longer matches the conversation.
    history.push_back(message(MessageRole::user, "One more thing", conversation));
    return LLMResponse{.content = "A summary."};
  };
  EXPECT_EQ(summarize(tierOneSource()), SummaryRefreshOutcome::discardedForNewMessages);
  expectNothingChanged();

  model = [this](const LLMRequest&) {
    // With no history left the lookup gives nullopt, which must count as a mismatch too. The
    // source holds its own copies of the messages, so clearing the history does not disturb it.
    history.clear();  // deleted meanwhile
    return LLMResponse{.content = "A summary."};
  };
  EXPECT_EQ(summarize(tierOneSource()), SummaryRefreshOutcome::discardedForNewMessages);
  expectNothingChanged();
}

TEST_F(SummaryGeneratorTest, AnAcceptedAnswerBecomesAnActiveBlockWithItsUsage) {
  model = [](const LLMRequest&) { return LLMResponse{.content = "\n  The port is 8080.  \n"}; };
  // The block takes its creation time from the clock, so it can be checked only as lying between
  // two readings around the call.
  const Date before = Date::now();
  ASSERT_EQ(summarize(tierOneSource()), SummaryRefreshOutcome::updated);
  const Date after = Date::now();

  ASSERT_EQ(generator->blocks()[conversation].size(), 1u);
  const auto block = generator->blocks()[conversation].front();
  EXPECT_EQ(block.conversationID, conversation);
  EXPECT_EQ(block.tier, 1);
  // Blanks and line breaks at both ends of the answer are removed before it is stored.
  EXPECT_EQ(block.summary, "The port is 8080.");
  EXPECT_EQ(block.sourceMessageIDs, (std::vector<UUID>{history[0].id, history[1].id}));
  EXPECT_TRUE(block.sourceBlockIDs.empty());
  EXPECT_EQ(block.coveredThroughMessageID, history[1].id);
  EXPECT_EQ(block.providerID, "anthropic");
  EXPECT_EQ(block.modelName, "haiku");
  // The expected numbers fit one token per three bytes, rounded up: 17 / 3 gives 6, as 1265 / 3
  // gives 422 for the prompt.
  EXPECT_EQ(block.estimatedTokens, 6);  // 17 bytes
  EXPECT_TRUE(block.active);
  EXPECT_EQ(block.schemaVersion, 1);
  EXPECT_TRUE(before <= block.createdAt && block.createdAt <= after);
  // Comparing whole blocks shows that the copy in the store agrees with the one in memory in each
  // compared field, creation time included.
  EXPECT_EQ(stored(), std::vector<CompressionBlock>{block});

  // No counts in the answer: both sides are estimates. The prompt is 1265 bytes (422 tokens), the
  // transcript "User: What is the port?\n\nAssistant: It is 8080." 48 bytes (16), plus 12 a message.
  auto recorded = entries();
  ASSERT_EQ(recorded.size(), 1u);
  const auto& usage = recorded.front();
  EXPECT_EQ(usage.purpose, LLMAuxiliaryPurpose::compaction);
  EXPECT_EQ(usage.providerID, "anthropic");
  EXPECT_EQ(usage.modelName, "haiku");
  // Usage is tied to the newest message at the time of the call, not to the last one covered by
  // the block.
  EXPECT_EQ(usage.sourceLastMessageID, history.back().id);
  // Prompt and transcript each add their text and 12 for the message: 434 + 28 = 462.
  EXPECT_EQ(usage.inputTokenCount, 422 + 12 + 16 + 12);
  EXPECT_EQ(usage.outputTokenCount, 6);
  EXPECT_TRUE(usage.isEstimated);

  const auto& meta = generator->compactionMeta().at(conversation);
  EXPECT_EQ(meta.sourceLastMessageID, history.back().id);
  EXPECT_EQ(meta.providerID, "anthropic");
  EXPECT_EQ(meta.modelName, "haiku");
  // The meta carries the same entry the ledger got, so the two must not be computed apart.
  EXPECT_EQ(meta.usage, usage);
}

TEST_F(SummaryGeneratorTest, ReportedCountsAreTakenAsTheyAre) {
  model = [](const LLMRequest&) { return LLMResponse{.content = "Port 8080.", .outputTokenCount = 40}; };
  ASSERT_EQ(summarize(tierOneSource()), SummaryRefreshOutcome::updated);
  const auto usage = entries().at(0);
  // One reported count is enough to turn estimating off: the missing input count stays unknown and
  // is not filled with a guess beside a real number.
  EXPECT_EQ(usage.inputTokenCount, std::nullopt);
  EXPECT_EQ(usage.outputTokenCount, 40);
  EXPECT_FALSE(usage.isEstimated);
}

TEST_F(SummaryGeneratorTest, WithoutLedgerOrStoreTheFoldLivesInMemory) {
  // Ledger and store are both null here, so the generator has to check each before using it.
  auto bare = std::make_shared<SummaryGenerator>(
      [](LLMRequest) -> Task<LLMResponse> { co_return LLMResponse{.content = "Port 8080."}; },
      [this](UUID) -> Task<std::optional<UUID>> { co_return newestID(); }, nullptr, nullptr);
  EXPECT_EQ(await(bare->summarize(tierOneSource(), request(), routing)), SummaryRefreshOutcome::updated);
  EXPECT_EQ(bare->blocks().at(conversation).size(), 1u);
  // The usage estimate is still made and kept in the meta when there is no ledger to record it.
  // The assertion stops the test before an empty optional is read.
  ASSERT_TRUE(bare->compactionMeta().at(conversation).usage.has_value());
  EXPECT_TRUE(bare->compactionMeta().at(conversation).usage->isEstimated);
}

TEST_F(SummaryGeneratorTest, ABlockFoldDeactivatesItsSourcesInPlaceAndAppendsTheNewTier) {
  std::vector<CompressionBlock> tierOne;
  // Covered messages alternate between history[0] and history[1], and creation times run from 1000
  // to 1004, so the blocks differ in more than their IDs.
  for (int index = 0; index < 5; ++index) {
    tierOne.push_back(CompressionBlock{.id = UUID::random(),
                                       .conversationID = conversation,
                                       .tier = 1,
                                       .summary = "part " + std::to_string(index),
                                       .coveredThroughMessageID = history[index % 2].id,
                                       .estimatedTokens = 2,
                                       .createdAt = Date::fromTimeIntervalSinceReferenceDate(1000 + index)});
  }
  // Placed in the generator's memory alone. The store starts empty, so whatever it holds
  // afterwards was written by this fold.
  generator->blocks()[conversation] = tierOne;

  FoldSource source;
  source.tier = 2;
  // Takes four of the five blocks, leaving the last one to show what happens to a block outside
  // the fold.
  source.blocks.assign(tierOne.begin(), tierOne.begin() + 4);
  for (const auto& block : source.blocks) source.sourceBlockIDs.push_back(block.id);
  // The new block covers as far as its last source does, here history[1] from the block at index
  // 3.
  source.coveredThroughMessageID = tierOne[3].coveredThroughMessageID;
  source.sourceLastMessageID = history.back().id;
  ASSERT_EQ(summarize(source), SummaryRefreshOutcome::updated);

  EXPECT_EQ(sent.at(0).messages.at(1).content,
            "Summary (tier 1):\n\npart 0\n\nSummary (tier 1):\n\npart 1\n\n"
            "Summary (tier 1):\n\npart 2\n\nSummary (tier 1):\n\npart 3");
  const auto& list = generator->blocks()[conversation];
  ASSERT_EQ(list.size(), 6u);
  for (int index = 0; index < 4; ++index) {
    // Flipping one flag on a copy and comparing whole blocks proves that nothing else changed and
    // that each source kept its place in the list.
    auto inactive = tierOne[index];
    inactive.active = false;
    EXPECT_EQ(list[index], inactive);
  }
  EXPECT_EQ(list[4], tierOne[4]);
  const auto& folded = list[5];
  EXPECT_EQ(folded.tier, 2);
  EXPECT_TRUE(folded.active);
  // A fold of blocks records block IDs and no message IDs, the reverse of a tier-1 fold.
  EXPECT_TRUE(folded.sourceMessageIDs.empty());
  EXPECT_EQ(folded.sourceBlockIDs, source.sourceBlockIDs);
  EXPECT_EQ(folded.coveredThroughMessageID, tierOne[3].coveredThroughMessageID);

  // The store gets the four inactive copies and the new block; the untouched fifth is not written.
  const std::vector<CompressionBlock> written(list.begin(), list.begin() + 4);
  auto expected = written;
  expected.push_back(folded);
  EXPECT_EQ(stored(), expected);
}

}  // namespace
