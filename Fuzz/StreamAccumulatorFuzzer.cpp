// A whole vendor stream: the framer's blocks, parsed by the wire format the first byte picks (chat
// completions or messages), folded by the streaming accumulator into the response. The chunks are
// folded twice, each in a task of its own and in place as the provider's block handlers parse and
// fold them; both must hand over the same pieces and end in the same response or failure, and the
// raw events the response keeps must be the JSON library's writing of the events folded.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "KitLLM/ChatCompletions/OpenAICompatibleProviderAdapter.hpp"
#include "KitLLM/Messages/AnthropicCompatibleProviderAdapter.hpp"
#include "KitLLM/Service/VendorAPIError.hpp"
#include "KitLLM/Wire/ServerSentEventFramer.hpp"
#include "KitLLM/Wire/StreamingAccumulator.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Foundation/Bytes.hpp"
#include "Platform/Json/Json.hpp"

namespace llm = kivo::kit_llm;
namespace async = kivo::platform::async;

namespace {

struct Folded {
  std::optional<llm::LLMResponse> response;
  std::string failure;
  std::vector<std::string> pieces;
  std::vector<std::string> rawEvents;  // the raw events of the chunks folded before a failure
  bool operator==(const Folded&) const = default;
};

// The chunks of one block, as any caller parses them, or (`framed`) as the provider's block handlers
// parse the framer's blocks: their UTF-8 not checked again, a messages event's raw event the block,
// and a text delta answered in `textDelta` without a chunk.
std::vector<llm::StreamChunk> parse(int format, std::string_view block, bool framed,
                                    std::optional<llm::StreamTextDelta>& textDelta) {
  static const llm::OpenAICompatibleProviderAdapter chat(
      llm::OpenAICompatibleProviderConfiguration("u", {}, {}, true, false, false, false, {}));
  static const llm::OpenAICompatibleProviderAdapter chatScoped(
      llm::OpenAICompatibleProviderConfiguration("u", {}, {}, true, true, true, false, {}));
  static const llm::AnthropicCompatibleProviderAdapter messages(
      llm::AnthropicCompatibleProviderConfiguration{"u", {}, {}, "2023-06-01", 8192, false});
  const auto bytes = kivo::platform::foundation::asBytes(block);
  if (format < 2) {
    const llm::OpenAICompatibleProviderAdapter& adapter = format == 0 ? chat : chatScoped;
    if (!framed) return adapter.parseStreamChunks(bytes);
    std::vector<llm::StreamChunk> chunks;
    textDelta = adapter.parseFramedStreamEvent(bytes, chunks);
    return chunks;
  }
  std::optional<llm::StreamChunk> chunk;
  if (framed) {
    textDelta = messages.parseFramedStreamEvent(bytes, chunk);
    if (chunk) chunk->rawEvent = std::string(block);
  } else {
    chunk = messages.parseStreamChunk(bytes);
  }
  return chunk ? std::vector<llm::StreamChunk>{std::move(*chunk)} : std::vector<llm::StreamChunk>{};
}

Folded fold(int format, std::string_view bytes, bool inPlace) {
  auto executor = async::ManualExecutor::make();
  Folded folded;
  const llm::StreamingAccumulator::ChunkHandler onChunk = [&folded](llm::LLMStreamChunk piece) -> async::Task<void> {
    std::string described = piece.content.value_or("") + "|" + piece.reasoningContent.value_or("") + "|";
    for (const llm::LLMToolCall& call : piece.toolCalls.value_or(std::vector<llm::LLMToolCall>{})) {
      described += call.id + "," + call.name + "," + call.arguments + ";";
    }
    folded.pieces.push_back(std::move(described));
    co_return;
  };
  auto handle = async::spawnOn(executor, [&]() -> async::Task<void> {
    llm::StreamingAccumulator accumulator;
    llm::ServerSentEventFramer framer(64 * 1024);
    std::string_view rest = bytes;
    bool reading = true;
    try {
      while (reading) {
        auto block = framer.next(rest);
        if (!block) block = framer.finish();
        if (!block) break;
        // A copy of the block, so that a read past its end is caught; the provider's block
        // handlers read the framer's block where it stands, followed by the framer's zero bytes.
        const std::string text(*block);
        const std::string_view parsed = inPlace ? *block : std::string_view(text);
        std::optional<llm::StreamTextDelta> textDelta;
        std::vector<llm::StreamChunk> chunks = parse(format, parsed, inPlace, textDelta);
        if (textDelta && format < 2) {
          reading = accumulator.fold(*textDelta, true);  // a chat-completions stream keeps no raw events
          for (llm::LLMStreamChunk& piece : accumulator.pending) co_await onChunk(std::move(piece));
        } else if (textDelta) {
          if (!accumulator.failure) folded.rawEvents.emplace_back(parsed);
          reading = accumulator.fold(*textDelta, true, parsed);
          for (llm::LLMStreamChunk& piece : accumulator.pending) co_await onChunk(std::move(piece));
        }
        for (llm::StreamChunk& chunk : chunks) {
          if (!inPlace) {
            reading = co_await accumulator.apply(std::move(chunk), onChunk);
          } else {
            const std::optional<std::string> raw = std::exchange(chunk.rawEvent, std::nullopt);
            if (raw && !accumulator.failure && !chunk.error) folded.rawEvents.push_back(*raw);
            reading = raw ? accumulator.fold(chunk, true, *raw) : accumulator.fold(chunk, true);
            for (llm::LLMStreamChunk& piece : accumulator.pending) co_await onChunk(std::move(piece));
          }
          if (!reading) break;
        }
      }
    } catch (const std::exception& error) {
      folded.failure = std::string("stream: ") + error.what();
    }
    if (folded.failure.empty()) {
      try {
        folded.response = inPlace ? std::move(accumulator).makeResponse("model") : accumulator.makeResponse("model");
      } catch (const std::exception& error) {
        folded.failure = error.what();
      }
    }
  });
  executor->runUntilIdle();
  handle.result();
  return folded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int format = data[0] % 3;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  Folded applied = fold(format, bytes, false);
  const Folded inPlace = fold(format, bytes, true);
  applied.rawEvents = inPlace.rawEvents;
  if (!(applied == inPlace)) std::abort();
  // Events past the accumulator's bound are only counted; the inputs stay far below it.
  std::size_t rawBytes = 0;
  for (const std::string& event : inPlace.rawEvents) rawBytes += event.size();
  if (inPlace.response && 6 * rawBytes < llm::StreamingAccumulator::maximumRawEventBytes &&
      inPlace.response->rawStreamEventsJSON !=
          kivo::platform::json::dump(kivo::platform::json::Json(inPlace.rawEvents))) {
    std::abort();
  }
  return 0;
}
