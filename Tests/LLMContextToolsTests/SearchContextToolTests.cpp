/*
 * Checks the search tool from its arguments to its text answer, and separately the two pieces the
 * answer depends on: the snippet window and the case-insensitive search. Tool calls run through
 * the shared fixture over blocks and messages in a FakeSource, while the helpers are called
 * directly without a main actor. Positions and lengths are counted in user-perceived characters,
 * so several cases use letters and emoji made of more than one code point.
 */
#include "ContextToolsTestSupport.hpp"
#include "LLMContextTools/CaseInsensitiveSearch.hpp"
#include "LLMContextTools/SearchContextTool.hpp"

namespace kivo::llm_context_tools::testing {
namespace {

std::string repeated(const std::string& piece, int count) {
  std::string text;
  for (int n = 0; n < count; ++n) text += piece;
  return text;
}

struct SearchContextToolTest : ContextToolTest {
  SearchContextTool tool{"search_context", source};

  // Three resident blocks and sixty messages mention "apple".
  void fillWithApples() {
    // Together with the messages this gives 63 matches, more than both the default limit of 20 and
    // the maximum of 50, so each limit shows in the counts.
    source->blocks[conversation] = {block(100, 1, "an apple", 1), block(101, 1, "APPLE pie", 2),
                                    block(102, 2, "apples", 3)};
    for (int n = 1; n <= 60; ++n) source->history[conversation].push_back(message(n, MessageRole::user, "apple"));
  }

