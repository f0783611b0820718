#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Json/JsonFwd.hpp"

namespace kivo::kit_llm {
class ServerSentEventFramer;
}

namespace kivo::kit_mcp {

// One event of a Streamable HTTP answer's event stream: its data lines joined by LF, and its id and
// retry fields when it has them. The last of each field wins; an id holding a NUL and a retry that
// is not one to nine digits are ignored, as is every other field.
struct MCPStreamEvent {
  std::optional<std::string> data;
  std::optional<std::string> id;
  std::optional<std::chrono::milliseconds> retry;

  // The event of one block as the event framer hands it out (lines without their ends, joined by LF).
  static MCPStreamEvent fromBlock(std::string_view block);
  bool operator==(const MCPStreamEvent&) const = default;
};

// Reads the body of an event-stream answer while it arrives, handing on each event as soon as the
// empty line after it is read; the pieces of the body may be cut anywhere. An event longer than
// `maxEventBytes` ends the reading: `read` throws (VendorAPIError::decodingFailed), and the stream
// cannot be read on.
class MCPEventStreamReader {
 public:
  using EventHandler = std::function<void(MCPStreamEvent)>;
  static constexpr std::size_t defaultMaxEventBytes = 16 * 1024 * 1024;

  explicit MCPEventStreamReader(EventHandler onEvent, std::size_t maxEventBytes = defaultMaxEventBytes);
  ~MCPEventStreamReader();
  MCPEventStreamReader(const MCPEventStreamReader&) = delete;
  MCPEventStreamReader& operator=(const MCPEventStreamReader&) = delete;

  void read(std::string_view piece);
  // At the end of the body: the event that no empty line closed, if any.
  void finish();

 private:
  std::unique_ptr<kit_llm::ServerSentEventFramer> framer_;
  EventHandler onEvent_;
};

// One JSON-RPC message of an answer: its JSON text, and whether it answers the awaited request (a
// response, not a request, carrying the awaited id and a result or an error).
struct MCPAnswerMessage {
  std::string text;
  bool answersAwaited = false;
  bool operator==(const MCPAnswerMessage&) const = default;
};

// The messages of an answer body or of one event's data: one JSON object, or a batch (an array,
// read element by element, nested arrays too). A body that is not JSON, and every element that is
// neither an object nor an array, holds no message. A lone object keeps its text as it came.
std::vector<MCPAnswerMessage> mcpAnswerMessages(std::string_view text, const platform::json::Json* awaited);

}  // namespace kivo::kit_mcp
