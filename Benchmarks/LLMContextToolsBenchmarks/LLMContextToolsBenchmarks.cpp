// search_context over a conversation of N messages (prompts of 200 characters, answers of 600, one
// message in four a tool result of 2 000) with ten resident blocks, through the tool as the runtime
// calls it:
// - SearchMiss/N: a word that is nowhere, so every summary and every message is searched whole;
//   "per_message" divides by N.
// - SearchMissNonASCII/N: the same with every text in Chinese, where case folding goes through ICU.
// - SearchFirstHits/N: a word in every message, limit 50: the search stops after 50 texts.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "LLMContextTools/SearchContextTool.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Json/Json.hpp"

namespace {

using kivo::kit_agent_tool::ToolArgument;
using kivo::kit_agent_tool::ToolArgumentDictionary;
using kivo::kit_agent_tool::ToolExecutionContext;
using kivo::llm_context_stores::CompressionBlock;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::provider_message::Message;
using kivo::provider_message::MessageRole;
using namespace kivo::llm_context_tools;

const UUID conversationID = UUID::random();

class FixedSource final : public ContextToolsSource {
 public:
  std::vector<Message> messages;
  std::vector<CompressionBlock> blocks;

  kivo::platform::async::Task<std::vector<Message>> contextMessages(UUID) override { co_return messages; }
  kivo::platform::async::Task<std::vector<CompressionBlock>> loadedBlocks(UUID) override { co_return blocks; }
  std::shared_ptr<kivo::provider_llm_context::LLMAuxiliaryUsageProviding> auxiliaryUsage() const override {
    return nullptr;
  }
  std::optional<Message> message(UUID, UUID) override { return std::nullopt; }
};

// `unit` repeated to `length` bytes at least.
std::string text(const std::string& unit, std::size_t length) {
  std::string result;
  while (result.size() < length) result += unit;
  return result;
}

std::shared_ptr<FixedSource> conversation(std::size_t count, const std::string& unit) {
  auto source = std::make_shared<FixedSource>();
  for (std::size_t index = 0; index < count; ++index) {
    const auto role = index % 4 == 3 ? MessageRole::tool : index % 2 == 0 ? MessageRole::user : MessageRole::assistant;
    const std::size_t length = role == MessageRole::tool ? 2000 : role == MessageRole::user ? 200 : 600;
    source->messages.push_back(Message{.id = UUID::random(),
                                       .conversationID = conversationID,
                                       .role = role,
                                       .content = text(unit, length),
                                       .createdAt = Date::fromTimeIntervalSinceReferenceDate(double(index))});
  }
  for (std::size_t index = 0; index < 10; ++index) {
    CompressionBlock block;
    block.id = UUID::random();
    block.conversationID = conversationID;
    block.summary = text(unit, 4000);
    block.coveredThroughMessageID = source->messages[index * count / 20].id;
    block.createdAt = Date::fromTimeIntervalSinceReferenceDate(double(index));
    source->blocks.push_back(std::move(block));
  }
  return source;
}

void search(benchmark::State& state, const std::string& unit, const std::string& query) {
  kivo::platform::async::ScopedMainActor main;
  const auto count = static_cast<std::size_t>(state.range(0));
  const SearchContextTool tool("search_context", conversation(count, unit));
  ToolArgumentDictionary arguments;
  arguments.emplace("query", ToolArgument(kivo::platform::json::Json(query)));
  arguments.emplace("limit", ToolArgument(kivo::platform::json::Json(50)));
  for (auto _ : state) {
    auto handle = kivo::platform::async::spawn(
        tool.executeWithContext(ToolExecutionContext{.jobID = "bench", .conversationID = conversationID}, arguments));
    main.runUntilIdle();
    benchmark::DoNotOptimize(handle.result());
  }
  state.counters["per_message"] =
      benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void SearchMiss(benchmark::State& state) { search(state, "The quick brown fox jumps over the lazy dog. ", "zebra"); }
void SearchMissNonASCII(benchmark::State& state) { search(state, "敏捷的棕色狐狸跳过了懒狗。", "斑马"); }
void SearchFirstHits(benchmark::State& state) { search(state, "The quick brown fox jumps. ", "FOX"); }

BENCHMARK(SearchMiss)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchMissNonASCII)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchFirstHits)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
