#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "LLMContextFitting/MessageFitting.hpp"
#include "Platform/Unicode/Graphemes.hpp"
#include "Platform/Unicode/UTF8.hpp"
#include "ProviderLLMContext/LLMContextTokenEstimator.hpp"
#include "ProviderMessage/UserAttachmentMetadata.hpp"

namespace {

using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::provider_llm_context::LLMContextBudget;
using kivo::provider_llm_context::LLMContextTokenEstimator;
using kivo::provider_message::Message;
using kivo::provider_message::MessageRole;
using kivo::provider_message::MessageToolCall;
using kivo::provider_message::MessageToolResult;
using kivo::provider_message::UserAttachmentMetadata;
using kivo::provider_message::UserFileAttachment;
using namespace kivo::llm_context_fitting;
namespace unicode = kivo::platform::unicode;

Message makeMessage(MessageRole role, std::string content) {
  return Message{.id = UUID::random(),
                 .conversationID = UUID::random(),
                 .role = role,
                 .content = std::move(content),
                 .createdAt = Date::now()};
}

// A message of role `role` that costs exactly `tokens` (at least 13).
Message costing(MessageRole role, std::int64_t tokens) {
  auto message = makeMessage(role, std::string(static_cast<std::size_t>(3 * (tokens - 12)), 'x'));
  EXPECT_EQ(LLMContextTokenEstimator::estimateTokens(message), tokens);
  return message;
}

Message toolCall(std::string callID, std::int64_t tokens) {
  auto message = costing(MessageRole::assistant, tokens);
  message.content.resize(message.content.size() - 3 * (1 + 1 + 12));  // the call's name, arguments and overhead
  message.toolCalls = std::vector<MessageToolCall>{{.id = std::move(callID), .name = "ls", .arguments = "{}"}};
  EXPECT_EQ(LLMContextTokenEstimator::estimateTokens(message), tokens);
  return message;
}

Message toolResult(std::string callID, std::int64_t tokens) {
  auto message = costing(MessageRole::tool, tokens);
  message.toolCallID = std::move(callID);
  return message;
}

std::int64_t cost(const std::vector<Message>& messages) { return LLMContextTokenEstimator::estimateTokens(messages); }

std::string repeated(std::string_view unit, std::size_t times) {
  std::string text;
  for (std::size_t index = 0; index < times; ++index) text += unit;
  return text;
}

bool endsWithMarker(std::string_view text) { return text.ends_with(truncationMarker); }

// The note a cut of the newest turn or of an older prompt or answer ends with, for a text of
// `total` bytes of which `kept` went.
std::string noteFor(std::size_t kept, std::size_t total) {
  return "\u2026[truncated: " + std::to_string(total - kept) + " of " + std::to_string(total) + " bytes left out]";
}

// Whether `cut` is the beginning of `original` followed by the note of how much of it was left out.
bool cutWithNote(std::string_view cut, std::string_view original) {
  const auto at = cut.rfind("\u2026[truncated: ");
  return at != std::string_view::npos && original.starts_with(cut.substr(0, at)) &&
         cut.substr(at) == noteFor(at, original.size());
}

// The ids in order, to compare what was kept.
std::vector<UUID> ids(const std::vector<Message>& messages) {
  std::vector<UUID> result;
  for (const auto& message : messages) result.push_back(message.id);
  return result;
}

LLMContextBudget budgetWithLimit(std::int64_t limit) { return LLMContextBudget(4096, 0, 0, 4096 - limit, 32000, 1.0); }

TEST(TruncateToTokenBudgetTest, KeepsWhatFitsAndCutsTheRestAtACharacterBoundary) {
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one character, 18 bytes
  const std::string accented = "e\u0301";                                   // one character, 3 bytes
  const struct {
    std::string text;
    std::int64_t budget;
  } cases[] = {
      {"abcdef", 2},              // fits exactly
      {"", 1},                    // empty text fits
      {std::string(60, 'a'), 5},  // not beyond the marker's own cost
      {std::string(60, 'a'), 10},
      {std::string(61, 'a'), 20},
      {family + family + family + family, 12},
      {accented + accented + accented + std::string(30, 'b'), 7},
      {"中文字符中文字符中文字符中文字符", 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + std::to_string(c.budget));
    const auto cut = truncateToTokenBudget(c.text, c.budget);
    if (LLMContextTokenEstimator::estimateTokens(c.text) <= c.budget) {
      EXPECT_EQ(cut, c.text);
      continue;
    }
    if (c.budget <= LLMContextTokenEstimator::estimateTokens(truncationMarker)) {
      EXPECT_EQ(cut, "");
      continue;
    }
    ASSERT_TRUE(endsWithMarker(cut));
    EXPECT_TRUE(unicode::isValidUTF8(cut));
    EXPECT_LE(LLMContextTokenEstimator::estimateTokens(cut), c.budget);
    const auto kept = cut.substr(0, cut.size() - truncationMarker.size());
    ASSERT_TRUE(c.text.starts_with(kept));
    // The cut is a character boundary and the longest prefix that fits.
    const auto characters = unicode::graphemeCount(kept);
    EXPECT_EQ(unicode::graphemePrefix(c.text, characters), kept);
    const auto oneMore = unicode::graphemePrefix(c.text, characters + 1) + std::string(truncationMarker);
    EXPECT_GT(LLMContextTokenEstimator::estimateTokens(oneMore), c.budget);
  }
}

TEST(TruncateToTokenBudgetTest, GivesNothingWhenNotOneCharacterFitsBesideTheMarker) {
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  EXPECT_EQ(truncateToTokenBudget(family + family, 6), "");  // 18 + 14 bytes need 11
}

TEST(FitWithinBudgetTest, KeepsEverythingWhenTheBudgetIsExactlyMet) {
  const std::vector<Message> history = {costing(MessageRole::system, 20), costing(MessageRole::user, 30),
                                        costing(MessageRole::assistant, 50)};
  EXPECT_EQ(fitWithinBudget(history, 100, 0), history);
  EXPECT_EQ(ids(fitWithinBudget(history, 99, 0)), (std::vector{history[0].id, history[2].id}));
}

TEST(FitWithinBudgetTest, SystemMessagesStayInOrderAndAreCutOrDroppedWhenTooLarge) {
  const std::vector<Message> history = {costing(MessageRole::system, 40), costing(MessageRole::user, 20),
                                        costing(MessageRole::system, 500), costing(MessageRole::system, 30)};
  const auto kept = fitWithinBudget(history, 100, 0);
  ASSERT_EQ(kept.size(), 2u);  // the last system message and the user message found nothing left
  EXPECT_EQ(kept[0], history[0]);
  EXPECT_EQ(kept[1].id, history[2].id);  // cut to the 60 tokens left
  EXPECT_TRUE(endsWithMarker(kept[1].content));
  EXPECT_EQ(cost(kept), 100);

  EXPECT_EQ(fitWithinBudget(history, 590, 0), (std::vector{history[0], history[2], history[3], history[1]}));
}

TEST(FitWithinBudgetTest, ANewestMessageLargerThanTheBudgetComesBackCut) {
  for (const auto role : {MessageRole::user, MessageRole::assistant}) {
    const std::vector<Message> history = {costing(MessageRole::user, 30), costing(role, 5000)};
    const auto kept = fitWithinBudget(history, 200, 0);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].id, history[1].id);
    EXPECT_TRUE(endsWithMarker(kept[0].content));
    EXPECT_LE(cost(kept), 200);
    EXPECT_GE(cost(kept), 195);
  }
  // Without a token to spare nothing is added; negative amounts count nothing.
  EXPECT_TRUE(fitWithinBudget({costing(MessageRole::user, 5000)}, 0, 0).empty());
  EXPECT_TRUE(fitWithinBudget({costing(MessageRole::user, 5000)}, -10, -10).empty());
}

