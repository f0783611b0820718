// The chat column with 50 sections (40 in the stack, 10 pinned) and a full set of bar controls:
// built and laid out from nothing, laid out again at a new width, and evaluated again after the
// service refreshes its sections.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "ProviderChatSection/DefaultChatSectionProviding.hpp"

namespace {

using namespace kivo::ui_core;
using namespace kivo::provider_chat_section;

const Color secondary{0.4, 0.4, 0.45, 1};

// A section as contributors draw them: a symbol, a title and a line of detail on a rounded card.
AnyView sectionView(int index) {
  return HStack({Symbol(index % 2 ? "doc.text" : "clock.fill"),
                 VStack({Text("Section " + std::to_string(index)).font(Font::system(TextStyle::body, FontWeight::medium)),
                         Text("A line of what this section shows, cut to one line when narrow")
                             .font(Font::system(TextStyle::caption))
                             .foregroundColor(secondary)
                             .lineLimit(1)},
                        {.alignment = HorizontalAlignment::leading, .spacing = 2}),
                 Spacer(0)},
                {.spacing = 8})
      .padding(EdgeInsets{6, 10, 6, 10})
      .background(RoundedRectangle(8, Color{0, 0, 0, 0.04}));
}

std::shared_ptr<DefaultChatSectionProviding> columnOf50() {
  auto service = std::make_shared<DefaultChatSectionProviding>();
  service->setContextActive(true);
  std::vector<ChatSectionItem> items;
  for (int i = 0; i < 50; ++i) {
    ChatSectionItem item;
    item.id = "section." + std::to_string(i);
    item.order = i;
    item.placement = i < 40 ? ChatSectionPlacement::stack : ChatSectionPlacement::bottomFixed;
    item.showsTrailingDivider = i % 3 == 0;
    if (i % 10 == 5) item.exclusiveGroup = "group." + std::to_string(i / 10);
    item.makeView = [i] { return sectionView(i); };
    items.push_back(std::move(item));
  }
  service->registerItems(std::move(items));
  std::vector<ChatSectionBarItem> bars;
  const ChatSectionBarPlacement placements[] = {ChatSectionBarPlacement::header, ChatSectionBarPlacement::headerTrailing,
                                                ChatSectionBarPlacement::toolbarLeading, ChatSectionBarPlacement::toolbarTrailing,
                                                ChatSectionBarPlacement::actionLeading, ChatSectionBarPlacement::actionTrailing};
  for (int i = 0; i < 12; ++i) {
    ChatSectionBarItem bar;
    bar.id = "bar." + std::to_string(i);
    bar.order = i;
    bar.placement = placements[i % 6];
    bar.makeView = [i] { return Text("Control " + std::to_string(i)).font(Font::system(TextStyle::caption)); };
    bars.push_back(std::move(bar));
  }
  service->registerBarItems(std::move(bars));
  return service;
}

void ChatColumn50_BuildAndLayout(benchmark::State& state) {
  kivo::platform::async::ScopedMainActor main;
  const auto service = columnOf50();
  for (auto _ : state) {
    ViewGraph graph(service->makeChatSectionView());
    graph.layout({360, 900});
    benchmark::DoNotOptimize(graph.root().frame());
  }
}
BENCHMARK(ChatColumn50_BuildAndLayout)->Unit(benchmark::kMillisecond);

void ChatColumn50_LayoutAtANewWidth(benchmark::State& state) {
  kivo::platform::async::ScopedMainActor main;
  const auto service = columnOf50();
  ViewGraph graph(service->makeChatSectionView());
  graph.layout({360, 900});
  double width = 360;
  for (auto _ : state) {
    width = width == 360 ? 420 : 360;
    graph.layout({width, 900});
    benchmark::DoNotOptimize(graph.root().frame());
  }
}
BENCHMARK(ChatColumn50_LayoutAtANewWidth)->Unit(benchmark::kMillisecond);

void ChatColumn50_RefreshAndLayout(benchmark::State& state) {
  kivo::platform::async::ScopedMainActor main;
  const auto service = columnOf50();
  ViewGraph graph(service->makeChatSectionView());
  graph.layout({360, 900});
  for (auto _ : state) {
    service->refreshItems();
    main.runUntilIdle();
    graph.update();
    graph.layout({360, 900});
    benchmark::DoNotOptimize(graph.root().frame());
  }
}
BENCHMARK(ChatColumn50_RefreshAndLayout)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
