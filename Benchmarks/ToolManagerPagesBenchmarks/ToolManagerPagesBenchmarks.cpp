// The tool manager's execution log with all 10 000 records of a real history file loaded (200 pages
// of 50 read from SQLite by the page's model), in its 300 × 600 list column:
// - LogList10000_BuildAndLayout: the list built and laid out from nothing; "rows_built" is how many
//   of the 10 000 rows were built (only those in view are).
// - LogList10000_SelectAndLayout: another row selected, then the list evaluated and laid out again.
// - LogPageFromTheModel: one page of 50 loaded through the model from the 10 000-row history
//   (the cursor of the page before, as scrolling asks); "ms_per_page" is its wall-clock time.

#include <benchmark/benchmark.h>

#include <chrono>

#include "KivoUI/Content/AppListRow.hpp"
#include "KivoUICore/Node.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "PluginToolManager/ToolCallLogListView.hpp"
#include "PluginToolManager/ToolManager.hpp"
#include "PluginToolManager/ToolManagerCapability.hpp"
#include "PluginToolManager/ToolManagerViewModel.hpp"
#include "ProviderToolManager/ToolCallRecordStore.hpp"
#include "../Support/BenchmarkFiles.hpp"

namespace {

using kivo::benchmarks::freshDirectory;
using kivo::platform::async::ScopedMainActor;
using kivo::platform::async::spawn;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::plugin_tool_manager::ToolCallLogListView;
using kivo::plugin_tool_manager::ToolManager;
using kivo::plugin_tool_manager::ToolManagerCapabilityAdapter;
using kivo::plugin_tool_manager::ToolManagerViewModel;
using kivo::provider_tool_manager::ToolCallRecordStore;
using namespace kivo::ui_core;

constexpr int recordCount = 10000;

// A history of 10 000 calls on disk, with a model that has loaded all of it.
struct LoadedLog {
  explicit LoadedLog(ScopedMainActor& main) {
    store = ToolCallRecordStore::make(freshDirectory("tool-manager-pages"));
    manager->setRecordStore(store);
    const UUID conversation = UUID::random();
    for (int index = 0; index < recordCount; ++index) {
      ToolCallRecordStore::Entry entry{};
      entry.toolName = index % 3 ? "read_file" : "run_command";
      entry.toolCallID = "call-" + std::to_string(index);
      entry.conversationID = conversation;
      entry.createdAt = Date::fromTimeIntervalSince1970(1781870400 + index);
      entry.startedAt = entry.createdAt;
      entry.argumentsJSON = R"({"path":"文档/说明-)" + std::to_string(index) + R"(.md"})";
      entry.resultContent = "第 " + std::to_string(index) + " 行: the file's first lines as the tool returned them";
      entry.resultIsError = index % 7 == 0;
      store->enqueueDetached(std::move(entry));
    }
    main.runUntilIdle();
    model = fresh();
    spawn(model->reloadLog());
    main.runUntilIdle();
    while (model->hasMoreLog()) {
      spawn(model->loadMoreLog());
      main.runUntilIdle();
    }
  }
  std::shared_ptr<ToolManagerViewModel> fresh() const {
    return std::make_shared<ToolManagerViewModel>(std::make_shared<ToolManagerCapabilityAdapter>(manager, store));
  }

  std::shared_ptr<ToolManager> manager = ToolManager::make();
  std::shared_ptr<ToolCallRecordStore> store;
  std::shared_ptr<ToolManagerViewModel> model;
};

int rowsBuilt(const Node& node) {
  int count = node.viewType && *node.viewType == typeid(kivo::kivo_ui::AppListRow);
  for (const auto& child : node.children) count += rowsBuilt(*child);
  return count;
}

void LogList10000_BuildAndLayout(benchmark::State& state) {
  ScopedMainActor main;
  LoadedLog log(main);
  if (log.model->records().size() != recordCount) state.SkipWithError("the history did not load whole");
  int built = 0;
  for (auto _ : state) {
    ViewGraph graph(AnyView(ToolCallLogListView{log.model}).frame(300.0, 600.0));
    graph.layout({300, 600});
    built = rowsBuilt(graph.root());
    benchmark::DoNotOptimize(built);
  }
  state.counters["rows_built"] = built;
}
BENCHMARK(LogList10000_BuildAndLayout)->Unit(benchmark::kMillisecond);

void LogList10000_SelectAndLayout(benchmark::State& state) {
  ScopedMainActor main;
  LoadedLog log(main);
  ViewGraph graph(AnyView(ToolCallLogListView{log.model}).frame(300.0, 600.0));
  graph.layout({300, 600});
  std::size_t index = 0;
  for (auto _ : state) {
    log.model->setSelectedRecordID(log.model->records()[index++ % 5].id);
    graph.update();
    graph.layout({300, 600});
  }
}
BENCHMARK(LogList10000_SelectAndLayout)->Unit(benchmark::kMillisecond);

void LogPageFromTheModel(benchmark::State& state) {
  ScopedMainActor main;
  LoadedLog log(main);
  double total = 0;
  std::int64_t pages = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto model = log.fresh();
    spawn(model->reloadLog());
    main.runUntilIdle();
    state.ResumeTiming();
    // The deepest page: the cursor 9 950 rows down is reached after 199 pages.
    for (int page = 0; page < 199; ++page) {
      const auto start = std::chrono::steady_clock::now();
      spawn(model->loadMoreLog());
      main.runUntilIdle();
      total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      ++pages;
    }
  }
  state.counters["ms_per_page"] = pages ? total / double(pages) : 0;
}
BENCHMARK(LogPageFromTheModel)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
