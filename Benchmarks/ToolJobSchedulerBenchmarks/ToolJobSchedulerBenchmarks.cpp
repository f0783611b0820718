// The job scheduler on the main actor, with the job store over a real SQLite file in the private
// temporary directory where one is attached:
// - OutputChunks: 10 000 chunks of 1 KiB reported by one running job, without a store (Arg 0) and
//   with one (Arg 1). "main_actor_us" is the main actor's CPU time per chunk (tail kept, record made
//   and handed over, event sent); "drain_ms" the wall-clock time the shutdown then blocks until every
//   record write has landed.
// - JobsOfOneTurn: 1 000 calls of a read-only tool that answers at once, submitted as one batch of
//   one turn and run to their end; "main_actor_us" is the main actor's CPU time per job.

#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <string>
#include <vector>

#include "../Support/BenchmarkFiles.hpp"
#include "KitAgentTool/SuperAgentTool.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Json/Json.hpp"
#include "ProviderToolManager/ToolJobRecordStore.hpp"
#include "ToolJobScheduler/ToolExecutionManager.hpp"

namespace {

using kivo::kit_agent_tool::CommandRiskLevel;
using kivo::kit_agent_tool::ToolArgumentDictionary;
using kivo::kit_agent_tool::ToolCall;
using kivo::kit_agent_tool::ToolCallResult;
using kivo::kit_agent_tool::ToolExecutionCapability;
using kivo::platform::async::ScopedMainActor;
using kivo::platform::async::Task;
using kivo::platform::foundation::UUID;
using kivo::provider_tool_manager::ToolExecutionPolicy;
using kivo::provider_tool_manager::ToolJobRecordStore;
using kivo::provider_tool_manager::ToolOutputStream;
using kivo::tool_job_scheduler::ToolExecutionManager;

double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Answers at once, or (when `parks`) never, so that its job stays running.
class BenchTool final : public kivo::kit_agent_tool::SuperAgentTool {
 public:
  explicit BenchTool(ToolExecutionCapability capability) : capability_(capability) {}
  std::string name() const override { return "bench"; }
  std::string description(kivo::kit_agent_tool::LanguagePreference) const override { return "bench"; }
  kivo::platform::json::Json inputSchema(kivo::kit_agent_tool::LanguagePreference) const override {
    return {{"type", "object"}};
  }
  CommandRiskLevel riskLevel(const ToolArgumentDictionary&) const override { return CommandRiskLevel::safe; }
  bool requiresApproval(const ToolArgumentDictionary&) const override { return false; }
  ToolExecutionCapability executionCapability() const override { return capability_; }
  std::string displaySummary(const ToolArgumentDictionary&) const override { return "bench"; }
  Task<std::string> execute(ToolArgumentDictionary) const override { co_return "the first lines of a.txt"; }

 private:
  ToolExecutionCapability capability_;
};

ToolExecutionManager::ToolLookup lookupOf(std::shared_ptr<BenchTool> tool) {
  return [tool](const std::string&) -> kivo::kit_agent_tool::SuperAgentToolPtr { return tool; };
}

constexpr int chunkCount = 10000;
constexpr int jobCount = 1000;

void BM_OutputChunks(benchmark::State& state) {
  const bool withStore = state.range(0) != 0;
  const std::string chunk(1024, 'o');
  double mainActorSeconds = 0;
  std::chrono::steady_clock::duration draining{};
  for (auto _ : state) {
    ScopedMainActor mainActor;
    auto manager = ToolExecutionManager::make();
    if (withStore) manager->setJobRecordStore(ToolJobRecordStore::make(kivo::benchmarks::freshDirectory("jobs")));
    auto tool = std::make_shared<BenchTool>(ToolExecutionCapability::serialSideEffect);
    // The job is handled as running without its task having run: chunks reach it as a tool's would.
    auto jobs = manager->submitJobs({ToolCall{.id = "call", .name = "bench", .arguments = "{}"}},
                                    ToolExecutionPolicy::autoExecute, UUID::random(), UUID::random(), lookupOf(tool));
    const auto& id = jobs.front().id;
    const double start = threadSeconds();
    for (int n = 0; n < chunkCount; ++n) manager->handleOutput(id, ToolOutputStream::stdout_, chunk);
    mainActorSeconds += threadSeconds() - start;
    const auto drainStart = std::chrono::steady_clock::now();
    manager->shutdown();
    draining += std::chrono::steady_clock::now() - drainStart;
    state.PauseTiming();
    mainActor.runUntilIdle();
    state.ResumeTiming();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["main_actor_us"] = mainActorSeconds * 1e6 / (runs * chunkCount);
  state.counters["drain_ms"] = std::chrono::duration<double, std::milli>(draining).count() / runs;
}
BENCHMARK(BM_OutputChunks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_JobsOfOneTurn(benchmark::State& state) {
  double mainActorSeconds = 0;
  for (auto _ : state) {
    ScopedMainActor mainActor;
    auto manager = ToolExecutionManager::make();
    auto tool = std::make_shared<BenchTool>(ToolExecutionCapability::parallelReadOnly);
    std::vector<ToolCall> calls;
    for (int n = 0; n < jobCount; ++n)
      calls.push_back(ToolCall{.id = "call-" + std::to_string(n), .name = "bench", .arguments = "{}"});
    const double start = threadSeconds();
    auto jobs = manager->submitJobs(std::move(calls), ToolExecutionPolicy::autoExecute, UUID::random(), UUID::random(),
                                    lookupOf(tool));
    mainActor.runUntilIdle();
    mainActorSeconds += threadSeconds() - start;
    if (manager->job(jobs.back().id)->status != kivo::provider_tool_manager::ToolJobStatus::completed)
      state.SkipWithError("a job did not finish");
  }
  state.counters["main_actor_us"] = mainActorSeconds * 1e6 / (static_cast<double>(state.iterations()) * jobCount);
}
BENCHMARK(BM_JobsOfOneTurn)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