TEST(FitWithinBudgetTest, NeverStartsWithAToolResultWhoseCallWasLeftOut) {
  const auto user = costing(MessageRole::user, 30);
  const auto call = toolCall("call-1", 200);
  const auto result = toolResult("call-1", 40);
  const auto answer = costing(MessageRole::assistant, 40);

  // The call fits: it joins its result.
  EXPECT_EQ(fitWithinBudget({user, call, result, answer}, 280, 0), (std::vector{call, result, answer}));
  // It does not: the result goes too.
  EXPECT_EQ(fitWithinBudget({user, call, result, answer}, 279, 0), (std::vector{answer}));
  // A result of another call is not paired with this one.
  const auto foreign = toolResult("call-2", 40);
  EXPECT_EQ(fitWithinBudget({user, call, foreign, answer}, 1000, 0).size(), 4u);
  EXPECT_EQ(fitWithinBudget({user, call, foreign, answer}, 200, 0), (std::vector{answer}));
  // A cut result at the front is subject to the same rule.
  const auto hugeResult = toolResult("call-1", 5000);
  EXPECT_TRUE(fitWithinBudget({user, call, hugeResult}, 100, 0).empty());
  // A result that opens the input stays.
  EXPECT_EQ(fitWithinBudget({result, answer}, 80, 0), (std::vector{result, answer}));
}

TEST(FitWithinBudgetTest, AReservePutsTheLatestUserRequestInFrontOfTheRecentMessages) {
  const auto system = costing(MessageRole::system, 20);
  const auto olderUser = costing(MessageRole::user, 30);
  const auto user = costing(MessageRole::user, 400);
  const auto answer = costing(MessageRole::assistant, 150);
  const auto kept = fitWithinBudget({system, olderUser, user, answer}, 300, 100);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0], system);
  EXPECT_EQ(kept[1].id, user.id);
  EXPECT_TRUE(endsWithMarker(kept[1].content));
  EXPECT_EQ(kept[2], answer);
  EXPECT_LE(cost(kept), 300);

  // Extreme amounts neither overflow nor wrap: a reserve of everything leaves only the request.
  constexpr auto most = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(fitWithinBudget({system, olderUser, user, answer}, most, most), (std::vector{user}));
  EXPECT_EQ(fitWithinBudget({system, user, answer}, most, 0), (std::vector{system, user, answer}));
  EXPECT_EQ(fitMessage(user, std::numeric_limits<std::int64_t>::min(), false).content, "");
}

