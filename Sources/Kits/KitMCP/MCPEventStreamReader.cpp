#include "KitMCP/MCPEventStreamReader.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

#include "KitLLM/Wire/ServerSentEventFramer.hpp"
#include "Platform/Json/Json.hpp"

namespace kivo::kit_mcp {

using nlohmann::json;

MCPStreamEvent MCPStreamEvent::fromBlock(std::string_view block) {
  MCPStreamEvent event;
  std::size_t start = 0;
  while (start <= block.size()) {
    const auto end = block.find('\n', start);
    std::string_view line(block.data() + start, (end == std::string_view::npos ? block.size() : end) - start);
    const auto colon = line.find(':');
    const std::string_view field = line.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    if (field == "data") {
      if (event.data) {
        *event.data += '\n';
        *event.data += value;
      } else {
        event.data = std::string(value);
      }
    } else if (field == "id" && value.find('\0') == std::string_view::npos) {
      event.id = std::string(value);
    } else if (field == "retry" && !value.empty() && value.size() <= 9 &&
               std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); })) {
      event.retry = std::chrono::milliseconds(std::stol(std::string(value)));
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return event;
}

MCPEventStreamReader::MCPEventStreamReader(EventHandler onEvent, std::size_t maxEventBytes)
    : framer_(std::make_unique<kit_llm::ServerSentEventFramer>(maxEventBytes)), onEvent_(std::move(onEvent)) {}

MCPEventStreamReader::~MCPEventStreamReader() = default;

void MCPEventStreamReader::read(std::string_view piece) {
  while (auto block = framer_->next(piece)) onEvent_(MCPStreamEvent::fromBlock(*block));
}

void MCPEventStreamReader::finish() {
  if (auto block = framer_->finish()) onEvent_(MCPStreamEvent::fromBlock(*block));
}

namespace {

bool isAnswerTo(const json& message, const json& id) {
  return message.is_object() && !message.contains("method") && message.value("id", json()) == id &&
         (message.contains("result") || message.contains("error"));
}

// The nesting is bounded by the parser's depth limit.
void collectBatch(const json& batch, const json* awaited, std::vector<MCPAnswerMessage>& messages) {
  for (const json& element : batch) {
    if (element.is_array()) {
      collectBatch(element, awaited, messages);
    } else if (element.is_object()) {
      messages.push_back({platform::json::dump(element), awaited != nullptr && isAnswerTo(element, *awaited)});
    }
  }
}

}  // namespace

std::vector<MCPAnswerMessage> mcpAnswerMessages(std::string_view text, const json* awaited) {
  std::vector<MCPAnswerMessage> messages;
  const auto parsed = platform::json::tryParse(text);
  if (!parsed) return messages;
  if (parsed->is_array()) {
    collectBatch(*parsed, awaited, messages);
  } else if (parsed->is_object()) {
    messages.push_back({std::string(text), awaited != nullptr && isAnswerTo(*parsed, *awaited)});
  }
  return messages;
}

}  // namespace kivo::kit_mcp
