// A whole stream of the Go provider, which folds all three wire formats in one accumulator: the
// framer's blocks, parsed as the first byte picks (responses, chat completions or messages), folded
// twice, each chunk in a task of its own and in place as the provider folds them. Both must hand
// over the same pieces and end in the same response or failure, whose text and reasoning are the
// pieces' joined. Each block's data, read by the fast responses-event reader, must be an object for
// the full parser with the same "type" and "delta" texts.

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
#include "KitLLM/Wire/ServerSentEventFramer.hpp"
#include "KitLLM/Wire/StreamEventReader.hpp"
#include "KitLLM/Wire/StreamingAccumulator.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Foundation/Bytes.hpp"
#include "Platform/Json/Json.hpp"
#include "PluginLLMProviderOpenCode/GoProvider.hpp"
#include "PluginLLMProviderOpenCode/GoStreamingAccumulator.hpp"

namespace llm = kivo::kit_llm;
namespace async = kivo::platform::async;
using kivo::plugin_llm_provider_open_code::GoProvider;
using kivo::plugin_llm_provider_open_code::GoStreamingAccumulator;

namespace {

struct Folded {
  std::optional<llm::LLMResponse> response;
  std::string failure;
  std::vector<llm::LLMStreamChunk> pieces;
  bool operator==(const Folded& other) const {
    if (response != other.response || failure != other.failure || pieces.size() != other.pieces.size()) return false;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (pieces[i].content != other.pieces[i].content ||
          pieces[i].reasoningContent != other.pieces[i].reasoningContent) {
        return false;
      }
    }
    return true;
  }
};

// The block's chunks, or the parser's failure.
struct Parsed {
  std::vector<llm::StreamChunk> chunks;
  std::exception_ptr failure;
};

Parsed parse(int format, std::string_view block) {
  static const GoProvider::ToolNameMap names{{"read_file", "read.file"}};
  static const llm::OpenAICompatibleProviderAdapter chat(
      llm::OpenAICompatibleProviderConfiguration("u", {}, {}, true, false, false, false, {}));
  static const llm::AnthropicCompatibleProviderAdapter messages(
      llm::AnthropicCompatibleProviderConfiguration{"u", {}, {}, "2023-06-01", 8192, false});
  const auto bytes = kivo::platform::foundation::asBytes(block);
  Parsed parsed;
  try {
    if (format == 0) {
      parsed.chunks = GoProvider::parseResponsesEvent(bytes, names);
    } else if (format == 1) {
      parsed.chunks = chat.parseStreamChunks(bytes);
    } else if (auto chunk = messages.parseStreamChunkWithoutRawEvent(bytes)) {
      parsed.chunks.push_back(std::move(*chunk));
    }
  } catch (...) {
    parsed.failure = std::current_exception();
  }
  return parsed;
}

// What the fast reader takes from the data of a block, the full parser must read the same way.
void checkFastReader(std::string_view block) {
  for (std::size_t start = 0; start < block.size();) {
    std::size_t end = block.find('\n', start);
    if (end == std::string_view::npos) end = block.size();
    std::string_view line = block.substr(start, end - start);
    start = end + 1;
    if (!line.starts_with("data:")) continue;
    line.remove_prefix(5);
    if (line.starts_with(' ')) line.remove_prefix(1);
    const auto* fast = llm::StreamEventReader::forThisThread().readResponses(line);
    if (fast == nullptr) continue;
    const auto full = kivo::platform::json::tryParse(line);
    if (!full || !full->is_object()) std::abort();
    auto text = [&](const char* key) -> std::optional<std::string_view> {
      const auto found = full->find(key);
      if (found == full->end() || !found->is_string()) return std::nullopt;
      return found->get_ref<const std::string&>();
    };
    if (fast->type != text("type") || fast->delta != text("delta")) std::abort();
  }
}

Folded fold(const std::vector<Parsed>& blocks, bool inPlace) {
  auto executor = async::ManualExecutor::make();
  Folded folded;
  const GoStreamingAccumulator::ChunkHandler onChunk = [&folded](llm::LLMStreamChunk piece) -> async::Task<void> {
    folded.pieces.push_back(std::move(piece));
    co_return;
  };
  auto handle = async::spawnOn(executor, [&]() -> async::Task<void> {
    GoStreamingAccumulator accumulator;
    bool reading = true;
    for (const Parsed& block : blocks) {
      if (block.failure) {
        if (!accumulator.failure) accumulator.failure = block.failure;
        break;
      }
      for (llm::StreamChunk chunk : block.chunks) {
        if (!inPlace) {
          reading = co_await accumulator.apply(std::move(chunk), onChunk);
        } else {
          std::optional<llm::LLMStreamChunk> piece;
          reading = accumulator.fold(chunk, true, piece);
          if (piece) co_await onChunk(std::move(*piece));
        }
        if (!reading) break;
      }
      if (!reading) break;
    }
    try {
      folded.response = accumulator.makeResponse("model");
    } catch (const std::exception& error) {
      folded.failure = error.what();
    }
  });
  executor->runUntilIdle();
  handle.result();
  return folded;
}

// The kit's accumulator, which the other providers fold chat completions and messages with.
std::optional<llm::LLMResponse> foldedByTheKit(const std::vector<Parsed>& blocks) {
  llm::StreamingAccumulator accumulator;
  bool reading = true;
  for (auto block = blocks.begin(); reading && block != blocks.end(); ++block) {
    if (block->failure) return std::nullopt;
    for (auto chunk = block->chunks.begin(); reading && chunk != block->chunks.end(); ++chunk) {
      llm::StreamChunk folded = *chunk;
      reading = accumulator.fold(folded, false);
    }
  }
  try {
    return accumulator.makeResponse("model");
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int format = data[0] % 3;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  // Parsed once: a call without an id gets a fresh one, which both folds must see alike.
  std::vector<Parsed> blocks;
  llm::ServerSentEventFramer framer(64 * 1024);
  try {
    for (;;) {
      auto block = framer.next(bytes);
      if (!block) block = framer.finish();
      if (!block) break;
      if (format == 0) checkFastReader(*block);
      blocks.push_back(parse(format, std::string(*block)));
    }
  } catch (...) {
    blocks.push_back({{}, std::current_exception()});
  }

  const Folded inTasks = fold(blocks, false);
  if (!(inTasks == fold(blocks, true))) std::abort();
  if (inTasks.response) {
    std::string content;
    std::string reasoning;
    for (const auto& piece : inTasks.pieces) {
      content += piece.content.value_or("");
      reasoning += piece.reasoningContent.value_or("");
    }
    if (content != inTasks.response->content || reasoning != inTasks.response->reasoningContent.value_or("")) {
      std::abort();
    }
    // Both accumulators show the same text and reasoning of one stream.
    if (format != 0) {
      if (const auto kit = foldedByTheKit(blocks)) {
        if (kit->content != inTasks.response->content || kit->reasoningContent != inTasks.response->reasoningContent) {
          std::abort();
        }
      }
    }
  }
  return 0;
}
