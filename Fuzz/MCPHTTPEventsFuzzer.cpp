// The body of an MCP server's Streamable HTTP answer. As an event stream it is read whole and cut
// into pieces (their size from the first byte), under a small event limit: both readings must give
// the same events and fail at the same one; for well-formed UTF-8 the events are those of a plain
// reading of the lines, without an id holding a NUL or a retry past nine digits. The data of each
// event, and the whole body as a JSON answer, gives messages that are each one JSON object.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "KitLLM/Service/VendorAPIError.hpp"
#include "KitMCP/MCPEventStreamReader.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Unicode/UTF8.hpp"

using kivo::kit_mcp::MCPEventStreamReader;
using kivo::kit_mcp::MCPStreamEvent;

namespace {

struct Read {
  std::vector<MCPStreamEvent> events;
  bool failed = false;
  bool operator==(const Read&) const = default;
};

Read read(std::string_view body, std::size_t pieceSize, std::size_t maxEventBytes) {
  Read result;
  MCPEventStreamReader reader([&](MCPStreamEvent event) { result.events.push_back(std::move(event)); },
                              maxEventBytes);
  try {
    for (std::size_t at = 0; at < body.size(); at += pieceSize) reader.read(body.substr(at, pieceSize));
    reader.finish();
  } catch (const kivo::kit_llm::VendorAPIError&) {
    result.failed = true;
  }
  return result;
}

// The events of a stream read line by line: CR LF, LF or a lone CR ends a line, an empty line ends
// an event, and the bytes after the last line end are no line.
std::vector<MCPStreamEvent> plainReading(std::string_view body) {
  std::vector<MCPStreamEvent> events;
  std::string block;
  for (std::size_t end = body.find_first_of("\r\n"); end != std::string_view::npos; end = body.find_first_of("\r\n")) {
    const std::string_view line = body.substr(0, end);
    body.remove_prefix(body.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1);
    if (!line.empty()) {
      block += block.empty() ? "" : "\n";
      block += line;
    } else if (!block.empty()) {
      events.push_back(MCPStreamEvent::fromBlock(block));
      block.clear();
    }
  }
  if (!block.empty()) events.push_back(MCPStreamEvent::fromBlock(block));
  return events;
}

void checkMessages(std::string_view text) {
  static const kivo::platform::json::Json awaited = 1;
  for (const auto& message : kivo::kit_mcp::mcpAnswerMessages(text, &awaited)) {
    const auto parsed = kivo::platform::json::tryParse(message.text);
    if (!parsed || !parsed->is_object()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t pieceSize = 1 + data[0] % 23;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);

  const Read whole = read(body, body.size() + 1, MCPEventStreamReader::defaultMaxEventBytes);
  if (whole.failed || !(read(body, pieceSize, MCPEventStreamReader::defaultMaxEventBytes) == whole)) std::abort();
  if (!(read(body, body.size() + 1, 64) == read(body, pieceSize, 64))) std::abort();
  if (kivo::platform::unicode::isValidUTF8(body) && plainReading(body) != whole.events) std::abort();

  for (const MCPStreamEvent& event : whole.events) {
    if (event.id && event.id->find('\0') != std::string::npos) std::abort();
    if (event.retry && (event.retry->count() < 0 || event.retry->count() > 999'999'999)) std::abort();
    if (event.data) checkMessages(*event.data);
  }
  checkMessages(body);
  return 0;
}