  // The number of entries of a result, and how many of them are blocks.
  static std::pair<int, int> entryCounts(const std::string& text) {
    int entries = 0;
    int blocks = 0;
    // An entry starts with a line break, a dash and a bracket; searching on from at + 1 finds the
    // next one without counting the same entry twice.
    for (std::size_t at = text.find("\n- ["); at != std::string::npos; at = text.find("\n- [", at + 1)) {
      ++entries;
      // 11 is the length of the compared prefix, line break included.
      if (text.compare(at, 11, "\n- [block t") == 0) ++blocks;
    }
    return {entries, blocks};
  }
};

TEST_F(SearchContextToolTest, ScopeAndLimitArgumentsAreReadLeniently) {
  fillWithApples();
  struct Case {
    Json arguments;
    int entries;
    int blocks;
  };
  // Blocks take their places first: the default 20 is 3 blocks and 17 messages, and 500 is lowered
  // to 50, which is 3 and 47. Limits of 0 and -3 are raised to 1, "7" is read as a number, 2.9
  // becomes 2, and "x" falls back to 20. The scope ignores case but is not trimmed, so " messages"
  // is unknown and, like other unknown values, searches everything.
  const std::vector<Case> cases = {
      {{{"query", "apple"}}, 20, 3},
      {{{"query", "apple"}, {"limit", 0}}, 1, 1},
      {{{"query", "apple"}, {"limit", -3}}, 1, 1},
      {{{"query", "apple"}, {"limit", 500}}, 50, 3},
      {{{"query", "apple"}, {"limit", "7"}}, 7, 3},
      {{{"query", "apple"}, {"limit", 2.9}}, 2, 2},
      {{{"query", "apple"}, {"limit", "x"}}, 20, 3},
      {{{"query", "apple"}, {"scope", "SUMMARIES"}}, 3, 3},
      {{{"query", "apple"}, {"scope", "messages"}}, 20, 0},
      {{{"query", "apple"}, {"scope", " messages"}}, 20, 3},
      {{{"query", "apple"}, {"scope", "everything"}}, 20, 3},
      {{{"query", "apple"}, {"scope", 3}}, 20, 3},
  };
  for (const auto& c : cases) {
    const auto text = call(tool, c.arguments).content;
    EXPECT_EQ(entryCounts(text), std::make_pair(c.entries, c.blocks)) << c.arguments.dump();
    // The stated number is the count of listed entries, not the 63 that exist.
    EXPECT_NE(text.find(std::to_string(c.entries) + " match(es)."), std::string::npos) << c.arguments.dump();
  }
}

TEST_F(SearchContextToolTest, ListsBlocksBeforeMessagesWithTheTrimmedQuery) {
  source->history[conversation] = {message(1, MessageRole::user, "the Port is 8080"),
                                   message(2, MessageRole::assistant, "nothing here"),
                                   message(3, MessageRole::tool, "PORT=8080")};
  // The inactive block contains the word as well, yet the answer counts three matches and does not
  // list it.
  source->blocks[conversation] = {block(101, 1, "User set port 8080.", 1),
                                  block(102, 1, "port in an inactive block", 2, {}, {}, false)};
  const auto result = call(tool, Json{{"query", "  port \n"}});
  EXPECT_EQ(result.content,
            "## Context Search: \"port\"\n\n3 match(es). Block ids can be restored with "
            "`decompress_context`.\n\n- [block tier 1] id " +
                test::uuid(101).uuidString() + "\n  User set port 8080.\n- [message user] id " +
                test::uuid(1).uuidString() + "\n  the Port is 8080\n- [message tool] id " + test::uuid(3).uuidString() +
                "\n  PORT=8080");
  EXPECT_FALSE(result.isError);

  // The answer for no match is the same sentence for each scope, even when only one kind was
  // searched.
  for (const char* scope : {"all", "summaries", "messages"}) {
    EXPECT_EQ(call(tool, Json{{"query", "banana"}, {"scope", scope}}).content,
              "No matches for \"banana\" in this conversation's summaries or messages.");
  }
}

TEST_F(SearchContextToolTest, ASmallLimitStopsBeforeTheMessages) {
  fillWithApples();
  // Two of the three blocks use up the limit, so the third block and all messages are left out.
  const auto text = call(tool, Json{{"query", "apple"}, {"limit", 2}}).content;
  EXPECT_EQ(entryCounts(text), std::make_pair(2, 2));
}

TEST_F(SearchContextToolTest, BadQueriesFail) {
  const std::string prefix = "Failed to execute 'search_context': ";
  EXPECT_EQ(failure(tool, Json::object()), prefix + "Missing 'query' argument");
  // A query of the wrong type is reported as missing; the next one is a string, but nothing
  // remains of it after trimming.
  EXPECT_EQ(failure(tool, Json{{"query", 42}}), prefix + "Missing 'query' argument");
  EXPECT_EQ(failure(tool, Json{{"query", " \t\n "}}), prefix + "'query' must not be empty");
}

TEST(SearchContextToolSummary, ShowsTheUntrimmedQueryWhenThereIsOne) {
  const SearchContextTool tool("search_context", std::make_shared<FakeSource>());
  // Two blanks follow the colon, one from the label and one from the query itself.
  EXPECT_EQ(tool.displaySummary(arguments(Json{{"query", " port "}})), "Search context:  port ");
  EXPECT_EQ(tool.displaySummary(arguments(Json::object())), "Search context");
  EXPECT_EQ(tool.displaySummary(arguments(Json{{"query", ""}})), "Search context");
  EXPECT_EQ(tool.displaySummary(arguments(Json{{"query", 7}})), "Search context");
}

TEST(SearchContextSnippet, TakesEightyCharactersBeforeAndTwoHundredFortyInAll) {
  std::string thousand;
  // The repeating alphabet makes a window that is off by a few characters differ from the expected
  // text.
  for (int n = 0; n < 1000; ++n) thousand += static_cast<char>('a' + n % 26);
  const std::string hundred = thousand.substr(0, 100);
  EXPECT_EQ(SearchContextTool::snippet(hundred, 10), hundred);
  // The window starts 80 before the match, at 420, and ends at 660; text is cut on both sides, so
  // both get an ellipsis.
  EXPECT_EQ(SearchContextTool::snippet(thousand, 500), "\u2026" + thousand.substr(420, 240) + "\u2026");
  // A match at 80 puts the start at exactly 0, so there is no leading ellipsis.
  EXPECT_EQ(SearchContextTool::snippet(thousand, 80), thousand.substr(0, 240) + "\u2026");
  // From 820 only 180 characters remain; the window is not moved back to fill 240.
  EXPECT_EQ(SearchContextTool::snippet(thousand, 900), "\u2026" + thousand.substr(820));

  // Characters, not bytes or scalars: a thumbs-up with a skin tone is one character.
  const std::string thumbs = "\U0001F44D\U0001F3FD";
  const std::string text = repeated(thumbs, 100) + "x" + repeated(thumbs, 300);
  // The window starts at 100 - 80 = 20: 80 thumbs, the "x" and 159 more thumbs make 240
  // characters.
  EXPECT_EQ(SearchContextTool::snippet(text, 100),
            "\u2026" + repeated(thumbs, 80) + "x" + repeated(thumbs, 159) + "\u2026");
}

TEST(CaseInsensitiveSearch, FindsTheFirstOccurrenceInCaseFoldingAtCharacterPositions) {
  struct Case {
    const char* text;
    const char* needle;
    std::optional<std::size_t> position;
  };
  // Positions count whole characters: in the combining accent case "cafe" starts at 5, after four
  // letters and a blank, though the accent is a code point of its own. Case folding may change the
  // length, as "ß" against "SS" shows, but a match has to begin and end at character borders. An
  // empty needle finds nothing rather than position 0.
  const std::vector<Case> cases = {
      {"say HELLO and hello", "hello", 4},
      {"Die Straße", "STRASSE", 4},
      {"Die STRASSE", "straße", 4},
      {"\u00DF", "s", std::nullopt},                             // "ß" folds to "ss": half of a character is no match
      {"cafe\u0301 cafe", "cafe", 5},                            // "é" written with a combining accent is not "e"
      {"caf\u00E9", "CAF\u00C9", 0},                             // precomposed letters fold as well
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467 x", "X", 2},  // a ZWJ family is one character
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2", 0},  // final sigma folds like sigma
      {"abc", "abcd", std::nullopt},
      {"abc", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(firstCaseInsensitiveOccurrence(c.text, c.needle), c.position) << c.text << " / " << c.needle;
  }
}

}  // namespace
}  // namespace kivo::llm_context_tools::testing
