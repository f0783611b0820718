// The work of one right-click in the file manager: the configuration file read and decoded afresh,
// normalised, and the menu built for a selection whose items are each tested for being a folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "KivoFinder/FinderSync.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kivo::kivo_finder;

struct Nothing final : Launcher, Trash, Clipboard, URLOpener, AlertPresenter {
  std::optional<LaunchFailure> launch(const LaunchRequest&) override { return std::nullopt; }
  std::optional<std::string> moveToTrash(const fs::path&) override { return std::nullopt; }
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

}  // namespace

BENCHMARK_MAIN();
