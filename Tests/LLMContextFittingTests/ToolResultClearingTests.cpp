/*
 * Checks the rules for replacing old tool results in a message history with a short fixed text.
 * clearOldToolResults takes the history, a token estimate, the hard threshold and two dates, and
 * gives back a changed copy, or nothing when clearing is not due or saves too little. The tests
 * build histories as pairs of an assistant call and its tool result, joined by a call id, because
 * a result's tool name is found through that id. They then compare the copy with the input
 * position by position. The trigger, the name lookup and the set of clearable tools are also
 * tested alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "LLMContextFitting/ToolResultClearing.hpp"

namespace {

using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::provider_message::Message;
using kivo::provider_message::MessageRole;
using kivo::provider_message::MessageToolCall;
using kivo::provider_message::MessageToolResult;
using namespace kivo::llm_context_fitting;

// One fixed instant for message dates and for the clock argument, so the idle cases can be exact
// to the second.
const Date now = Date::fromTimeIntervalSinceReferenceDate(800'000'000);

Message dated(MessageRole role, std::string content) {
  return Message{.id = UUID::random(),
                 .conversationID = UUID::random(),
                 .role = role,
                 .content = std::move(content),
                 .createdAt = now};
}

// An assistant message calling `tool`, then its result of `bytes` bytes.
void appendCall(std::vector<Message>& history, const std::string& tool, std::size_t bytes) {
  // The history's length makes the id unique, as each call adds two messages. It also makes ids
  // predictable: after one user message the first call is \"call-1\".
  const auto id = "call-" + std::to_string(history.size());
  auto call = dated(MessageRole::assistant, "");
  call.toolCalls = std::vector<MessageToolCall>{
      {.id = id, .name = tool, .arguments = "{}", .result = MessageToolResult{.content = "embedded"}}};
  history.push_back(call);
  auto result = dated(MessageRole::tool, std::string(bytes, 'r'));
  result.toolCallID = id;
  history.push_back(result);
}

// Gives the positions whose message changed, and checks that each holds the cleared text and is
// otherwise equal to its original, embedded call results included. Both lists are read at the same
// index, so `after` must not be longer than `before`.
std::vector<std::size_t> clearedPositions(const std::vector<Message>& before, const std::vector<Message>& after) {
  std::vector<std::size_t> positions;
  for (std::size_t index = 0; index < after.size(); ++index) {
    if (after[index] == before[index]) continue;
    positions.push_back(index);
    EXPECT_EQ(after[index].content, clearedToolResultText);
    auto restored = after[index];
    restored.content = before[index].content;
    EXPECT_EQ(restored, before[index]) << "only the content changes";
  }
  return positions;
}

TEST(ToolResultClearingTest, TheTriggerFollowsTheHardThreshold) {
  // The figures agree with the lesser of nine tenths of the threshold and the threshold less 2000,
  // but not below 0: 24000 gives 21600, 10000 gives 8000, and at 20000 both come to 18000. The two
  // int64 limits guard against overflow; 0.9 * 2^63 is below the int64 maximum, so its cast is
  // defined.
  const struct {
    std::int64_t hard;
    std::int64_t trigger;
  } cases[] = {{24000, 21600},
               {10000, 8000},
               {20000, 18000},
               {1025, 0},
               {0, 0},
               {-5000, 0},
               {std::numeric_limits<std::int64_t>::min(), 0},
               {std::numeric_limits<std::int64_t>::max(), static_cast<std::int64_t>(0.9 * 0x1p63)}};
  for (const auto& c : cases) EXPECT_EQ(toolResultClearingTrigger(c.hard), c.trigger) << c.hard;
}

TEST(ToolResultClearingTest, ClearsOldResultsOfClearableToolsOnlyOutsideTheFiveNewest) {
  std::vector<Message> history = {dated(MessageRole::user, "go")};
  // With the user message at 0, these results land at the even positions 2 to 12. The plugin
  // result is at 14, the orphan at 15, the empty one at 16, and the five newest follow from 18 to
  // 26.
  for (int index = 0; index < 6; ++index) appendCall(history, "read_file", 600);
  appendCall(history, "my_plugin_tool", 600);  // not clearable
  auto orphan = dated(MessageRole::tool, std::string(600, 'o'));
  orphan.toolCallID = "unknown-call";
  history.push_back(orphan);  // no call names it
  auto empty = dated(MessageRole::tool, "");
  // This id belongs to the first read_file call, so the tool is clearable and the empty content
  // alone must keep the message unchanged.
  empty.toolCallID = "call-1";
  history.push_back(empty);
  for (int index = 0; index < 5; ++index) appendCall(history, "run_command", 600);

  const auto cleared = clearOldToolResults(history, 30000, 24000, now, now);
  ASSERT_TRUE(cleared.has_value());
  EXPECT_EQ(clearedPositions(history, *cleared), (std::vector<std::size_t>{2, 4, 6, 8, 10, 12}));

  // Already cleared results are not counted again: nothing more to save.
  EXPECT_FALSE(clearOldToolResults(*cleared, 30000, 24000, now, now).has_value());
}

TEST(ToolResultClearingTest, ClearsOnlyWhenDueAndWorthIt) {
  // One old result and the five kept ones; the old one saves ceil(bytes / 3) - 11 tokens.
  const auto historyWith = [](std::size_t bytes) {
    std::vector<Message> history;
    appendCall(history, "glob", bytes);
    for (int index = 0; index < 5; ++index) appendCall(history, "ls", 3000);
    return history;
  };
  // A threshold of 24000 puts the trigger at 21600. Below it, clearing is still due once the last
  // message is 3600 seconds old, or when its date is missing or NaN; NaN compares false with
  // everything, so a bare age comparison would miss it. The saving must reach 256 tokens: 801
  // bytes give 267 - 11 = 256, 798 give 266 - 11 = 255.
  const struct {
    const char* name;
    std::size_t bytes;
    std::int64_t estimate;
    std::optional<Date> lastMessage;
    bool clears;
  } cases[] = {
      {"at the trigger", 3000, 21600, now, true},
      {"below the trigger", 3000, 21599, now, false},
      {"idle for an hour", 3000, 10, now - 3600, true},
      {"not yet idle", 3000, 10, now - 3599, false},
      {"no date", 3000, 10, std::nullopt, true},
      {"no usable date", 3000, 10, Date::fromTimeIntervalSinceReferenceDate(std::nan("")), true},
      {"saves 256", 801, 30000, now, true},
      {"saves 255", 798, 30000, now, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto history = historyWith(c.bytes);
    const auto cleared = clearOldToolResults(history, c.estimate, 24000, c.lastMessage, now);
    ASSERT_EQ(cleared.has_value(), c.clears);
    if (cleared) {
      // The old call is at 0 and its result at 1.
      EXPECT_EQ(clearedPositions(history, *cleared), (std::vector<std::size_t>{1}));
    }
  }
}

TEST(ToolResultClearingTest, NamesComeFromTheLatestAssistantCallWithTheId) {
  auto first = dated(MessageRole::assistant, "");
  first.toolCalls = std::vector<MessageToolCall>{{.id = "a", .name = "read_file"}, {.id = "b", .name = "ls"}};
  auto second = dated(MessageRole::assistant, "");
  second.toolCalls = std::vector<MessageToolCall>{{.id = "a", .name = "custom"}};
  auto user = dated(MessageRole::user, "");
  user.toolCalls = std::vector<MessageToolCall>{{.id = "c", .name = "glob"}};  // only answers name calls
  // \"a\" is called twice, and the later message in the list decides its name; \"c\" is absent
  // because a user message carries it.
  const auto names = toolNamesByCallID({first, user, second});
  EXPECT_EQ(names, (std::map<std::string, std::string>{{"a", "custom"}, {"b", "ls"}}));
}

TEST(ToolResultClearingTest, TheClearableToolsAreAFixedSet) {
  for (const char* name : {"read_file", "read_image", "ls", "glob", "run_command", "web_fetch", "web_search",
                           "edit_file", "write_file", "search_context", "context_status", "decompress_context"})
    EXPECT_TRUE(isClearableTool(name)) << name;
  // Names must match exactly: a capital letter or a trailing space is enough to fail.
  for (const char* name : {"", "Read_File", "read_file ", "ask_user", "todo_write"})
    EXPECT_FALSE(isClearableTool(name)) << name;
}

}  // namespace
