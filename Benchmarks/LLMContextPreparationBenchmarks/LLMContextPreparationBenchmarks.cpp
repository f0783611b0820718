// The context preparation of one request, as the agent loop asks for it before every model call,
// over the synthetic coding conversation of N messages (far above a 200 000-token window, input
// limit 150 000; 1 000 messages still fit) whose older history is covered by three summary blocks
// ("warm": blocks loaded, calibration learnt). Each iteration reads the history from the in-memory
// message service, estimates it, clears old tool results and compacts from the blocks.
// "per_message" divides by N: a flat figure means the cost grows linearly with the conversation.
// PrepareAfterOutput: the request after one large command output (see there).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "../Support/BenchmarkFiles.hpp"
#include "../Support/CodingConversation.hpp"
#include "LLMContextStores/CompressionBlock.hpp"
#include "LLMContextSummary/SummaryGeneration.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "PluginLLMContext/LLMContextProvider.hpp"
#include "PluginMessageManager/MessageManager.hpp"
#include "PluginMessageManager/MessageStore.hpp"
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

void run(ScopedMainActor& mainActor, Task<void> task) {
  kivo::platform::async::spawn([&task]() -> Task<void> { co_await std::move(task); });
  mainActor.runUntilIdle();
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

// The request right after a command printed `bytes` of output, in a model of 128 000 tokens with
// 5 000 tokens of tool schemas, as the agent loop asks for it, over the server's message store (in
// a fresh directory, its writes done): a coding conversation of 200 messages, the user's prompt and
// the answer that called the command were prepared for the request before; then the result comes
// and the next request is prepared (the window taken over, the output estimated, and, for outputs
// over the budget, the fold the refresh writes with an instant vendor and the cut of the output).
// What an output adds is the time of its size less that of the 1 000-byte one.
void PrepareAfterOutput(benchmark::State& state) {
  ScopedMainActor mainActor;
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const auto directory = kivo::benchmarks::freshDirectory("context-after-output");
  auto messages = std::make_shared<kivo::plugin_message_manager::MessageManager>(
      std::make_shared<kivo::plugin_message_manager::MessageStore>(directory), directory, nullptr);
  auto conversations = std::make_shared<kivo::provider_conversation::DefaultConversationManager>();
  auto llm = std::make_shared<kivo::provider_llm_manager::DefaultLLMManager>();
  auto vendor = std::make_shared<InstantVendor>();
  llm->registerProvider(vendor);
  auto ledger = std::make_shared<kivo::provider_llm_context::AuxiliaryUsageLedger>(nullptr);
  auto provider = LLMContextProvider::make(messages, conversations, llm, nullptr, nullptr, ledger);
  using kivo::provider_message::Message;
  using kivo::provider_message::MessageRole;
  const std::string output = [&] {
    std::string text;
    while (text.size() < bytes) text += "line of the command's output 0123456789 abcdefghij\n";
    text.resize(bytes);
    return text;
  }();
  bool cut = false;
  for (auto _ : state) {
    state.PauseTiming();
    const auto conversationID = conversations->createConversation("bench", std::nullopt, "vendor", "main");
    const LLMContextPreparationRequest request(conversationID, kivo::kit_llm::LLMModelID::make("vendor", "main"),
                                               "vendor", "main", LLMContextBudget(128000, 5000, 0.6),
                                               LLMContextPreparationMode::beforeSend);
    auto history = kivo::benchmarks::codingConversation(200, conversationID);
    const auto next = history.back().createdAt + 1.0;
    for (auto& message : history) messages->insertMessage(std::move(message), conversationID);
    messages->flushPendingWrites();
    messages->insertMessage(Message{.id = kivo::platform::foundation::UUID::random(),
                                    .conversationID = conversationID,
                                    .role = MessageRole::user,
                                    .content = "Print the build log.",
                                    .createdAt = next},
                            conversationID);
    Message call{.id = kivo::platform::foundation::UUID::random(),
                 .conversationID = conversationID,
                 .role = MessageRole::assistant,
                 .content = "",
                 .createdAt = next + 1.0};
    call.toolCalls = std::vector{kivo::provider_message::MessageToolCall{
        .id = "call-log", .name = "run_command", .arguments = R"({"command":"cat build.log"})"}};
    messages->insertMessage(call, conversationID);
    run(mainActor, provider->prepareContextForSend(request));
    Message result{.id = kivo::platform::foundation::UUID::random(),
                   .conversationID = conversationID,
                   .role = MessageRole::tool,
                   .content = output,
                   .createdAt = next + 2.0};
    result.toolCallID = "call-log";
    messages->insertMessage(std::move(result), conversationID);
    messages->flushPendingWrites();
    state.ResumeTiming();

    auto prepared = run(mainActor, provider->prepareContextForSend(request));
    benchmark::DoNotOptimize(prepared);

    state.PauseTiming();
    cut = !prepared.messages.empty() && prepared.messages.back().content.size() < bytes;
    run(mainActor, provider->forgetConversation(conversationID));
    messages->clearMessages(conversationID);
    state.ResumeTiming();
  }
  state.counters["output_cut"] = cut ? 1 : 0;
  provider->deactivate();
  messages->flushPendingWrites();
  std::filesystem::remove_all(directory);
}
BENCHMARK(PrepareAfterOutput)
    ->Arg(1000)
    ->Arg(300 * 1024)
    ->Arg(3 * 1024 * 1024)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

}  // namespace

BENCHMARK_MAIN();
