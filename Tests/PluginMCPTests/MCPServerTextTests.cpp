/*
 * Checks the conversions between server settings and the text a user edits: arguments as one
 * shell-like line, and environment variables as one NAME=value pair per line. Fixed tables pin the
 * edge cases, and a seeded random run checks that arguments survive formatting followed by
 * parsing.
 */
#include <gtest/gtest.h>

#include <random>

#include "PluginMCP/MCPServerText.hpp"

namespace kivo::plugin_mcp {
namespace {

using Arguments = std::vector<std::string>;

TEST(MCPServerTextTests, QuotesOnlyWhatNeedsIt) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", R"("")"},
      {"--flag", "--flag"},
      {"a b", R"("a b")"},
      {"it's", R"("it's")"},
      {R"(dir\file)", R"("dir\\file")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {"a\tb", "\"a\tb\""},
      {"a\nb", "\"a\nb\""},
      {"\"\xCC\x81", "\"\xCC\x81"},  // a quote with a combining mark is an ordinary character
  };
  for (const auto& [argument, quoted] : cases) EXPECT_EQ(MCPServerText::quotedArgument(argument), quoted) << argument;
  // No arguments give no text, while a single empty argument gives a pair of quotes. Without that
  // difference parsing could not tell the two lists apart.
  EXPECT_EQ(MCPServerText::argumentsDisplayText({}), "");
  EXPECT_EQ(MCPServerText::argumentsDisplayText({""}), R"("")");
}

TEST(MCPServerTextTests, ParsesShellLikeText) {
  // An open quote ends with the text, and a trailing backslash is kept. Inside double quotes a
  // backslash escapes a quote but stays in front of n; inside single quotes it is an ordinary
  // character.
  const std::vector<std::pair<std::string, Arguments>> cases = {
      {"", {}},
      {"   ", {}},
      {"a  b", {"a", "b"}},
      {R"("a b" c)", {"a b", "c"}},
      {R"(a "")", {"a", ""}},
      {"''", {""}},
      {"'it''s'", {"its"}},
      {R"(a\ b)", {"a b"}},
      {R"("a\"b")", {"a\"b"}},
      {R"("a\nb")", {R"(a\nb)"}},
      {R"(abc\)", {R"(abc\)"}},
      {"'open", {"open"}},
      {"\"open", {"open"}},
      {"a\tb\nc", {"a", "b", "c"}},
      {R"(--name="a b")", {"--name=a b"}},
      {R"('a\b')", {R"(a\b)"}},
  };
  for (const auto& [text, arguments] : cases) EXPECT_EQ(MCPServerText::parseArguments(text), arguments) << text;
}

TEST(MCPServerTextTests, ParsingTheDisplayTextGivesTheListBack) {
  // The fixed seed gives the same sequence on each run, so a failure can be repeated.
  std::mt19937 random(17);
  // The pieces are mostly separators, quotes and backslashes, the characters that formatting has
  // to protect. Lists have up to four arguments of up to five pieces, so empty ones occur as well.
  const std::vector<std::string> pieces = {"a", " ", "\"", "'", "\\", "\t", "é", "\n", "=", "", "b c", "\\\""};
  for (int round = 0; round < 500; ++round) {
    Arguments arguments(random() % 5);
    for (auto& argument : arguments) {
      const auto length = random() % 6;
      for (unsigned piece = 0; piece < length; ++piece) argument += pieces[random() % pieces.size()];
    }
    EXPECT_EQ(MCPServerText::parseArguments(MCPServerText::argumentsDisplayText(arguments)), arguments)
        << MCPServerText::argumentsDisplayText(arguments);
  }
}

TEST(MCPServerTextTests, EnvironmentLines) {
  using Map = std::map<std::string, std::string>;
  EXPECT_EQ(MCPServerText::parseEnvironment("A=1\nB=2"), (Map{{"A", "1"}, {"B", "2"}}));
  // The name loses its surrounding spaces. The value keeps the space after the equals sign but not
  // the one at the end of the line.
  EXPECT_EQ(MCPServerText::parseEnvironment("  A = 1 "), (Map{{"A", " 1"}}));
  EXPECT_EQ(MCPServerText::parseEnvironment("A=1=2"), (Map{{"A", "1=2"}}));
  EXPECT_EQ(MCPServerText::parseEnvironment("A="), (Map{{"A", ""}}));
  // Lines without a name, without an equals sign or with only white space are skipped without an
  // error.
  EXPECT_EQ(MCPServerText::parseEnvironment("=x\nnoequals\n\n  \t"), Map{});
  EXPECT_EQ(MCPServerText::parseEnvironment("A=1\nA=2"), (Map{{"A", "2"}}));
  EXPECT_EQ(MCPServerText::parseEnvironment("A=1\r\nB=2\r\n"), MCPServerText::parseEnvironment("A=1\nB=2\n"));
  const Map environment = {{"PATH", "/bin:/usr/bin"}, {"TOKEN", "a=b"}, {"EMPTY", ""}};
  EXPECT_EQ(MCPServerText::environmentText(environment), "EMPTY=\nPATH=/bin:/usr/bin\nTOKEN=a=b");
  EXPECT_EQ(MCPServerText::parseEnvironment(MCPServerText::environmentText(environment)), environment);
  // The first equals sign ends the name, so a name that contains one does not survive: K=1 with
  // value v is written as K=1=v and read back as K with value 1=v.
  EXPECT_EQ(MCPServerText::parseEnvironment(MCPServerText::environmentText({{"K=1", "v"}})), (Map{{"K", "1=v"}}));
  EXPECT_EQ(MCPServerText::environmentText({}), "");
}

}  // namespace
}  // namespace kivo::plugin_mcp
