// What one tool-job event costs the conversation state: every output chunk of a running command is
// a job event, and each one re-sorts the turn's job table and stores and announces a snapshot.
#include <benchmark/benchmark.h>

#include <string>

#include "Platform/Async/ManualExecutor.hpp"
#include "PluginConversationState/ToolManagerStateObserver.hpp"

using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::plugin_conversation_state::ConversationStateProvider;
using kivo::plugin_conversation_state::ToolManagerStateObserver;
using kivo::provider_tool_manager::ToolJob;
using kivo::provider_tool_manager::ToolJobEvent;
using kivo::provider_tool_manager::ToolJobStatus;
using kivo::provider_tool_manager::ToolOutputStream;

// One output chunk of a running job in a turn that holds `jobs` jobs, with one state observer.
static void BM_OutputChunkEvent(benchmark::State& state) {
  kivo::platform::async::ScopedMainActor main;
  auto provider = std::make_shared<ConversationStateProvider>();
  auto announcements = provider->addObserver([](const auto&) {});
  ToolManagerStateObserver observer(provider);
  const auto conversation = UUID::random();
  const auto turn = UUID::random();
  ToolJob job;
  job.conversationID = conversation;
  job.turnID = turn;
  job.status = ToolJobStatus::running;
  job.toolCall.name = "run_command";
  for (std::int64_t index = 0; index < state.range(0); ++index) {
    job.id = "job-" + std::to_string(index);
    job.createdAt = job.updatedAt = Date::fromTimeIntervalSinceReferenceDate(static_cast<double>(index));
    observer.apply(job);
  }
  double clock = static_cast<double>(state.range(0));
  for (auto _ : state) {
    job.updatedAt = Date::fromTimeIntervalSinceReferenceDate(++clock);
    observer.processJobEvent(ToolJobEvent{ToolJobEvent::Output{job.id, ToolOutputStream::stdout_, "line\n", job}});
  }
  benchmark::DoNotOptimize(provider->snapshot(conversation));
}
BENCHMARK(BM_OutputChunkEvent)->Arg(1)->Arg(8)->Arg(64);

BENCHMARK_MAIN();
