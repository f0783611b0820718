#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "KitLLM/Service/VendorAPIError.hpp"
#include "KitLLM/Wire/ServerSentEventFramer.hpp"

namespace kivo::kit_llm {
namespace {

// A block handed out is followed by the framer's zero bytes, after a longer block as well, so that
// the stream parsers read it where it stands.
void expectZeroBytesAfter(std::string_view block) {
  constexpr std::size_t zeroBytes = ServerSentEventFramer::zeroBytesAfterBlock;
  EXPECT_EQ(std::string_view(block.data() + block.size(), zeroBytes), std::string(zeroBytes, '\0')) << block;
}

// Feeds the pieces in order and collects every block, the one the end of the bytes closes included.
std::vector<std::string> frame(const std::vector<std::string>& pieces) {
  ServerSentEventFramer framer;
  std::vector<std::string> blocks;
  for (const std::string& piece : pieces) {
    std::string_view rest = piece;
    while (auto block = framer.next(rest)) {
      expectZeroBytesAfter(*block);
      blocks.emplace_back(*block);
    }
    EXPECT_TRUE(rest.empty());
  }
  if (auto block = framer.finish()) {
    expectZeroBytesAfter(*block);
    blocks.emplace_back(*block);
  }
  return blocks;
}

std::vector<std::string> byteByByte(std::string_view text) {
  std::vector<std::string> pieces;
  for (const char c : text) pieces.emplace_back(1, c);
  return pieces;
}

struct FramingCase {
  const char* name;
  std::string stream;
  std::vector<std::string> blocks;
};

TEST(ServerSentEventFramerTest, CutsBlocksAtEmptyLinesWhateverThePieces) {
  const std::vector<FramingCase> cases = {
      {"two events", "data: 1\n\ndata: 2\n\n", {"data: 1", "data: 2"}},
      {"CR LF line ends", "data: 1\r\n\r\ndata: 2\r\n\r\n", {"data: 1", "data: 2"}},
      {"CR LF between lines of one event", "event: e\r\ndata: 1\r\n\r\n", {"event: e\ndata: 1"}},
      {"CR line ends", "event: e\rdata: 1\r\rdata: 2\r\r", {"event: e\ndata: 1", "data: 2"}},
      {"line ends mixed", "a\rb\nc\r\n\rd\n\n", {"a\nb\nc", "d"}},
      {"lines of one event", "event: delta\ndata: {\"a\":1}\n\n", {"event: delta\ndata: {\"a\":1}"}},
      {"fields handed on unchanged", ": keep-alive\nid: 7\nretry: 10\n\n", {": keep-alive\nid: 7\nretry: 10"}},
      {"no closing empty line", "data: 1\ndata: 2\n", {"data: 1\ndata: 2"}},
      {"last line without LF is lost", "data: 1\n\ndata: tail", {"data: 1"}},
      {"runs of empty lines", "\n\n\ndata: 1\n\n\n\n\r\n", {"data: 1"}},
      {"a lone CR ends a line", "data: a\rb\n\n", {"data: a\nb"}},
      {"LF CR is two line ends", "data: a\n\rdata: b\n\n", {"data: a", "data: b"}},
      {"nothing at all", "", {}},
      {"multi-byte text", "data: 日本語 é 🙂\n\n", {"data: 日本語 é 🙂"}},
      {"ill-formed bytes become U+FFFD", "data: \xff\xfe ok\n\n", {"data: \xEF\xBF\xBD\xEF\xBF\xBD ok"}},
      // A CR ends the line and with it the ill-formed sequence before it: E2 CR 82 AC is three
      // U+FFFD on two lines, not a euro sign.
      {"CR inside a broken sequence", "data: \xE2\r\x82\xAC\n\n", {"data: \xEF\xBF\xBD\n\xEF\xBF\xBD\xEF\xBF\xBD"}},
      {"a sequence split between pieces", "data: \xE2\x82\xAC\n\n", {"data: \xE2\x82\xAC"}},
      // The framer's buffer keeps its memory between blocks but gives back that of a large one.
      {"a short block after a large one",
       "data: " + std::string(70'000, 'x') + "\n\ndata: 2\n\ndata: 3\n\n",
       {"data: " + std::string(70'000, 'x'), "data: 2", "data: 3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(frame({c.stream}), c.blocks);
    EXPECT_EQ(frame(byteByByte(c.stream)), c.blocks);
    // Cut in two anywhere: blocks whole in a piece and blocks begun in the piece before, together.
    if (c.stream.size() < 200) {
      for (std::size_t cut = 1; cut < c.stream.size(); ++cut) {
        EXPECT_EQ(frame({c.stream.substr(0, cut), c.stream.substr(cut)}), c.blocks) << cut;
      }
    }
  }
}

// Lines of every length up to a few times the bytes looked at together, with an ill-formed byte at
// every place in them and each kind of line end: the line ends where its end stands and only the
// ill-formed byte is replaced.
TEST(ServerSentEventFramerTest, FindsLineEndsAndIllFormedBytesWhereverTheyStand) {
  const std::string replacement = "\xEF\xBF\xBD";
  for (std::size_t length = 1; length < 80; ++length) {
    for (std::size_t at = 0; at <= length; ++at) {
      std::string line(length, 'a');
      std::string repaired = line;
      if (at < length) {
        line[at] = '\xFF';
        repaired.replace(at, 1, replacement);
      }
      for (const char* end : {"\n", "\r", "\r\n"}) {
        const std::string stream = "data: " + line + end + "data: " + line + "b" + end + end + "data: c\n\n";
        ASSERT_EQ(frame({stream}),
                  (std::vector<std::string>{"data: " + repaired + "\ndata: " + repaired + "b", "data: c"}))
            << length << " " << at;
      }
    }
  }
}

TEST(ServerSentEventFramerTest, ACRThatEndsOnePieceAndAnLFThatStartsTheNextAreOneLineEnd) {
  EXPECT_EQ(frame({"data: 1\r", "\ndata: 2\r", "\n\r", "\n"}), std::vector<std::string>{"data: 1\ndata: 2"});
  EXPECT_EQ(frame({"data: 1\r", "\r", "\ndata: 2\n\n"}), (std::vector<std::string>{"data: 1", "data: 2"}));
}

TEST(ServerSentEventFramerTest, ALineOrBlockPastTheLimitFailsTheStream) {
  const struct {
    const char* name;
    std::vector<std::string> pieces;
    bool fails;
  } cases[] = {
      {"block at the limit", {"data: 1\n", "data: 2\n\n"}, false},  // "data: 1\ndata: 2" is 15 bytes
      {"block past it", {"data: 1\n", "data: 22\n\n"}, true},
      {"unfinished line past it", {"data: 123", "4567890"}, true},
      {"line past it in one piece", {"data: 1234567890\n"}, true},
      {"block at the limit in one piece", {"data: 1\ndata: 2\n\n"}, false},
      {"block past it in one piece", {"data: 1\ndata: 22\n\n"}, true},
      {"block past it in one piece before its end", {"data: 1\ndata: 22\n"}, true},
      {"many blocks below it", {"data: 1\n\ndata: 2\n\ndata: 12345678\r\r"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerSentEventFramer framer(15);
    bool failed = false;
    try {
      for (const auto& piece : c.pieces) {
        std::string_view rest = piece;
        while (framer.next(rest)) {
        }
      }
      (void)framer.finish();
    } catch (const VendorAPIError& error) {
      failed = true;
      EXPECT_EQ(error.kind(), VendorAPIError::Kind::decodingFailed);
    }
    EXPECT_EQ(failed, c.fails);
  }
}

TEST(ServerSentEventFramerTest, HandsOverEachBlockAsSoonAsItsEmptyLineIsRead) {
  ServerSentEventFramer framer;
  std::string_view input = "data: 1\n\ndata: 2\n";
  EXPECT_EQ(framer.next(input), "data: 1");
  EXPECT_EQ(input, "data: 2\n");  // the rest stays unread
  EXPECT_EQ(framer.next(input), std::nullopt);
  EXPECT_TRUE(input.empty());
  std::string_view more = "\n";
  EXPECT_EQ(framer.next(more), "data: 2");
  EXPECT_EQ(framer.finish(), std::nullopt);
}

}  // namespace
}  // namespace kivo::kit_llm
