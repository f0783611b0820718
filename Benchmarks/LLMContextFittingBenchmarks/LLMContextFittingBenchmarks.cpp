// The context fitting over a synthetic coding conversation: a user prompt, then rounds of an
// answer calling a tool (one in ten a file read of 6 000 characters, the others 300-character
// command results) and a short answer, every 20 messages a new prompt. Far above any window, so
// every step does all of its work.
// - FallbackTrim/N: the last-resort trim of N messages to a 200 000-token window (input limit
//   150 000); "per_message" divides by N, so a flat figure means linear cost.
// - ClearOldToolResults/N: clearing old tool results of the same history (the clearing applies).
// - FitAfterAFold/N/W: the newest exchanges of the same history that fit 90 000 tokens, as the
//   compaction fits the messages after a fold's coverage (W = 1: only when all of them fit, as the
//   first compaction attempt of a preparation asks, which finds they do not).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "LLMContextFitting/MessageFitting.hpp"
#include "LLMContextFitting/ToolResultClearing.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "../Support/CodingConversation.hpp"

namespace {

using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::provider_llm_context::LLMContextBudget;
using kivo::provider_message::Message;
using kivo::provider_message::MessageRole;
using kivo::provider_message::MessageToolCall;
using namespace kivo::llm_context_fitting;

void FallbackTrim(benchmark::State& state) {
  const auto history = kivo::benchmarks::codingConversation(static_cast<std::size_t>(state.range(0)));
  const LLMContextBudget budget(200000, 0, 0.6);
  for (auto _ : state) {
    auto trimmed = fallbackTrim(history, budget, 1.0);
    benchmark::DoNotOptimize(trimmed);
  }
  state.counters["per_message"] = benchmark::Counter(
      static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(FallbackTrim)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void ClearOldToolResults(benchmark::State& state) {
  const auto history = kivo::benchmarks::codingConversation(static_cast<std::size_t>(state.range(0)));
  const Date now = history.back().createdAt;
  for (auto _ : state) {
    auto cleared = clearOldToolResults(history, 1'000'000, 127500, now, now);
    if (!cleared) state.SkipWithError("nothing was cleared");
    benchmark::DoNotOptimize(cleared);
  }
  state.counters["per_message"] = benchmark::Counter(
      static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(ClearOldToolResults)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void FitAfterAFold(benchmark::State& state) {
  const auto history = kivo::benchmarks::codingConversation(static_cast<std::size_t>(state.range(0)));
  const ShrunkToolTrafficView tail(history);
  for (auto _ : state) {
    auto fitted = fitNewestExchanges(tail, 90000, nullptr, nullptr, state.range(1) != 0);
    benchmark::DoNotOptimize(fitted);
  }
}
BENCHMARK(FitAfterAFold)->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
