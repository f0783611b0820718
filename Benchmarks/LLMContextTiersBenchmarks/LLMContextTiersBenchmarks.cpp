// The tier steps over a conversation of N messages: prompts of 200 characters and answers of 600,
// one answer in four calling a tool whose 1 000-character result follows it.
// - ResidentBlocks/N: the order of N/100 active blocks (one over every hundredth message, a tenth of
//   them over deleted messages) and the context prefix they make, as every preparation does;
//   "per_message" divides by N, so a flat figure means linear cost.
// - TierOneFold/N: the tier-1 candidates of the whole history (no block yet) and their fit to a
//   200 000-token window, as the first refresh of a long conversation does.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "LLMContextTiers/SummaryBlockTiers.hpp"

namespace {

using kivo::llm_context_stores::CompressionBlock;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::provider_llm_context::LLMContextBudget;
using kivo::provider_message::Message;
using kivo::provider_message::MessageRole;
using kivo::provider_message::MessageToolCall;
using namespace kivo::llm_context_tiers;

const UUID conversationID = UUID::random();

std::vector<Message> history(std::size_t count) {
  std::vector<Message> messages;
  messages.reserve(count);
  for (std::size_t index = 0; messages.size() < count; ++index) {
    const bool prompt = index % 2 == 0;
    Message next{.id = UUID::random(),
                 .conversationID = conversationID,
                 .role = prompt ? MessageRole::user : MessageRole::assistant,
                 .content = std::string(prompt ? 200 : 600, prompt ? 'u' : 'a'),
                 .createdAt = Date::fromTimeIntervalSinceReferenceDate(static_cast<double>(index))};
    const bool calls = !prompt && index % 8 == 1;
    const auto callID = "call-" + std::to_string(index);
    if (calls) next.toolCalls = std::vector<MessageToolCall>{{.id = callID, .name = "ls", .arguments = "{}"}};
    messages.push_back(std::move(next));
    if (calls && messages.size() < count) {
      Message result{.id = UUID::random(),
                     .conversationID = conversationID,
                     .role = MessageRole::tool,
                     .content = std::string(1000, 'r'),
                     .createdAt = messages.back().createdAt,
                     .toolCallID = callID};
      messages.push_back(std::move(result));
    }
  }
  return messages;
}

void ResidentBlocks(benchmark::State& state) {
  const auto messages = history(static_cast<std::size_t>(state.range(0)));
  std::vector<CompressionBlock> blocks;
  for (std::size_t index = 0; index < messages.size(); index += 100)
    blocks.push_back(
        CompressionBlock{.id = UUID::random(),
                         .conversationID = conversationID,
                         .summary = std::string(2000, 's'),
                         .coveredThroughMessageID = index % 1000 == 0 ? UUID::random() : messages[index].id,
                         .createdAt = messages[index].createdAt});
  for (auto _ : state) {
    const auto ordered = orderedActiveBlocks(blocks, messages);
    auto prefix = contextPrefix(messages, ordered, conversationID);
    benchmark::DoNotOptimize(prefix);
  }
  state.counters["per_message"] = benchmark::Counter(
      static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(ResidentBlocks)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void TierOneFold(benchmark::State& state) {
  const auto messages = history(static_cast<std::size_t>(state.range(0)));
  const LLMContextBudget budget(200000, 0, 0.6);
  for (auto _ : state) {
    const auto candidates = tierOneFoldCandidates(messages, {}, 16, 16);
    if (!candidates) state.SkipWithError("no candidates");
    auto fitted = fitFoldMessages(*candidates, budget, 0);
    benchmark::DoNotOptimize(fitted);
  }
  state.counters["per_message"] = benchmark::Counter(
      static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(TierOneFold)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
