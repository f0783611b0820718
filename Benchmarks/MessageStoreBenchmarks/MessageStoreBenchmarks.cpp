// The message manager over a real "messages.sqlite" in the private temporary directory:
// - LastPage: the newest page of 50 of a conversation of 10 000 stored messages (beside 10 000 of
//   other conversations), read on the main actor as a chat view reads it; "ms_per_load" is one read.
//   Also the whole history of the conversation through the quick read, "ms_per_history", and the
//   first read of the history the store keeps (KeptHistoryAfterAStart), as a stored conversation's
//   first prompt after a start reads it.
// - StreamedDeltas: 1 000 streamed deltas appended to a live assistant row that is still pending,
//   each one the growing text handed to the manager as an answer streams in; "us_per_delta" is the
//   main actor's processor time per delta ("us_per_delta_wall" the elapsed time, which on a busy
//   machine includes the main thread waiting for a core). The write-behind runs on its own queue
//   meanwhile and is not in those figures; "drain_ms" is how long that queue then takes until every
//   delta is on disk.
// - SingleMessageWrites: a message stored in a unit of its own, then its text changed in another,
//   as the write-behind writes a row (the store called directly, beside 1 000 other rows);
//   "us_per_insert" and "us_per_update" are the calling thread's processor time per write: the
//   statements, the transaction and the file's writes.

#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "../Support/BenchmarkFiles.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "PluginMessageManager/MessageManager.hpp"
#include "PluginMessageManager/MessageStore.hpp"

