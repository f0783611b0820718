/*
 * Supplies the in-memory source, the builders and the fixture that the context tool tests share. A
 * test fills FakeSource with messages and blocks, then runs a tool through ContextToolTest, whose
 * call() spawns the coroutine, drains the manual main actor and hands back the result. FakeSource
 * keeps its history, its blocks and its findable messages in separate containers, so a message
 * listed in one is not found through another unless the test puts it there.
 */
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KitAgentTool/SuperAgentTool.hpp"
#include "LLMContextTools/ContextToolsSource.hpp"
#include "Platform/Async/MainActor.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Json/Json.hpp"
#include "Support/AgentToolCalls.hpp"
#include "Support/TestIDs.hpp"

namespace kivo::llm_context_tools::testing {

using kit_agent_tool::ToolArgument;
using kit_agent_tool::ToolArgumentDictionary;
using kit_agent_tool::ToolCallResult;
using kit_agent_tool::ToolExecutionContext;
using llm_context_stores::CompressionBlock;
using platform::foundation::Date;
using platform::foundation::UUID;
using platform::json::Json;
using provider_llm_context::LLMAuxiliaryPurpose;
using provider_llm_context::LLMAuxiliaryUsageEntry;
using provider_message::Message;
using provider_message::MessageRole;

// Message and block numbers in the tests stay far below 9000, so a conversation id does not
// collide with them.
inline const UUID conversation = test::uuid(9000);
inline const UUID otherConversation = test::uuid(9001);

// Keeps usage entries in memory in the order they were recorded. A read copies out the entries of
// one conversation, so entries of other conversations can sit in the same ledger.
class FakeLedger final : public provider_llm_context::LLMAuxiliaryUsageProviding {
 public:
  std::vector<LLMAuxiliaryUsageEntry> stored;

  platform::async::Task<void> record(LLMAuxiliaryUsageEntry entry) override {
    stored.push_back(std::move(entry));
    co_return;
  }
  platform::async::Task<std::vector<LLMAuxiliaryUsageEntry>> entries(UUID conversationID) override {
    EXPECT_TRUE(platform::async::MainActor::isCurrent());
    std::vector<LLMAuxiliaryUsageEntry> result;
    for (const auto& entry : stored) {
      if (entry.conversationID == conversationID) result.push_back(entry);
    }
    co_return result;
  }
};

// A conversation's history, blocks and stored messages as the context provider would give them; every
// read checks that it runs on the main actor.
class FakeSource final : public ContextToolsSource {
 public:
  // Both maps are read with operator[], so a conversation the test did not fill yields an empty
  // list, and an empty entry is left in the map.
  std::map<UUID, std::vector<Message>> history;
  std::map<UUID, std::vector<CompressionBlock>> blocks;
  // What the message service finds by id (deleted messages are left out).
  std::vector<Message> stored;
  // Null until a test assigns a ledger, and auxiliaryUsage() then returns null as well.
  std::shared_ptr<FakeLedger> ledger;
  // Counts each message() call, hit or miss, so a test can tell how many ids a tool asked for.
  int lookups = 0;

  platform::async::Task<std::vector<Message>> contextMessages(UUID conversationID) override {
    EXPECT_TRUE(platform::async::MainActor::isCurrent());
    co_return history[conversationID];
  }
  platform::async::Task<std::vector<CompressionBlock>> loadedBlocks(UUID conversationID) override {
    EXPECT_TRUE(platform::async::MainActor::isCurrent());
    co_return blocks[conversationID];
  }
  std::shared_ptr<provider_llm_context::LLMAuxiliaryUsageProviding> auxiliaryUsage() const override { return ledger; }
  std::optional<Message> message(UUID messageID, UUID conversationID) override {
    EXPECT_TRUE(platform::async::MainActor::isCurrent());
    ++lookups;
    for (const auto& candidate : stored) {
      // The id alone is not enough: a message stored under another conversation counts as not
      // found.
      if (candidate.id == messageID && candidate.conversationID == conversationID) return candidate;
    }
    return std::nullopt;
  }
};

// The number serves as both id and creation time in seconds, so a message with a higher number is
// also the later one.
inline Message message(int id, MessageRole role, std::string content, UUID conversationID = conversation) {
  return Message{.id = test::uuid(id),
                 .conversationID = conversationID,
                 .role = role,
                 .content = std::move(content),
                 .createdAt = Date::fromTimeIntervalSinceReferenceDate(id)};
}

// As with message(), the number sets id and time. The block's conversationID is always
// `conversation`, even when a test files the block under another key of FakeSource::blocks.
inline CompressionBlock block(int id, std::int64_t tier, std::string summary, int coveredThrough,
                              std::vector<UUID> sourceMessageIDs = {}, std::vector<UUID> sourceBlockIDs = {},
                              bool active = true) {
  CompressionBlock result;
  result.id = test::uuid(id);
  result.conversationID = conversation;
  result.tier = tier;
  result.summary = std::move(summary);
  result.sourceMessageIDs = std::move(sourceMessageIDs);
  result.sourceBlockIDs = std::move(sourceBlockIDs);
  result.coveredThroughMessageID = test::uuid(coveredThrough);
  result.estimatedTokens = 0;
  result.createdAt = Date::fromTimeIntervalSinceReferenceDate(id);
  result.active = active;
  return result;
}

inline ToolArgumentDictionary arguments(const Json& object) { return kivo::test::toolArguments(object); }

inline ToolExecutionContext contextFor(UUID conversationID) {
  return ToolExecutionContext{.jobID = "job", .conversationID = conversationID};
}

// Runs tool calls on a manual main actor; blocking work on the worker pool is waited for.
struct ContextToolTest : ::testing::Test {
  // Declared before the source, and so before the tools of derived fixtures; members are destroyed
  // in reverse order, which keeps the main actor in place until they are gone.
  platform::async::ScopedMainActor main;
  std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();

  ToolCallResult call(const kit_agent_tool::SuperAgentTool& tool, const Json& object = Json::object(),
                      UUID conversationID = conversation) {
    // The task makes progress on the main actor only while runUntilIdle() drains it, so the result
    // may be taken only afterwards. An exception thrown by the tool comes out of result(), which
    // is what failure() catches.
    auto handle = platform::async::spawn(tool.executeWithContext(contextFor(conversationID), arguments(object)));
    main.runUntilIdle();
    EXPECT_TRUE(handle.isFinished());
    return handle.result();
  }

  // The description of the error the call fails with; a test failure when it succeeds.
  std::string failure(const kit_agent_tool::SuperAgentTool& tool, const Json& object,
                      UUID conversationID = conversation) {
    try {
      call(tool, object, conversationID);
    } catch (const std::exception& error) {
      return error.what();
    }
    // ADD_FAILURE does not stop the test, so an empty string is returned and the caller's
    // comparison runs as well.
    ADD_FAILURE() << "the call did not fail";
    return {};
  }
};

}  // namespace kivo::llm_context_tools::testing
