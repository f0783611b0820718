/*
 * Feeds event stream bodies to the reader in pieces of chosen sizes and compares the events it
 * hands to its callback with the expected ones. A second part splits JSON texts into messages and
 * checks which of them is marked as the answer to an awaited request id. read() takes the body
 * piece by piece and finish() follows the last piece, because an event may still be open when the
 * bytes end.
 */
#include "KitMCP/MCPEventStreamReader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KitLLM/Service/VendorAPIError.hpp"
#include "Platform/Json/Json.hpp"

namespace {

using kivo::kit_mcp::MCPAnswerMessage;
using kivo::kit_mcp::MCPEventStreamReader;
using kivo::kit_mcp::MCPStreamEvent;
using kivo::platform::json::Json;
using std::chrono::milliseconds;
using namespace std::string_literals;

std::vector<MCPStreamEvent> readInPieces(std::string_view body, std::size_t pieceSize) {
  std::vector<MCPStreamEvent> events;
  MCPEventStreamReader reader([&](MCPStreamEvent event) { events.push_back(std::move(event)); });
  // substr cuts the last piece to what is left, so pieceSize need not divide the body. It must not
  // be zero, or the loop would not advance.
  for (std::size_t at = 0; at < body.size(); at += pieceSize) reader.read(body.substr(at, pieceSize));
  reader.finish();
  return events;
}

TEST(MCPEventStreamReader, ReadsTheSameEventsHoweverTheBodyIsCut) {
  // The s suffix keeps the literal's length, so the NUL inside the third id stays in the body;
  // built from a plain pointer, the string would end there.
  const std::string body =
      ": a comment\r\n"
      "id: ev-1\r\nretry: 20\r\ndata: {\"a\":\r\ndata:1}\r\n\r\n"
      "event: message\rdata:no space\rid: with\0nul\rretry: 12x\rretry: 1234567890\r\r"
      "data\nid\n\n"
      "data: unfinished\ndata: at the end\n"
      "bytes after the last line end"s;
  // Two data lines join with a newline, and one space after the colon is dropped. The id with a
  // NUL and the retries 12x and 1234567890 leave their fields absent, while the bare lines "data"
  // and "id" give empty strings. The last event comes out although no blank line closes it.
  const std::vector<MCPStreamEvent> expected = {
      {"{\"a\":\n1}", "ev-1", milliseconds(20)},
      {"no space", std::nullopt, std::nullopt},
      {"", "", std::nullopt},
      {"unfinished\nat the end", std::nullopt, std::nullopt},
  };
  // With pieces of one byte, each CRLF pair falls into two reads and must still count as one line
  // end.
  for (const std::size_t pieceSize : {body.size(), std::size_t{1}, std::size_t{2}, std::size_t{7}}) {
    SCOPED_TRACE(pieceSize);
    EXPECT_EQ(readInPieces(body, pieceSize), expected);
  }
}

TEST(MCPEventStreamReader, AnEventPastTheLimitEndsTheReading) {
  std::vector<MCPStreamEvent> events;
  MCPEventStreamReader reader([&](MCPStreamEvent event) { events.push_back(std::move(event)); }, 16);
  reader.read("data: short\n\n");
  // These 35 bytes hold no line end, so the limit of 16 has to act on a line that is still
  // incomplete.
  EXPECT_THROW(reader.read("data: far longer than sixteen bytes"), kivo::kit_llm::VendorAPIError);
  EXPECT_EQ(events, (std::vector<MCPStreamEvent>{{"short", std::nullopt, std::nullopt}}));
}

TEST(MCPAnswerMessages, TakesAnObjectOrEveryObjectOfABatch) {
  const Json awaited = 1;
  struct Case {
    const char* name;
    std::string body;
    std::vector<MCPAnswerMessage> expected;
  };
  const Case cases[] = {
      {"an answer keeps its text", R"( {"jsonrpc":"2.0", "id":1, "result":{}} )",
       {{R"( {"jsonrpc":"2.0", "id":1, "result":{}} )", true}}},
      {"a request with the awaited id is no answer", R"({"id":1,"method":"ping","result":{}})",
       {{R"({"id":1,"method":"ping","result":{}})", false}}},
      {"an answer to another request", R"({"id":2,"error":{"code":1,"message":"m"}})",
       {{R"({"id":2,"error":{"code":1,"message":"m"}})", false}}},
      {"a batch, nested arrays too, without what is no object",
       R"([{"method":"n"},5,"x",null,[{"id":1,"result":3}]])",
       {{R"({"method":"n"})", false}, {R"({"id":1,"result":3})", true}}},
      {"not JSON", "{", {}},
      {"no object", "true", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kivo::kit_mcp::mcpAnswerMessages(c.body, &awaited), c.expected);
  }
  // With no awaited id, even an object holding an id and a result is not marked as the answer.
  EXPECT_EQ(kivo::kit_mcp::mcpAnswerMessages(R"({"id":1,"result":{}})", nullptr),
            (std::vector<MCPAnswerMessage>{{R"({"id":1,"result":{}})", false}}));
}

}  // namespace
