// The conversation store over a real SQLite file in the private temporary directory:
// - Insert: 10 000 conversations created one by one as the conversation manager creates them (one
//   unit of work and one ledger write each); "items_per_second" is inserts per second.
// - Import: the same 10 000 in one import unit, as the previous version's import does.
// - Page: every page of 40 of a store of 10 000, newest first with the cursor of the page before;
//   "ms_per_page" is the time of one page.
// The store works on its own executor, so the times are wall-clock times.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "../Support/BenchmarkFiles.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "PluginConversationManager/ConversationStore.hpp"

namespace {

namespace fs = std::filesystem;
using kivo::benchmarks::freshDirectory;
using kivo::benchmarks::idFor;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::plugin_conversation_manager::ConversationStore;
using kivo::provider_conversation::ConversationSummary;

constexpr int conversationCount = 10000;
constexpr int pageSize = 40;

std::vector<ConversationSummary> summaries() {
  std::vector<ConversationSummary> list;
  const Date start = Date::now() - conversationCount * 60.0;
  for (int n = 0; n < conversationCount; ++n) {
    list.push_back(
        ConversationSummary::make({.id = idFor(n),
                                   .title = "Conversation " + std::to_string(n),
                                   .preview = "A preview of the conversation",
                                   .createdAt = start + n * 60.0,
                                   .updatedAt = start + n * 60.0,
                                   .projectPath = n % 3 ? std::optional<std::string>("/work/project") : std::nullopt}));
  }
  return list;
}

void BM_InsertConversations(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto store = ConversationStore::open(freshDirectory("insert"));
    const Date start = Date::now() - conversationCount * 60.0;
    state.ResumeTiming();
    store->executor()->dispatchSync([&] {
      for (int n = 0; n < conversationCount; ++n) {
        store->insertConversation({.id = idFor(n),
                                   .title = "Conversation " + std::to_string(n),
                                   .createdAt = start + n * 60.0,
                                   .projectPath = "/work/project"});
      }
    });
  }
  state.SetItemsProcessed(state.iterations() * conversationCount);
}
BENCHMARK(BM_InsertConversations)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ImportConversations(benchmark::State& state) {
  const auto list = summaries();
  for (auto _ : state) {
    state.PauseTiming();
    auto store = ConversationStore::open(freshDirectory("import"));
    state.ResumeTiming();
    store->executor()->dispatchSync([&] { benchmark::DoNotOptimize(store->importMigrated(list)); });
  }
  state.SetItemsProcessed(state.iterations() * conversationCount);
}
BENCHMARK(BM_ImportConversations)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PageThroughConversations(benchmark::State& state) {
  auto store = ConversationStore::open(freshDirectory("page"));
  store->executor()->dispatchSync([&] { store->importMigrated(summaries()); });
  std::int64_t pages = 0;
  std::chrono::duration<double, std::milli> elapsed{0};
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    store->executor()->dispatchSync([&] {
      std::optional<ConversationSummary> last;
      for (;;) {
        auto page = store->fetchPage(pageSize, last ? std::optional(last->lastMessageAt) : std::nullopt,
                                     last ? std::optional(last->id) : std::nullopt, true);
        ++pages;
        if (page.size() < static_cast<std::size_t>(pageSize)) break;
        last = page.back();
      }
    });
    elapsed += std::chrono::steady_clock::now() - begin;
  }
  state.SetItemsProcessed(pages);
  state.counters["ms_per_page"] = elapsed.count() / static_cast<double>(pages);
}
BENCHMARK(BM_PageThroughConversations)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
