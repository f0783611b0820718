// The tool-call history over a real SQLite file in the private temporary directory:
// - Record: 10 000 calls of a tool that answers at once, run by the in-memory tool manager on the
//   main actor, with the history store attached (Arg 1) and without (Arg 0). "main_actor_us" is the
//   main actor's CPU time per call.
// - RecordOnMainActor: the recording step alone, as the manager takes it for each call on the main
//   actor (result to JSON, row handed to the store); "main_actor_us" is its CPU time per call.
// - Durable: 10 000 finished calls handed to the store as the manager hands them (fire and forget)
//   until the last one is on disk; "items_per_second" is rows made durable per second.
// - Page: every page of 50 of a history of 10 000, newest first with the cursor of the page before;
//   "ms_per_page" is the wall-clock time of one page.

#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <filesystem>

#include "KitAgentTool/SuperAgentTool.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Json/Json.hpp"
#include "ProviderToolManager/DefaultToolManagerProviding.hpp"
#include "ProviderToolManager/ToolCallRecordStore.hpp"
#include "../Support/BenchmarkFiles.hpp"

namespace {

namespace fs = std::filesystem;
using kivo::kit_agent_tool::CommandRiskLevel;
using kivo::kit_agent_tool::ToolArgumentDictionary;
using kivo::kit_agent_tool::ToolCall;
using kivo::kit_agent_tool::ToolCallResult;
using kivo::benchmarks::freshDirectory;
using kivo::platform::async::ScopedMainActor;
using kivo::platform::async::spawn;
using kivo::platform::async::Task;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::provider_tool_manager::DefaultToolManagerProviding;
using kivo::provider_tool_manager::ToolCallRecord;
using kivo::provider_tool_manager::ToolCallRecordStore;

constexpr int callCount = 10000;
constexpr int pageSize = 50;

double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

class EchoTool final : public kivo::kit_agent_tool::SuperAgentTool {
 public:
  std::string name() const override { return "read_file"; }
  std::string description(kivo::kit_agent_tool::LanguagePreference) const override { return "Reads a file"; }
  kivo::platform::json::Json inputSchema(kivo::kit_agent_tool::LanguagePreference) const override {
    return {{"type", "object"}};
  }
  CommandRiskLevel riskLevel(const ToolArgumentDictionary&) const override { return CommandRiskLevel::safe; }
  bool requiresApproval(const ToolArgumentDictionary&) const override { return false; }
  kivo::kit_agent_tool::ToolExecutionCapability executionCapability() const override {
    return kivo::kit_agent_tool::ToolExecutionCapability::parallelReadOnly;
  }
  std::string displaySummary(const ToolArgumentDictionary&) const override { return "Read a.txt"; }
  Task<std::string> execute(ToolArgumentDictionary) const override { co_return "the first lines of a.txt"; }
};

ToolCallRecordStore::Entry entry(int n, UUID conversation, UUID turn, Date start) {
  const Date at = start + n * 0.001;
  return ToolCallRecordStore::Entry{.toolCallID = "call-" + std::to_string(n),
                                    .toolName = "read_file",
                                    .toolDisplayName = "Read a.txt",
                                    .turnID = turn,
                                    .conversationID = conversation,
                                    .createdAt = at,
                                    .startedAt = at,
                                    .completedAt = at,
                                    .duration = 0.001,
                                    .argumentsJSON = R"({"path":"\/work\/a.txt"})",
                                    .resultContent = "the first lines of a.txt",
                                    .resultJSON = R"({"content":"the first lines of a.txt","executedAt":0})",
                                    .riskLevel = "safe"};
}

void BM_RecordToolCalls(benchmark::State& state) {
  const bool withStore = state.range(0) != 0;
  double mainActorSeconds = 0;
  for (auto _ : state) {
    ScopedMainActor mainActor;
    auto manager = std::make_shared<DefaultToolManagerProviding>();
    if (withStore) manager->setRecordStore(ToolCallRecordStore::make(freshDirectory("record")));
    manager->registerBuiltInTool(std::make_shared<EchoTool>());
    mainActor.runUntilIdle();
    const UUID conversation = UUID::random();
    const UUID turn = UUID::random();
    const double start = threadSeconds();
    // All calls are queued at once, as a busy main actor meets them: the main actor does not wait
    // for the store after each call (such a wait would count the wake-ups of the benchmark's thread).
    for (int n = 0; n < callCount; ++n) {
      spawn(manager->execute(
          ToolCall{.id = "call-" + std::to_string(n), .name = "read_file", .arguments = R"({"path":"/work/a.txt"})"},
          conversation, turn));
    }
    mainActor.runUntilIdle();
    mainActorSeconds += threadSeconds() - start;
    state.PauseTiming();
    if (const auto store = manager->recordStore()) {
      spawn(store->stopFlushLoop());
      mainActor.runUntilIdle();
    }
    state.ResumeTiming();
  }
  state.counters["main_actor_us"] = mainActorSeconds * 1e6 / (static_cast<double>(state.iterations()) * callCount);
}
BENCHMARK(BM_RecordToolCalls)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// What the manager does on the main actor for each finished call it records: the result written
// as JSON and the row handed to the store without waiting.
void BM_RecordOnMainActor(benchmark::State& state) {
  double mainActorSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ScopedMainActor mainActor;
    auto store = ToolCallRecordStore::make(freshDirectory("record-only"));
    spawn(store->count());
    mainActor.runUntilIdle();
    const UUID conversation = UUID::random();
    const UUID turn = UUID::random();
    const Date start = Date::now();
    std::vector<ToolCallRecordStore::Entry> entries;
    for (int n = 0; n < callCount; ++n) entries.push_back(entry(n, conversation, turn, start));
    const ToolCallResult result{.content = "the first lines of a.txt", .executedAt = start, .duration = 0.001};
    state.ResumeTiming();
    const double begin = threadSeconds();
    for (auto& row : entries) {
      row.resultJSON = kivo::platform::json::tryDump(kivo::platform::json::Json(result));
      store->enqueueDetached(std::move(row));
    }
    mainActorSeconds += threadSeconds() - begin;
    state.PauseTiming();
    spawn(store->stopFlushLoop());
    mainActor.runUntilIdle();
    state.ResumeTiming();
  }
  state.counters["main_actor_us"] = mainActorSeconds * 1e6 / (static_cast<double>(state.iterations()) * callCount);
}
BENCHMARK(BM_RecordOnMainActor)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_DurableRows(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    ScopedMainActor mainActor;
    const fs::path directory = freshDirectory("durable");
    auto store = ToolCallRecordStore::make(directory);
    spawn(store->count());
    mainActor.runUntilIdle();
    const UUID conversation = UUID::random();
    const UUID turn = UUID::random();
    const Date start = Date::now();
    state.ResumeTiming();
    for (int n = 0; n < callCount; ++n) spawn(store->enqueue(entry(n, conversation, turn, start)));
    mainActor.runUntilIdle();
    spawn(store->stopFlushLoop());
    mainActor.runUntilIdle();
    state.PauseTiming();
    auto reader = ToolCallRecordStore::make(directory);
    auto counted = spawn(reader->count());
    mainActor.runUntilIdle();
    if (counted.result() != callCount) state.SkipWithError("rows missing on disk");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * callCount);
}
BENCHMARK(BM_DurableRows)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PageThroughHistory(benchmark::State& state) {
  ScopedMainActor mainActor;
  const fs::path directory = freshDirectory("page");
  {
    auto writer = ToolCallRecordStore::make(directory);
    const UUID conversation = UUID::random();
    const Date start = Date::now();
    for (int n = 0; n < callCount; ++n) spawn(writer->enqueue(entry(n, conversation, UUID::random(), start)));
    spawn(writer->stopFlushLoop());
    mainActor.runUntilIdle();
  }
  auto store = ToolCallRecordStore::make(directory);
  std::int64_t pages = 0;
  std::chrono::steady_clock::duration paging{};
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    std::optional<Date> beforeCreatedAt;
    std::optional<std::string> beforeID;
    std::size_t seen = 0;
    for (;;) {
      auto handle = spawn(store->page(pageSize, beforeCreatedAt, beforeID));
      mainActor.runUntilIdle();
      const std::vector<ToolCallRecord> page = handle.result();
      ++pages;
      if (page.empty()) break;
      seen += page.size();
      beforeCreatedAt = page.back().createdAt;
      beforeID = page.back().id;
    }
    paging += std::chrono::steady_clock::now() - started;
    if (seen != callCount) state.SkipWithError("paging did not see every row once");
  }
  state.counters["ms_per_page"] =
      std::chrono::duration<double, std::milli>(paging).count() / static_cast<double>(pages);
}
BENCHMARK(BM_PageThroughHistory)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