namespace {

namespace fs = std::filesystem;
using kivo::benchmarks::freshDirectory;
using kivo::benchmarks::idFor;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::plugin_message_manager::MessageManager;
using kivo::plugin_message_manager::MessageStore;
using kivo::provider_message::Message;
using kivo::provider_message::MessageRole;
using kivo::provider_message::MessageToolCall;

constexpr int conversationSize = 10000;
constexpr int pageSize = 50;
constexpr int deltaCount = 1000;

// Processor time of the calling thread.
std::chrono::duration<double, std::micro> threadTime() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// A conversation as a coding turn leaves it: prompts, answers with tool calls, tool results.
std::vector<Message> conversationMessages(const UUID& conversation, int firstID, int count) {
  std::vector<Message> list;
  const Date start = Date::now() - count * 10.0;
  for (int n = 0; n < count; ++n) {
    Message message{.id = idFor(firstID + n),
                    .conversationID = conversation,
                    .role = n % 3 == 0 ? MessageRole::user : (n % 3 == 1 ? MessageRole::assistant : MessageRole::tool),
                    .content = std::string(240, 'a' + n % 26),
                    .createdAt = start + n * 10.0};
    if (message.role == MessageRole::assistant) {
      message.toolCalls = std::vector<MessageToolCall>{
          {.id = "call_" + std::to_string(n), .name = "read_file", .arguments = R"({"path":"Sources/main.cpp"})"}};
      message.inputTokenCount = 1200;
      message.outputTokenCount = 300;
    }
    if (message.role == MessageRole::tool) message.toolCallID = "call_" + std::to_string(n - 1);
    list.push_back(std::move(message));
  }
  return list;
}

std::shared_ptr<MessageStore> filledStore(const UUID& conversation) {
  auto store = std::make_shared<MessageStore>(freshDirectory("last-page"));
  std::lock_guard guard(store->lock);
  store->importMessages(conversationMessages(UUID::random(), 100000, conversationSize), {});
  store->importMessages(conversationMessages(conversation, 0, conversationSize), {});
  return store;
}

void BM_LastPageOfALongConversation(benchmark::State& state) {
  kivo::platform::async::ScopedMainActor main;
  const UUID conversation = UUID::random();
  auto store = filledStore(conversation);
  auto manager = std::make_shared<MessageManager>(store, store->databaseURL().parent_path(), nullptr);
  std::int64_t loads = 0;
  std::chrono::duration<double, std::milli> elapsed{0};
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    auto page = manager->messagePage(conversation, pageSize, std::nullopt, true);
    elapsed += std::chrono::steady_clock::now() - begin;
    if (page.size() != static_cast<std::size_t>(pageSize)) state.SkipWithError("short page");
    benchmark::DoNotOptimize(page);
    ++loads;
  }
  state.counters["ms_per_load"] = elapsed.count() / static_cast<double>(loads);
}
BENCHMARK(BM_LastPageOfALongConversation)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WholeHistoryOfALongConversation(benchmark::State& state) {
  const UUID conversation = UUID::random();
  auto store = filledStore(conversation);
  std::int64_t loads = 0;
  std::chrono::duration<double, std::milli> elapsed{0};
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    auto history = store->fastMessages(conversation);
    elapsed += std::chrono::steady_clock::now() - begin;
    if (!history || history->size() != static_cast<std::size_t>(conversationSize)) state.SkipWithError("short read");
    benchmark::DoNotOptimize(history);
    ++loads;
  }
  state.counters["ms_per_history"] = elapsed.count() / static_cast<double>(loads);
}
BENCHMARK(BM_WholeHistoryOfALongConversation)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first read of the kept history after a start, as the first prompt of a stored conversation
// reads it: each iteration opens the store again (not timed) and reads the 10 000 messages once.
void BM_KeptHistoryAfterAStart(benchmark::State& state) {
  const UUID conversation = UUID::random();
  const auto directory = filledStore(conversation)->databaseURL().parent_path();
  std::int64_t loads = 0;
  std::chrono::duration<double, std::milli> elapsed{0};
  for (auto _ : state) {
    state.PauseTiming();
    auto store = std::make_shared<MessageStore>(directory);
    state.ResumeTiming();
    const auto begin = std::chrono::steady_clock::now();
    auto history = store->residentMessages(conversation);
    elapsed += std::chrono::steady_clock::now() - begin;
    if (history->messages.size() != static_cast<std::size_t>(conversationSize)) state.SkipWithError("short read");
    benchmark::DoNotOptimize(history);
    ++loads;
    state.PauseTiming();
    history.reset();
    store.reset();
    state.ResumeTiming();
  }
  state.counters["ms_per_history"] = elapsed.count() / static_cast<double>(loads);
}
BENCHMARK(BM_KeptHistoryAfterAStart)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StreamedDeltasIntoALiveRow(benchmark::State& state) {
  kivo::platform::async::ScopedMainActor main;
  const std::string delta = "streamed text ";  // a typical chunk of a streamed answer
  std::chrono::duration<double, std::micro> mainActor{0};
  std::chrono::duration<double, std::micro> mainActorWall{0};
  std::chrono::duration<double, std::milli> drain{0};
  std::int64_t deltas = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path directory = freshDirectory("deltas");
    auto manager = std::make_shared<MessageManager>(std::make_shared<MessageStore>(directory), directory, nullptr);
    int changes = 0;
    auto observer = manager->addMessageChangeObserver([&changes](const auto&) { ++changes; });
    const UUID conversation = UUID::random();
    Message row{.id = UUID::random(),
                .conversationID = conversation,
                .role = MessageRole::assistant,
                .content = "",
                .createdAt = Date::now()};
    manager->insertMessage(row, conversation);
    std::string content;
    content.reserve(delta.size() * deltaCount);
    state.ResumeTiming();

    const auto begin = std::chrono::steady_clock::now();
    const auto beginCPU = threadTime();
    for (int n = 0; n < deltaCount; ++n) {
      content += delta;
      manager->updateMessage(row.id, conversation, content);
    }
    mainActor += threadTime() - beginCPU;
    const auto streamed = std::chrono::steady_clock::now();
    manager->flushPendingWrites();
    const auto drained = std::chrono::steady_clock::now();
    mainActorWall += streamed - begin;
    drain += drained - streamed;
    deltas += deltaCount;

    state.PauseTiming();
    main.runUntilIdle();
    if (manager->store()->message(row.id)->content != content) state.SkipWithError("the row is not on disk");
    state.ResumeTiming();
  }
  state.counters["us_per_delta"] = mainActor.count() / static_cast<double>(deltas);
  state.counters["us_per_delta_wall"] = mainActorWall.count() / static_cast<double>(deltas);
  state.counters["drain_ms"] = drain.count() / static_cast<double>(deltas / deltaCount);
}
BENCHMARK(BM_StreamedDeltasIntoALiveRow)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_SingleMessageWrites(benchmark::State& state) {
  const UUID conversation = UUID::random();
  auto store = std::make_shared<MessageStore>(freshDirectory("single-writes"));
  {
    std::lock_guard guard(store->lock);
    store->importMessages(conversationMessages(conversation, 0, 1000), {});
  }
  std::chrono::duration<double, std::micro> inserting{0};
  std::chrono::duration<double, std::micro> updating{0};
  std::int64_t writes = 0;
  for (auto _ : state) {
    Message message{.id = idFor(1000 + static_cast<int>(writes)),
                    .conversationID = conversation,
                    .role = MessageRole::assistant,
                    .content = "",
                    .createdAt = Date::now()};
    const auto begin = threadTime();
    store->insert(message);
    const auto inserted = threadTime();
    bool updated = false;
    {
      std::lock_guard guard(store->lock);
      updated = store->updateContent(message.id, std::string(240, 'a' + writes % 26));
    }
    updating += threadTime() - inserted;
    inserting += inserted - begin;
    if (!updated) state.SkipWithError("the update failed");
    ++writes;
  }
  state.counters["us_per_insert"] = inserting.count() / static_cast<double>(writes);
  state.counters["us_per_update"] = updating.count() / static_cast<double>(writes);
}
BENCHMARK(BM_SingleMessageWrites)->Unit(benchmark::kMicrosecond)->Iterations(5000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
