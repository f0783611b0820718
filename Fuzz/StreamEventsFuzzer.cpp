// One event block of a vendor stream, differential: both stream parsers (chat completions, in both
// of its configurations, and messages) must give the same chunks, or the same failure, with the
// fast event reader as with the full JSON parser alone; and a text the fast reader takes for one
// JSON object must be one for the full parser. The input is the event's data; it is read as a
// chat-completions event, a named messages event and the block as it stands, each also as the
// block the stream's framer cuts from it, read where the framer keeps it; and as the rest of a
// messages delta event after its leading members.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KitLLM/ChatCompletions/OpenAICompatibleProviderAdapter.hpp"
#include "KitLLM/Messages/AnthropicCompatibleProviderAdapter.hpp"
#include "KitLLM/Wire/ServerSentEventFramer.hpp"
#include "KitLLM/Wire/StreamEventReader.hpp"
#include "Platform/Foundation/Bytes.hpp"
#include "Platform/Json/Json.hpp"

namespace llm = kivo::kit_llm;

namespace {

llm::OpenAICompatibleProviderAdapter chatAdapter(bool emptyChunkWhenNoDelta, bool functionScopedID) {
  return llm::OpenAICompatibleProviderAdapter(llm::OpenAICompatibleProviderConfiguration(
      "u", {}, {}, true, emptyChunkWhenNoDelta, functionScopedID, false, {}));
}

struct Outcome {
  std::vector<llm::StreamChunk> chunks;
  std::string failure;
  bool operator==(const Outcome&) const = default;
};

template <typename Parse>
Outcome outcome(Parse parse) {
  try {
    return {parse(), ""};
  } catch (const std::exception& error) {
    return {{}, error.what()};
  }
}

std::vector<llm::StreamChunk> listed(std::optional<llm::StreamChunk> chunk) {
  return chunk ? std::vector<llm::StreamChunk>{std::move(*chunk)} : std::vector<llm::StreamChunk>{};
}

void expectSameChunks(const std::string& event) {
  static const llm::OpenAICompatibleProviderAdapter chat[] = {chatAdapter(false, false), chatAdapter(true, true)};
  static const llm::AnthropicCompatibleProviderAdapter messages(
      llm::AnthropicCompatibleProviderConfiguration{"u", {}, {}, "2023-06-01", 8192, false});
  const auto bytes = kivo::platform::foundation::asBytes(event);
  for (const auto& adapter : chat) {
    if (!(outcome([&] { return adapter.parseStreamChunks(bytes); }) ==
          outcome([&] { return adapter.parseStreamChunksWithFullParser(bytes); }))) {
      std::abort();
    }
  }
  if (!(outcome([&] { return listed(messages.parseStreamChunk(bytes)); }) ==
        outcome([&] { return listed(messages.parseStreamChunkWithFullParser(bytes)); }))) {
    std::abort();
  }

  // The block the stream's framer cuts from the event, read where it stands as the provider reads it.
  llm::ServerSentEventFramer framer(1 << 20);
  const std::string stream = event + "\n\n";
  std::string_view input = stream;
  std::optional<std::string_view> framed;
  try {
    framed = framer.next(input);
  } catch (const std::exception&) {
    return;
  }
  if (!framed) return;
  const std::string block(*framed);
  const auto blockBytes = kivo::platform::foundation::asBytes(block);
  for (const auto& adapter : chat) {
    if (!(outcome([&] {
            std::vector<llm::StreamChunk> chunks;
            if (const auto delta =
                    adapter.parseFramedStreamEvent(kivo::platform::foundation::asBytes(*framed), chunks)) {
              chunks.push_back(delta->chunk());
            }
            return chunks;
          }) == outcome([&] { return adapter.parseStreamChunksWithFullParser(blockBytes); }))) {
      std::abort();
    }
  }
  if (!(outcome([&] {
          std::optional<llm::StreamChunk> chunk;
          if (const auto delta = messages.parseFramedStreamEvent(kivo::platform::foundation::asBytes(*framed), chunk)) {
            chunk = delta->chunk();
          }
          return listed(std::move(chunk));
        }) == outcome([&] {
          std::optional<llm::StreamChunk> chunk = messages.parseStreamChunkWithFullParser(blockBytes);
          if (chunk) chunk->rawEvent.reset();
          return listed(std::move(chunk));
        }))) {
    std::abort();
  }
}

// Where the messages delta's one-pass read takes a JSON text (UTF-8, followed by the framer's zero
// bytes), the reader's general reading takes it too, for a delta of that text and kind alone.
void expectSameDelta(const std::string& json) {
  if (!llm::StreamEventReader::isValidUTF8(json)) return;
  auto& reader = llm::StreamEventReader::forThisThread();
  const std::string padded = json + std::string(llm::StreamEventReader::zeroBytesAfterText, '\0');
  const std::string_view text(padded.data(), json.size());
  std::string_view read;
  bool reasoning = false;
  if (!reader.readMessagesTextDelta(text, read, reasoning)) return;
  const std::string taken(read);
  const llm::MessagesEvent* event = reader.readMessages(text, true, true);
  if (event == nullptr || event->lineFeed || event->errorMessage || event->messageUsageJSON || event->usageJSON ||
      event->type != "content_block_delta" || event->deltaThinkingDelta || event->deltaTextDelta ||
      (reasoning ? event->deltaText : event->deltaThinking) ||
      (reasoning ? event->deltaThinking : event->deltaText) != taken) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string json(reinterpret_cast<const char*>(data), size);
  expectSameChunks("data: " + json);
  expectSameChunks("event: content_block_delta\ndata: " + json);
  // The form of nearly every event, which the messages parser reads in one pass of its own, up to
  // the index and up to the delta's text: the input is the rest.
  const std::string atIndex = R"({"type":"content_block_delta","index":)" + json;
  const std::string atText = R"({"type":"content_block_delta","index":1,"delta":{"type":"text_delta","text":)" + json;
  expectSameChunks("event: content_block_delta\ndata: " + atIndex);
  expectSameChunks("event: content_block_delta\ndata: " + atText);
  expectSameChunks(json);
  for (const std::string* text : {&json, &atIndex, &atText}) expectSameDelta(*text);

  auto& reader = llm::StreamEventReader::forThisThread();
  if (reader.readsAsJSONObject(json)) {
    const auto parsed = kivo::platform::json::tryParse(json);
    if (!parsed || !parsed->is_object()) std::abort();
  }
  (void)reader.readResponses(json);
  return 0;
}