TEST(FallbackTrimTest, TheCalibrationFactorShrinksTheRawBudget) {
  std::vector<Message> history;
  for (int index = 0; index < 30; ++index)
    history.push_back(costing(index % 2 == 0 ? MessageRole::user : MessageRole::assistant, 400));
  const auto budget = budgetWithLimit(2000);
  ASSERT_EQ(budget.inputTokenLimit(), 2000);
  // Five messages meet the budget exactly, but the fifth would open the request with an answer.
  // With no budget left the newest request and its answer still go, cut.
  const struct {
    double factor;
    std::size_t kept;
    bool cut;
  } cases[] = {
      {1.0, 4, false},
      {2.0, 2, false},
      {0.5, 4, false},
      {std::numeric_limits<double>::quiet_NaN(), 4, false},
      {std::numeric_limits<double>::infinity(), 2, true},
      {1e300, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.factor);
    const auto trimmed = fallbackTrim(history, budget, c.factor);
    const std::vector<Message> newest(history.end() - static_cast<std::ptrdiff_t>(c.kept), history.end());
    if (!c.cut) {
      EXPECT_EQ(trimmed, newest);
      continue;
    }
    EXPECT_EQ(ids(trimmed), ids(newest));
    for (const auto& message : trimmed) EXPECT_LT(message.content.size(), 30u);
  }
}

TEST(FallbackTrimTest, BringsBackACutLatestUserRequestWhenNoneFitsOtherwise) {
  const struct {
    std::int64_t limit;
    std::int64_t reserve;
  } cases[] = {{1027, 256}, {2000, 500}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    const auto system = costing(MessageRole::system, 30);
    const auto user = costing(MessageRole::user, 3000);
    const auto answer = costing(MessageRole::assistant, 4000);
    const auto trimmed = fallbackTrim({system, user, answer}, budgetWithLimit(c.limit), 1.0);
    ASSERT_EQ(trimmed.size(), 3u);
    EXPECT_EQ(trimmed[0], system);
    EXPECT_EQ(trimmed[1].id, user.id);
    EXPECT_EQ(trimmed[2].id, answer.id);
    EXPECT_TRUE(cutWithNote(trimmed[1].content, user.content));
    EXPECT_TRUE(cutWithNote(trimmed[2].content, answer.content));
    EXPECT_LE(cost(trimmed), c.limit);
    // The answer was cut to leave the reserve; the request filled it.
    EXPECT_LE(LLMContextTokenEstimator::estimateTokens(trimmed[2]), c.limit - 30 - c.reserve);
    EXPECT_GE(LLMContextTokenEstimator::estimateTokens(trimmed[1]), c.reserve - 5);
  }
  // A request cheaper than the reserve is kept whole.
  const auto user = costing(MessageRole::user, 100);
  const auto answer = costing(MessageRole::assistant, 4000);
  const auto trimmed = fallbackTrim({user, answer}, budgetWithLimit(1024), 1.0);
  ASSERT_EQ(trimmed.size(), 2u);
  EXPECT_EQ(trimmed[0], user);
}

TEST(FallbackTrimTest, ShrinksOlderToolTrafficBeforeFitting) {
  std::vector<Message> history = {costing(MessageRole::user, 20)};
  for (int index = 0; index < 6; ++index) {
    const auto id = "call-" + std::to_string(index);
    history.push_back(toolCall(id, 30));
    history.push_back(toolResult(id, 1700));  // 5064 characters
  }
  const auto trimmed = fallbackTrim(history, LLMContextBudget(std::nullopt, 0, 0, 0, 32000, 1.0), 1.0);
  ASSERT_EQ(trimmed.size(), history.size());
  for (std::size_t index = 0; index < history.size(); ++index) {
    const bool older = history[index].role == MessageRole::tool && index < history.size() - 4;
    EXPECT_EQ(trimmed[index] == history[index], !older) << index;
  }
}

// What every trimmed history must be for a vendor to take it and the model to go on: its dialogue
// begins with a user message, every result sent has its call before it and every call sent its
// results.
void expectSendable(const std::vector<Message>& trimmed) {
  std::vector<const Message*> dialogue;
  for (const auto& message : trimmed)
    if (message.role != MessageRole::system) dialogue.push_back(&message);
  ASSERT_FALSE(dialogue.empty());
  EXPECT_EQ(dialogue.front()->role, MessageRole::user);
  std::vector<std::string> called;
  std::vector<std::string> answered;
  for (const auto* message : dialogue) {
    if (message->role == MessageRole::tool) {
      ASSERT_TRUE(message->toolCallID);
      EXPECT_NE(std::find(called.begin(), called.end(), *message->toolCallID), called.end())
          << "a result without its call " << *message->toolCallID;
      answered.push_back(*message->toolCallID);
    }
    if (message->toolCalls)
      for (const auto& call : *message->toolCalls) called.push_back(call.id);
  }
  for (const auto& id : called)
    EXPECT_NE(std::find(answered.begin(), answered.end(), id), answered.end()) << "a call without its result " << id;
}

