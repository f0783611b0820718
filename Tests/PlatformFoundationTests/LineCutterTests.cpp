#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Foundation/LineCutter.hpp"

namespace line_cutter_tests {

using kivo::platform::foundation::LineCutter;
using kivo::platform::foundation::LineRules;

// Stands in the cut lines for a line reported as too long.
const std::string oversized = "<oversized>";

// The agent server's reading of its input: blank lines skipped, an oversized line skipped, the
// last line delivered. And an MCP client's reading of a server's output: only empty lines skipped,
// cutting stops at an oversized line, the last line dropped. Both with a limit of 8 bytes.
const LineRules skipping{8, LineRules::Blank::spacesAndTabs, LineRules::Oversized::skipToLineFeed, true};
const LineRules stopping{8, LineRules::Blank::empty, LineRules::Oversized::stop, false};

void collect(std::vector<std::string>& into, std::vector<LineCutter::Line> lines) {
  for (auto& line : lines) into.push_back(line ? std::move(*line) : oversized);
}

// Every line the chunks give, the end of input included.
std::vector<std::string> cut(const LineRules& rules, const std::vector<std::string>& chunks) {
  LineCutter cutter(rules);
  std::vector<std::string> lines;
  for (const auto& chunk : chunks) collect(lines, cutter.append(chunk));
  collect(lines, cutter.finish());
  return lines;
}

}  // namespace line_cutter_tests

TEST(LineCutter, CutsChunksByEachRuleSet) {
  using namespace line_cutter_tests;
  const std::string longLine(100, 'x');
  const struct {
    std::vector<std::string> chunks;
    std::vector<std::string> whenSkipping;
    std::vector<std::string> whenStopping;
  } cases[] = {
      // Lines split across chunks, and more than one in a chunk.
      {{"hel", "lo\nwor", "ld\n", "a\nb\nc\n"}, {"hello", "world", "a", "b", "c"}, {"hello", "world", "a", "b", "c"}},
      {{"12345678\nab", "c\n"}, {"12345678", "abc"}, {"12345678", "abc"}},
      // One carriage return dropped, also when its line feed comes in the next chunk.
      {{"a\r", "\nb\r", "\r\n", "c\rd\n"}, {"a", "b\r", "c\rd"}, {"a", "b\r", "c\rd"}},
      {{"12345678\r", "\n"}, {"12345678"}, {"12345678"}},
      // Blank lines.
      {{"\n \n\t\n \r\nx\n\r\n"}, {"x"}, {" ", "\t", " ", "x"}},
      // An oversized line: what comes before it is delivered, what comes after it only when skipping.
      {{"ok\n123456789\nafter\n"}, {"ok", oversized, "after"}, {"ok", oversized}},
      {{"1234567", "89", "0123", "\nok\n"}, {oversized, "ok"}, {oversized}},
      {{longLine + "\n" + longLine + "\n" + "ok\n"}, {oversized, oversized, "ok"}, {oversized}},
      {{"a\n" + longLine}, {"a", oversized}, {"a", oversized}},
      // The last line without a line feed.
      {{"a\nb"}, {"a", "b"}, {"a"}},
      {{"x\r"}, {"x"}, {}},
      {{"a\n", " \t"}, {"a"}, {"a"}},
      {{"123456789"}, {oversized}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cut(skipping, c.chunks), c.whenSkipping) << c.chunks.front();
    EXPECT_EQ(cut(stopping, c.chunks), c.whenStopping) << c.chunks.front();
  }
}

// A line that passes the limit is reported once, by the chunk that takes it past, not when (if
// ever) its line feed comes.
TEST(LineCutter, AnOversizedLineIsReportedAsSoonAsItPassesTheLimit) {
  using namespace line_cutter_tests;
  for (const auto& rules : {skipping, stopping}) {
    LineCutter cutter(rules);
    EXPECT_TRUE(cutter.append("123456789").empty());  // a carriage return may still come
    EXPECT_EQ(cutter.append("0").size(), 1U);
    for (int chunk = 0; chunk < 1000; ++chunk) EXPECT_TRUE(cutter.append(std::string(4096, 'x')).empty());
  }
  // Stopped, the cutter takes nothing more until it is reset.
  LineCutter cutter(stopping);
  cutter.append("1234567890\nok\n");
  EXPECT_TRUE(cutter.append("ok\n").empty());
  cutter.reset();
  EXPECT_EQ(cutter.append("ok\n"), std::vector<LineCutter::Line>{"ok"});
}

// End of input starts afresh: a reader that reads on (a transport started again) loses no line.
TEST(LineCutter, FinishStartsAfresh) {
  using namespace line_cutter_tests;
  LineCutter cutter(skipping);
  cutter.append("1234567890");  // skipping to its line feed
  EXPECT_TRUE(cutter.finish().empty());
  EXPECT_EQ(cutter.append("ok\n"), std::vector<LineCutter::Line>{"ok"});
}
