// The context preparation of one request, as the agent loop asks for it before every model call,
// over the synthetic coding conversation of N messages (far above a 200 000-token window, input
// limit 150 000; 1 000 messages still fit) whose older history is covered by three summary blocks
// ("warm": blocks loaded, calibration learnt). Each iteration reads the history from the in-memory
// message service, estimates it, clears old tool results and compacts from the blocks.
// "per_message" divides by N: a flat figure means the cost grows linearly with the conversation.

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "../Support/CodingConversation.hpp"
#include "LLMContextStores/CompressionBlock.hpp"
#include "LLMContextSummary/SummaryGeneration.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "PluginLLMContext/LLMContextProvider.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"
#include "ProviderLLMContext/AuxiliaryUsageLedger.hpp"
#include "ProviderLLMManager/DefaultLLMManager.hpp"
#include "ProviderMessage/DefaultMessageManager.hpp"

namespace {

using kivo::kit_llm::LLMRequest;
using kivo::kit_llm::LLMResponse;
using kivo::llm_context_summary::SummaryRefreshOutcome;
using kivo::platform::async::ScopedMainActor;
using kivo::platform::async::Task;
using kivo::plugin_llm_context::LLMContextProvider;
using kivo::provider_llm_context::LLMContextBudget;
using kivo::provider_llm_context::LLMContextPreparationMode;
using kivo::provider_llm_context::LLMContextPreparationRequest;

class InstantVendor final : public kivo::kit_llm::SuperLLMProvider {
 public:
  std::string id() const override { return "vendor"; }
  kivo::kit_llm::LLMProviderInfo providerInfo() const override {
    return kivo::kit_llm::LLMProviderInfo(
        "vendor", "vendor", "", "main",
        {kivo::kit_llm::LLMModelInfo("main", std::nullopt, 200000, std::nullopt, std::nullopt, true, false, true, false,
                                     std::nullopt)},
        false, std::nullopt, std::nullopt, kivo::kit_llm::LLMProviderAPIFormat::openAI, "", std::nullopt);
  }
  Task<LLMResponse> send(LLMRequest) override {
    ++calls;
    LLMResponse response;
    response.content = "The user asked to change the parser; the assistant read files and ran commands.";
    co_return response;
  }
  int calls = 0;
};

// Runs the task to its end and moves its value out (a handle's result() would copy it).
template <class T>
T run(ScopedMainActor& mainActor, Task<T> task) {
  std::optional<T> value;
  kivo::platform::async::spawn([&value, &task]() -> Task<void> { value.emplace(co_await std::move(task)); });
  mainActor.runUntilIdle();
  return std::move(*value);
}

void Prepare(benchmark::State& state) {
  ScopedMainActor mainActor;
  const auto count = static_cast<std::size_t>(state.range(0));
  auto messages = std::make_shared<kivo::provider_message::DefaultMessageManager>();
  auto conversations = std::make_shared<kivo::provider_conversation::DefaultConversationManager>();
  auto llm = std::make_shared<kivo::provider_llm_manager::DefaultLLMManager>();
  auto vendor = std::make_shared<InstantVendor>();
  llm->registerProvider(vendor);
  const auto conversationID = conversations->createConversation("bench", std::nullopt, "vendor", "main");
  for (auto& message : kivo::benchmarks::codingConversation(count, conversationID))
    messages->insertMessage(std::move(message), conversationID);
  auto ledger = std::make_shared<kivo::provider_llm_context::AuxiliaryUsageLedger>(nullptr);
  auto provider = LLMContextProvider::make(messages, conversations, llm, nullptr, nullptr, ledger);
  const LLMContextPreparationRequest request(conversationID, kivo::kit_llm::LLMModelID::make("vendor", "main"),
                                             "vendor", "main", LLMContextBudget(200000, 0, 0.6),
                                             LLMContextPreparationMode::beforeSend);

  // The folds a long conversation has by now: one block per tier, the newest covering all but the
  // last 40 messages (writing them through the refresh would take minutes at 100 000 messages).
  const auto history = run(mainActor, provider->contextMessages(conversationID));
  std::vector<kivo::llm_context_stores::CompressionBlock> blocks;
  for (std::int64_t tier = 3; tier >= 1; --tier) {
    const auto covered = history.size() - 40 - static_cast<std::size_t>(tier - 1) * history.size() / 8;
    blocks.push_back({.id = kivo::platform::foundation::UUID::random(),
                      .conversationID = conversationID,
                      .tier = tier,
                      .summary = "The user asked to change the parser; the assistant read files and ran commands.",
                      .coveredThroughMessageID = history[covered].id,
                      .estimatedTokens = 30,
                      .createdAt = kivo::platform::foundation::Date::now() + static_cast<double>(4 - tier)});
  }
  provider->blocks()[conversationID] = std::move(blocks);
  run(mainActor, provider->loadedBlocks(conversationID));
  auto warm = run(mainActor, provider->prepareContextForSend(request));
  if (warm.didFallback) state.SkipWithError("the warm preparation fell back to trimming");
  provider->recordActualInputTokens(warm.estimatedInputTokens * 11 / 10, request, warm.estimatedInputTokens);

  const int callsBefore = vendor->calls;
  for (auto _ : state) {
    auto prepared = run(mainActor, provider->prepareContextForSend(request));
    benchmark::DoNotOptimize(prepared);
  }
  state.counters["summary_calls"] = vendor->calls - callsBefore;
  state.counters["compacted"] = warm.didCompact ? 1 : 0;
  state.counters["blocks"] = static_cast<double>(provider->blocks()[conversationID].size());
  state.counters["per_message"] = benchmark::Counter(
      static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  provider->deactivate();
}
BENCHMARK(Prepare)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
