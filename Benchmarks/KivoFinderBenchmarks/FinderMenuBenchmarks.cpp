// The work of one right-click in the file manager: the configuration file looked at (and read,
// decoded and normalised when it changed), and the menu built for a selection whose items are each
// tested for being a folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "FinderBenchmarkConfigurations.hpp"
#include "KivoFinder/FinderSync.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kivo::kivo_finder;

struct Nothing final : Launcher, Trash, Clipboard, URLOpener, AlertPresenter {
  std::optional<LaunchFailure> launch(const LaunchRequest&) override { return std::nullopt; }
  std::optional<FileError> moveToTrash(const fs::path&) override { return std::nullopt; }
  void setText(const std::string&) override {}
  std::optional<std::string> open(const std::string&) override { return std::nullopt; }
  void present(Alert, std::function<void(std::size_t)>) override {}
};

// A folder with the desktop application's full configuration and `files` plain files.
struct Workspace {
  fs::path root;
  std::vector<fs::path> files;

  explicit Workspace(int count) {
    root = fs::temp_directory_path() / ("kivo-finder-bench-" + std::to_string(::getpid()) + "-" + std::to_string(count));
    fs::create_directories(root);
    std::string items;
    for (int index = 0; index < 10; ++index) {
      if (index) items += ',';
      items += R"({"id":"i)" + std::to_string(index) + R"(","type":")" +
               std::string(toString(static_cast<RClickActionType>(index))) + R"(","isEnabled":true})";
    }
    std::ofstream(root / "RClickConfig.json")
        << R"({"items":[)" << items << R"(],"fileTemplates":[)"
        << R"({"id":"t1","name":"文本文档","extensionName":"txt","content":"","isEnabled":true},)"
        << R"({"id":"t2","name":"Markdown","extensionName":"md","content":"# \n","isEnabled":true}]})";
    for (int index = 0; index < count; ++index) {
      files.push_back(root / ("file-" + std::to_string(index) + ".txt"));
      std::ofstream(files.back()) << "x";
    }
  }
  ~Workspace() { fs::remove_all(root); }
};

void MenuForSelection(benchmark::State& state) {
  Workspace workspace(static_cast<int>(state.range(0)));
  auto nothing = std::make_shared<Nothing>();
  FinderSync finderSync(FinderServices{nothing, nothing, nothing, nothing, nothing},
                        workspace.root / "RClickConfig.json", "kivo");
  const MenuRequest request{.selectedURLs = workspace.files, .targetedURL = workspace.root};
  for (auto _ : state) {
    auto menu = finderSync.menu(request);
    benchmark::DoNotOptimize(menu);
  }
  state.counters["selected"] = static_cast<double>(state.range(0));
}
BENCHMARK(MenuForSelection)->Arg(1)->Arg(1000)->Unit(benchmark::kMicrosecond);

struct ConfiguredWorkspace {
  fs::path root;
  fs::path file;
  fs::path config;

  explicit ConfiguredWorkspace(Configuration kind) {
    root = fs::temp_directory_path() /
           ("kivo-finder-bench-config-" + std::to_string(::getpid()) + "-" + std::to_string(static_cast<int>(kind)));
    fs::create_directories(root);
    config = root / "RClickConfig.json";
    if (kind != Configuration::none) std::ofstream(config) << configurationText(kind);
    file = root / "notes.txt";
    std::ofstream(file) << "x";
  }
  ~ConfiguredWorkspace() { fs::remove_all(root); }
};

// A right-click at a new selection, the file unchanged since the last: one stat of the file and the
// menu built from the configuration kept since it was read.
void MenuWithConfiguration(benchmark::State& state) {
  const auto kind = static_cast<Configuration>(state.range(0));
  ConfiguredWorkspace workspace(kind);
  auto nothing = std::make_shared<Nothing>();
  FinderSync finderSync(FinderServices{nothing, nothing, nothing, nothing, nothing}, workspace.config, "kivo");
  const MenuRequest request{.selectedURLs = {workspace.file}, .targetedURL = workspace.root};
  std::size_t items = 0;
  for (auto _ : state) {
    auto menu = finderSync.menu(request);
    items = menu.items.size();
    benchmark::DoNotOptimize(menu);
  }
  state.counters["file_bytes"] = kind == Configuration::none ? 0.0 : static_cast<double>(fs::file_size(workspace.config));
  state.counters["menu_items"] = static_cast<double>(items);
}
BENCHMARK(MenuWithConfiguration)
    ->ArgName("configuration")
    ->Arg(static_cast<int>(Configuration::none))
    ->Arg(static_cast<int>(Configuration::largestAccepted))
    ->Arg(static_cast<int>(Configuration::threeThousandEntries))
    ->Arg(static_cast<int>(Configuration::seventeenMegabytes))
    ->Unit(benchmark::kMicrosecond);

// The first right-click after the desktop application wrote the file: read, decoded and normalised
// again (the file's time of modification moved on every iteration).
void MenuAfterTheFileChanged(benchmark::State& state) {
  const auto kind = static_cast<Configuration>(state.range(0));
  ConfiguredWorkspace workspace(kind);
  auto nothing = std::make_shared<Nothing>();
  FinderSync finderSync(FinderServices{nothing, nothing, nothing, nothing, nothing}, workspace.config, "kivo");
  const MenuRequest request{.selectedURLs = {workspace.file}, .targetedURL = workspace.root};
  long long tick = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const struct timespec times[2] = {{.tv_sec = 1'000'000, .tv_nsec = 0}, {.tv_sec = 1'000'000 + ++tick, .tv_nsec = 0}};
    ::utimensat(AT_FDCWD, workspace.config.c_str(), times, 0);
    state.ResumeTiming();
    auto menu = finderSync.menu(request);
    benchmark::DoNotOptimize(menu);
  }
}
BENCHMARK(MenuAfterTheFileChanged)
    ->ArgName("configuration")
    ->Arg(static_cast<int>(Configuration::largestAccepted))
    ->Arg(static_cast<int>(Configuration::threeThousandEntries))
    ->Arg(static_cast<int>(Configuration::seventeenMegabytes))
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