Message answerCalling(std::vector<std::string> callIDs) {
  auto message = makeMessage(MessageRole::assistant, "");
  std::vector<MessageToolCall> calls;
  for (auto& id : callIDs) calls.push_back({.id = std::move(id), .name = "run_command", .arguments = "{}"});
  message.toolCalls = std::move(calls);
  return message;
}

// A tool result of about `bytes` bytes of command output.
Message output(std::string callID, std::size_t bytes) {
  auto message = makeMessage(MessageRole::tool, std::string(bytes, 'o'));
  message.toolCallID = std::move(callID);
  return message;
}

// The trim of a large item in a model of 128 000 tokens (input limit 91 000 with 5 000 tokens of
// tools): the newest call and its output always go, a large item cut with a note of how much of it
// was left out, and the turns before it stay; older results are shrunk before anything newer is
// given up; the dialogue begins with a user message however much is left out.
TEST(FallbackTrimTest, KeepsTheNewestExchangeWhateverItsSize) {
  const LLMContextBudget budget(128000, 5000, 0.6);
  ASSERT_EQ(budget.inputTokenLimit(), 91000);
  const auto system = costing(MessageRole::system, 300);
  const auto prompt = costing(MessageRole::user, 20);
  const auto laterPrompt = costing(MessageRole::user, 20);
  const auto done = costing(MessageRole::assistant, 20);
  const auto earlierPrompt = costing(MessageRole::user, 40);
  const auto earlierAnswer = costing(MessageRole::assistant, 200);
  const auto earlierPrompt2 = costing(MessageRole::user, 40);
  const auto earlierAnswer2 = costing(MessageRole::assistant, 200);
  enum class Kept { whole, cut, shrunk, left };
  const struct Case {
    const char* name;
    std::vector<Message> history;
    std::vector<Kept> kept;  // per message of the history
  } cases[] = {
      {"100 KB output",
       {system, prompt, answerCalling({"c1"}), output("c1", 100 * 1024)},
       {Kept::whole, Kept::whole, Kept::whole, Kept::whole}},
      {"300 KB output",
       {system, prompt, answerCalling({"c1"}), output("c1", 300 * 1024)},
       {Kept::whole, Kept::whole, Kept::whole, Kept::cut}},
      {"512 KB output",
       {system, prompt, answerCalling({"c1"}), output("c1", 512 * 1024)},
       {Kept::whole, Kept::whole, Kept::whole, Kept::cut}},
      {"3 MB output",
       {system, prompt, answerCalling({"c1"}), output("c1", 3 * 1024 * 1024)},
       {Kept::whole, Kept::whole, Kept::whole, Kept::cut}},
      {"two large outputs of one answer",
       {system, prompt, answerCalling({"c1", "c2"}), output("c1", 300 * 1024), output("c2", 600 * 1024)},
       {Kept::whole, Kept::whole, Kept::whole, Kept::cut, Kept::cut}},
      {"the next prompt after a 512 KB output",
       {system, prompt, answerCalling({"c1"}), output("c1", 512 * 1024), done, laterPrompt},
       {Kept::whole, Kept::whole, Kept::whole, Kept::shrunk, Kept::whole, Kept::whole}},
      {"a second call after a 300 KB output in one turn",
       {system, prompt, answerCalling({"c1"}), output("c1", 300 * 1024), answerCalling({"c2"}), output("c2", 100)},
       {Kept::whole, Kept::whole, Kept::whole, Kept::shrunk, Kept::whole, Kept::whole}},
      {"an older answer larger than the budget",
       {system, prompt, costing(MessageRole::assistant, 95000), laterPrompt},
       {Kept::whole, Kept::whole, Kept::cut, Kept::whole}},
      {"a prompt larger than the budget",
       {system, costing(MessageRole::user, 200000)},
       {Kept::whole, Kept::cut}},
      {"two earlier turns before a 300 KB output",
       {system, earlierPrompt, earlierAnswer, earlierPrompt2, earlierAnswer2, prompt, answerCalling({"c1"}),
        output("c1", 300 * 1024)},
       {Kept::whole, Kept::whole, Kept::whole, Kept::whole, Kept::whole, Kept::whole, Kept::whole, Kept::cut}},
      {"an earlier turn before a 1 MB prompt",
       {system, earlierPrompt, earlierAnswer, costing(MessageRole::user, 350000)},
       {Kept::whole, Kept::whole, Kept::whole, Kept::cut}},
      {"the next prompt after a 10 MB answer",
       {system, earlierPrompt, earlierAnswer, prompt, costing(MessageRole::assistant, 3500000), laterPrompt},
       {Kept::whole, Kept::whole, Kept::whole, Kept::whole, Kept::cut, Kept::whole}},
      {"two large outputs in one turn after an earlier turn",
       {system, earlierPrompt, earlierAnswer, prompt, answerCalling({"c1"}), output("c1", 300 * 1024),
        answerCalling({"c2"}), output("c2", 512 * 1024)},
       {Kept::whole, Kept::whole, Kept::whole, Kept::whole, Kept::whole, Kept::shrunk, Kept::whole, Kept::cut}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto trimmed = fallbackTrim(c.history, budget, 1.0);
    expectSendable(trimmed);
    EXPECT_LE(cost(trimmed), budget.inputTokenLimit());
    std::size_t at = 0;
    for (std::size_t index = 0; index < c.history.size(); ++index) {
      SCOPED_TRACE(index);
      const auto& original = c.history[index];
      if (c.kept[index] == Kept::left) {
        EXPECT_TRUE(at >= trimmed.size() || trimmed[at].id != original.id);
        continue;
      }
      ASSERT_LT(at, trimmed.size());
      const auto& sent = trimmed[at++];
      ASSERT_EQ(sent.id, original.id);
      switch (c.kept[index]) {
        case Kept::whole:
          EXPECT_EQ(sent, original);
          break;
        case Kept::shrunk:
          EXPECT_EQ(sent, shrinkToolTraffic(original));
          EXPECT_TRUE(endsWithMarker(sent.content));
          break;
        case Kept::cut: {
          ASSERT_LT(sent.content.size(), original.content.size());
          EXPECT_TRUE(cutWithNote(sent.content, original.content)) << sent.content.substr(sent.content.size() - 80);
          // Cut no more than the budget needs.
          EXPECT_GE(cost(trimmed), budget.inputTokenLimit() - 64);
          break;
        }
        case Kept::left:
          break;
      }
    }
    EXPECT_EQ(at, trimmed.size());
  }
}

// Turns before a large item keep up to half of the room, the newest of them whole; older ones go
// first, and the item takes the rest of the room.
TEST(FallbackTrimTest, TurnsBeforeALargeItemKeepUpToHalfTheRoom) {
  const LLMContextBudget budget(128000, 5000, 0.6);
  std::vector<Message> history;
  for (int turn = 0; turn < 20; ++turn) {
    history.push_back(costing(MessageRole::user, 3000));
    history.push_back(costing(MessageRole::assistant, 3000));
  }
  const std::size_t earlier = history.size();
  history.push_back(costing(MessageRole::user, 20));
  history.push_back(answerCalling({"c1"}));
  history.push_back(output("c1", 3 * 1024 * 1024));

  const auto trimmed = fallbackTrim(history, budget, 1.0);
  expectSendable(trimmed);
  EXPECT_LE(cost(trimmed), budget.inputTokenLimit());
  ASSERT_GE(trimmed.size(), 5u);
  // A run of the newest earlier turns, whole, then the newest turn with its output cut.
  const std::size_t kept = trimmed.size() - 3;
  EXPECT_EQ(kept % 2, 0u);
  EXPECT_GE(kept, 12u);
  for (std::size_t index = 0; index < kept; ++index) EXPECT_EQ(trimmed[index], history[earlier - kept + index]) << index;
  EXPECT_LE(cost({trimmed.begin(), trimmed.begin() + static_cast<std::ptrdiff_t>(kept)}), budget.inputTokenLimit() / 2);
  EXPECT_TRUE(cutWithNote(trimmed.back().content, history.back().content));
  EXPECT_GE(LLMContextTokenEstimator::estimateTokens(trimmed.back()), budget.inputTokenLimit() / 2);
}

// Two outputs of one answer too large together are cut to an equal share: the smaller one keeps
// more than it would beside a larger one cut first.
TEST(FallbackTrimTest, OutputsOfTheNewestAnswerShareTheRoom) {
  const LLMContextBudget budget(128000, 5000, 0.6);
  const std::vector<Message> history = {costing(MessageRole::user, 20), answerCalling({"c1", "c2"}),
                                        output("c1", 200 * 1024), output("c2", 900 * 1024),
                                        output("c3", 1000)};
  const auto trimmed = fallbackTrim(history, budget, 1.0);
  expectSendable(trimmed);
  // The third result answers no call of the answer: it is not sent.
  ASSERT_EQ(trimmed.size(), 4u);
  const auto first = LLMContextTokenEstimator::estimateTokens(trimmed[2]);
  const auto second = LLMContextTokenEstimator::estimateTokens(trimmed[3]);
  EXPECT_LE(std::abs(first - second), 2);
  EXPECT_LE(cost(trimmed), budget.inputTokenLimit());
  EXPECT_GE(cost(trimmed), budget.inputTokenLimit() - 8);
}

// A turn of many calls: the newest exchange whole, the older results of the same turn shrunk, the
// prompt first.
TEST(FallbackTrimTest, ShrinksTheOlderResultsOfTheNewestTurnBeforeItsNewestOne) {
  const LLMContextBudget budget(128000, 5000, 0.6);
  std::vector<Message> history = {costing(MessageRole::user, 20)};
  for (int index = 0; index < 6; ++index) {
    const auto id = "c" + std::to_string(index);
    history.push_back(answerCalling({id}));
    history.push_back(output(id, 150000));  // 50 000 tokens
  }
  const auto trimmed = fallbackTrim(history, budget, 1.0);
  expectSendable(trimmed);
  ASSERT_EQ(ids(trimmed), ids(history));
  EXPECT_EQ(trimmed.back(), history.back());
  for (std::size_t index = 2; index + 1 < history.size(); index += 2)
    EXPECT_EQ(trimmed[index], shrinkToolTraffic(history[index])) << index;
  EXPECT_LE(cost(trimmed), budget.inputTokenLimit());
}

// The messages after a fold, as the compaction fits them: they go whole and complete when they
// fit, begun by the user message before them when they begin with an answer; results at their front
// keep the call made just before them, or go when it is not theirs.
TEST(FitNewestExchangesTest, MessagesAfterAFoldBeginWithAUserMessage) {
  const auto earlier = costing(MessageRole::user, 20);
  const auto caller = answerCalling({"c0"});
  const auto unrelated = answerCalling({"other"});
  const std::vector<Message> tail = {output("c0", 300), costing(MessageRole::assistant, 30),
                                     costing(MessageRole::user, 20), answerCalling({"c1"}), output("c1", 300)};
  const ShrunkToolTrafficView view(tail);
  const struct {
    const char* name;
    std::int64_t budget;
    const Message* before;
    std::vector<UUID> expected;
    bool complete;
  } cases[] = {
      {"room for all", 10000, &caller,
       {earlier.id, caller.id, tail[0].id, tail[1].id, tail[2].id, tail[3].id, tail[4].id}, true},
      {"the call before is not the result's", 10000, &unrelated,
       {earlier.id, tail[1].id, tail[2].id, tail[3].id, tail[4].id}, false},
      {"no room for the earlier request", cost(tail) + cost({caller}), &caller,
       {tail[2].id, tail[3].id, tail[4].id}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto fitted = fitNewestExchanges(view, c.budget, c.before, &earlier);
    expectSendable(fitted.messages);
    EXPECT_EQ(ids(fitted.messages), c.expected);
    EXPECT_EQ(fitted.complete, c.complete);
    // Asked for the whole run only: the same messages when all of them are kept, else none.
    const auto whole = fitNewestExchanges(view, c.budget, c.before, &earlier, true);
    EXPECT_EQ(whole.complete, c.complete);
    EXPECT_EQ(whole.messages, c.complete ? fitted.messages : std::vector<Message>{});
  }
  // An older result kept only shrunk, and a newest turn that has to be cut, are not the whole run.
  const std::vector<Message> large = {costing(MessageRole::user, 20), answerCalling({"c0"}), output("c0", 60000),
                                      costing(MessageRole::user, 20), answerCalling({"c1"}), output("c1", 300)};
  const ShrunkToolTrafficView largeView(large);
  for (const std::int64_t budget : {cost(large) - 10, std::int64_t{60}}) {
    SCOPED_TRACE(budget);
    const auto fitted = fitNewestExchanges(largeView, budget, nullptr, nullptr);
    EXPECT_FALSE(fitted.complete);
    EXPECT_FALSE(fitted.messages.empty());
    const auto whole = fitNewestExchanges(largeView, budget, nullptr, nullptr, true);
    EXPECT_FALSE(whole.complete);
    EXPECT_TRUE(whole.messages.empty());
  }
  // Without any user message among them, the earlier one leads the newest exchange.
  const std::vector<Message> answers = {output("c0", 300), answerCalling({"c1"}), output("c1", 300)};
  const auto fitted = fitNewestExchanges(ShrunkToolTrafficView(answers), 10000, &caller, &earlier);
  EXPECT_EQ(ids(fitted.messages), (std::vector{earlier.id, caller.id, answers[0].id, answers[1].id, answers[2].id}));
  EXPECT_TRUE(fitted.complete);
}

// The note of a cut names the bytes left out and the bytes there were, and keeps the rest within
// the budget; a text that fits is left as it is.
TEST(TruncateToTokenBudgetTest, NotingSaysHowMuchWasLeftOut) {
  const std::string text(30000, 'a');
  EXPECT_EQ(truncateToTokenBudgetNoting(text, 10000), text);
  const auto cut = truncateToTokenBudgetNoting(text, 1000);
  EXPECT_LE(LLMContextTokenEstimator::estimateTokens(cut), 1000);
  EXPECT_GE(LLMContextTokenEstimator::estimateTokens(cut), 999);
  const auto kept = cut.find("\u2026[truncated: ");
  ASSERT_NE(kept, std::string::npos);
  EXPECT_EQ(cut.substr(kept), "\u2026[truncated: " + std::to_string(30000 - kept) + " of 30000 bytes left out]");
  EXPECT_EQ(truncateToTokenBudgetNoting(text, 5), "");
}

// Long texts of several kinds of characters, cut with and without the note: the kept part ends at
// a character boundary of the whole text and is the longest that fits (only the part of a long
// text that can be kept is looked at).
TEST(TruncateToTokenBudgetTest, LongTextsAreCutAtTheLastCharacterThatFits) {
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  const struct {
    const char* name;
    std::string unit;
  } cases[] = {
      {"ascii", "line 0123456789\n"}, {"crlf", "a\r\n"},     {"two-byte", "\u00FC"},
      {"combining", "e\u0301"},       {"family", family}, {"mixed", "ab" + family + "\u00FCe\u0301\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto text = repeated(c.unit, 200000 / c.unit.size());
    const auto boundaries = unicode::graphemeBoundaries(text);
    for (const std::int64_t budget : {40, 500, 7001}) {
      SCOPED_TRACE(budget);
      for (const bool noting : {false, true}) {
        const auto cut = noting ? truncateToTokenBudgetNoting(text, budget) : truncateToTokenBudget(text, budget);
        const auto keptBytes = noting ? cut.find("\u2026[truncated: ") : cut.size() - truncationMarker.size();
        ASSERT_NE(keptBytes, std::string::npos);
        ASSERT_TRUE(text.starts_with(cut.substr(0, keptBytes)));
        EXPECT_LE(LLMContextTokenEstimator::estimateTokens(cut), budget);
        const auto at = std::find(boundaries.begin(), boundaries.end(), keptBytes);
        ASSERT_NE(at, boundaries.end()) << keptBytes;
        // One character more would not fit.
        ASSERT_NE(std::next(at), boundaries.end());
        const std::size_t more = *std::next(at);
        const std::string longerNote = noting ? "\u2026[truncated: " + std::to_string(text.size() - more) + " of " +
                                                    std::to_string(text.size()) + " bytes left out]"
                                              : std::string(truncationMarker);
        EXPECT_EQ(cut.substr(keptBytes).size() >= longerNote.size(), true);
        EXPECT_GT(LLMContextTokenEstimator::estimateTokens(std::string(more + longerNote.size(), 'x')), budget);
      }
    }
  }
}

TEST(FallbackTrimTest, EqualsFittingTheShrunkHistory) {
  // Older tool traffic around the cut: a result shrunk below the budget, a call whose result
  // fits, system messages in between and a request far back.
  std::vector<Message> history = {costing(MessageRole::system, 40), costing(MessageRole::user, 900)};
  for (int index = 0; index < 12; ++index) {
    const auto id = "call-" + std::to_string(index);
    history.push_back(toolCall(id, 30 + index));
    history.push_back(toolResult(id, 1500 + 10 * index));
    if (index % 5 == 0) history.push_back(costing(MessageRole::system, 25));
  }
  history.push_back(costing(MessageRole::assistant, 60));
  for (const std::int64_t limit : {1024, 1500, 3000, 4000, 6000, 9000}) {
    SCOPED_TRACE(limit);
    const auto budget = LLMContextBudget(std::nullopt, 0, 0, 32000 - limit, 32000, 1.0);
    const auto shrunk = shrinkOlderToolTraffic(history);
    auto expected = fitWithinBudget(shrunk, limit, 0);
    if (!std::any_of(expected.begin(), expected.end(), [](const auto& m) { return m.role == MessageRole::user; }))
      expected = fitWithinBudget(shrunk, limit, std::min<std::int64_t>(limit < 1028 ? 256 : limit / 4, 900));
    // The same messages; one the fitting cuts goes cut here too, with a note of the bytes left out.
    const auto trimmed = fallbackTrim(history, budget, 1.0);
    ASSERT_EQ(ids(trimmed), ids(expected));
    for (std::size_t index = 0; index < trimmed.size(); ++index) {
      if (trimmed[index] == expected[index]) continue;
      EXPECT_TRUE(endsWithMarker(expected[index].content)) << index;
      const auto original = std::find_if(history.begin(), history.end(), [&](const auto& m) { return m.id == trimmed[index].id; });
      EXPECT_TRUE(cutWithNote(trimmed[index].content, original->content)) << index;
    }
  }
}

TEST(ShrinkOlderToolTrafficTest, CutsAllButTheFourNewestToolMessagesAtFourThousandCharacters) {
  const std::string longText = std::string(4100, 'a') + "\u00FC";  // 4101 characters
  std::vector<Message> history;
  for (int index = 0; index < 10; ++index) {
    auto result = makeMessage(MessageRole::tool, longText);
    result.toolCallID = "call";
    history.push_back(result);
    history.push_back(makeMessage(MessageRole::assistant, longText));  // no tool traffic: never cut
  }
  const auto shrunk = shrinkOlderToolTraffic(history);
  ASSERT_EQ(shrunk.size(), history.size());
  for (std::size_t index = 0; index < history.size(); ++index) {
    SCOPED_TRACE(index);
    const bool cut = history[index].role == MessageRole::tool && index < 12;
    if (!cut) {
      EXPECT_EQ(shrunk[index], history[index]);
      continue;
    }
    EXPECT_EQ(shrunk[index].content, std::string(4000, 'a') + std::string(truncationMarker));
    auto restored = shrunk[index];
    restored.content = history[index].content;
    EXPECT_EQ(restored, history[index]);  // nothing else changes
  }
}

TEST(ShrinkToolTrafficTest, CutsAfterFourThousandCharactersNotBytes) {
  const std::string a3999(3999, 'a');
  const struct {
    const char* name;
    std::string content;
    std::string kept;  // before the marker; the content itself when nothing is cut
  } cases[] = {
      {"ASCII of 4000", std::string(4000, 'a'), std::string(4000, 'a')},
      {"ASCII of 4001", std::string(4001, 'a'), std::string(4000, 'a')},
      {"a mark joins the last character", a3999 + "e\u0301" + "z", a3999 + "e\u0301"},
      {"CR LF is one character", a3999 + "\r\n" + "z", a3999 + "\r\n"},
      {"CR LF ends the text", a3999 + "\r\n", a3999 + "\r\n"},
      {"two-byte letters", repeated("\u00FC", 4001), repeated("\u00FC", 4000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = makeMessage(MessageRole::tool, c.content);
    const auto shrunk = shrinkToolTraffic(result);
    EXPECT_EQ(shrunk.content, c.kept == c.content ? c.content : c.kept + std::string(truncationMarker));
  }
}

TEST(ShrinkToolTrafficTest, CutsResultsButNotArgumentsOrShortTexts) {
  const std::string longText(4001, 'r');
  auto answer = makeMessage(MessageRole::assistant, longText);
  answer.toolCalls = std::vector<MessageToolCall>{
      {.id = "a", .name = "read_file", .arguments = longText, .result = MessageToolResult{.content = longText}},
      {.id = "b", .name = "ls", .arguments = "{}", .result = MessageToolResult{.content = std::string(4000, 's')}},
      {.id = "c", .name = "ls", .arguments = "{}"}};
  const auto shrunk = shrinkToolTraffic(answer);
  EXPECT_EQ(shrunk.content, longText);  // only a tool result's own content is cut
  EXPECT_EQ(shrunk.toolCalls->at(0).arguments, longText);
  EXPECT_EQ(shrunk.toolCalls->at(0).result->content, std::string(4000, 'r') + std::string(truncationMarker));
  EXPECT_EQ(shrunk.toolCalls->at(1), answer.toolCalls->at(1));
  EXPECT_EQ(shrunk.toolCalls->at(2), answer.toolCalls->at(2));
}

TEST(FitMessageTest, CutsContentThenReasoningWithinTheBudget) {
  auto answer = makeMessage(MessageRole::assistant, std::string(3000, 'c'));
  answer.reasoningContent = std::string(3000, 'r');
  answer.toolCalls = std::vector<MessageToolCall>{{.id = "a", .name = "ls", .arguments = "{}"}};
  const auto fitted = fitMessage(answer, 512, false);
  EXPECT_TRUE(endsWithMarker(fitted.content));
  EXPECT_EQ(LLMContextTokenEstimator::estimateTokens(fitted.content), 500);
  EXPECT_EQ(fitted.reasoningContent, "");  // the content took everything
  EXPECT_EQ(fitted.toolCalls, answer.toolCalls);

  answer.content = "short";
  const auto withReasoning = fitMessage(answer, 112, false);
  EXPECT_EQ(withReasoning.content, "short");
  EXPECT_TRUE(endsWithMarker(*withReasoning.reasoningContent));
  EXPECT_LE(LLMContextTokenEstimator::estimateTokens(*withReasoning.reasoningContent), 98);
}

TEST(FitMessageTest, RendersTextAttachmentsIntoTheCutContentAndKeepsTheOthers) {
  const UserFileAttachment text{
      .id = UUID::random(), .fileName = "notes.txt", .mimeType = "text/plain", .textContent = std::string(6000, 'n')};
  const UserFileAttachment binary{
      .id = UUID::random(), .fileName = "photo.bin", .mimeType = "application/octet-stream", .localPath = "/tmp/p"};
  auto user = makeMessage(MessageRole::user, "look at these");
  user.metadata = UserAttachmentMetadata::encodeFileAttachments({text, binary});
  user.metadata["other"] = "kept";

  const auto fitted = fitMessage(user, 600, false);
  EXPECT_TRUE(fitted.content.starts_with("look at these\n\n<attached_file name=\"notes.txt\""));
  EXPECT_TRUE(endsWithMarker(fitted.content));
  EXPECT_EQ(UserAttachmentMetadata::decodeFileAttachments(fitted.metadata), (std::vector{binary}));
  EXPECT_EQ(fitted.metadata.at("other"), "kept");
  EXPECT_LE(LLMContextTokenEstimator::estimateTokens(fitted), 600);
  EXPECT_GE(LLMContextTokenEstimator::estimateTokens(fitted), 590);

  // Only text attachments: the list goes.
  user.metadata = UserAttachmentMetadata::encodeFileAttachments({text});
  const auto textOnly = fitMessage(user, 600, false);
  EXPECT_FALSE(textOnly.metadata.contains(std::string(UserAttachmentMetadata::fileAttachmentsKey)));
  EXPECT_LE(LLMContextTokenEstimator::estimateTokens(textOnly), 600);
}

TEST(FitMessageTest, TruncatingTextsCutsEachTextToFourThousandCharacters) {
  const std::string longText(4500, 'x');
  auto answer = makeMessage(MessageRole::assistant, longText);
  answer.reasoningContent = longText;
  answer.toolCalls = std::vector<MessageToolCall>{{.id = "a", .name = "ls", .arguments = longText},
                                                  {.id = "b", .name = "ls", .arguments = "{}"}};
  const auto cut = std::string(4000, 'x') + std::string(truncationMarker);
  const auto fitted = fitMessage(answer, 1, true);
  EXPECT_EQ(fitted.content, cut);
  EXPECT_EQ(fitted.reasoningContent, cut);
  EXPECT_EQ(fitted.toolCalls->at(0).arguments, cut);
  EXPECT_EQ(fitted.toolCalls->at(1).arguments, "{}");
}

}  // namespace
