// The tool manager page's model over a capability whose fetches the test can hold: log paging by
// the keyset cursor, the statistics scan, the running-load guards, stale results dropped by
// generation, selection repair; and one run over the real tool-call history store.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Async/Continuation.hpp"
#include "PluginToolManager/ToolManagerViewModel.hpp"
#include "ToolManagerTestSupport.hpp"

namespace {

using namespace plugin_tool_manager_test;
using kivo::platform::foundation::Date;
using kivo::plugin_tool_manager::ToolManagerCapability;
using kivo::plugin_tool_manager::ToolManagerCapabilityAdapter;
using kivo::plugin_tool_manager::ToolManagerViewModel;
using kivo::plugin_tool_manager::ToolStatEntry;
using kivo::provider_tool_manager::ToolCallRecord;
using Mode = ToolManagerViewModel::Mode;
namespace async = kivo::platform::async;

// Builds a record dated createdAt seconds after the reference date, so a larger number is a newer
// call. Duration and error result keep their defaults until a test sets them.
ToolCallRecord historyRecord(std::string id, double createdAt, std::string toolName = "read_file") {
  ToolCallRecord record{};
  record.id = std::move(id);
  record.toolName = std::move(toolName);
  record.createdAt = Date::fromTimeIntervalSinceReferenceDate(createdAt);
  return record;
}

// The history in memory, ordered and cut as the store does. While `holding`, each fetch waits
// until the test releases it.
struct FakeHistory final : ToolManagerCapability {
  using ToolGroups = ToolManagerViewModel::ToolGroups;
  std::vector<ToolCallRecord> stored;
  ToolGroups groups;
  bool holding = false;
  // Fetches that arrived while `holding` was set, oldest first. Record pages and counts share this
  // queue, so a test must release them in the order the model asked for them.
  std::deque<async::Continuation<void>> held;
  std::vector<std::int64_t> fetchedSizes;

  ToolGroups toolGroups() const override { return groups; }
  bool isRecordStoreAvailable() const override { return true; }

  Task<std::vector<ToolCallRecord>> fetchRecords(std::int64_t limit, std::optional<Date> beforeCreatedAt,
                                                 std::optional<std::string> beforeID) override {
    // The flag is read once, on entry: clearing it later lets new fetches through but leaves those
    // in `held` waiting. The copy below is made after the wait, so a released fetch sees `stored`
    // as it is by then.
    if (holding) co_await async::withContinuation<void>([this](async::Continuation<void> c) { held.push_back(c); });
    auto sorted = stored;
    // Newest first, with the larger id first among equal times. The cursor test below relies on
    // the same order; if the two differed, pages would skip or repeat records.
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
      return a.createdAt != b.createdAt ? a.createdAt > b.createdAt : a.id > b.id;
    });
    std::vector<ToolCallRecord> page;
    for (const auto& record : sorted) {
      if (static_cast<std::int64_t>(page.size()) >= limit) break;
      // Both halves of the cursor are needed; if either is missing, the page starts at the newest
      // record. The cursor's own record is passed over too: after (-1, "tie-b"), "tie-b" fails the
      // strict id comparison and "tie-a" passes.
      if (beforeCreatedAt && beforeID &&
          !(record.createdAt < *beforeCreatedAt || (record.createdAt == *beforeCreatedAt && record.id < *beforeID)))
        continue;
      page.push_back(record);
    }
    fetchedSizes.push_back(static_cast<std::int64_t>(page.size()));
    co_return page;
  }

  Task<std::int64_t> fetchRecordCount() override {
    if (holding) co_await async::withContinuation<void>([this](async::Continuation<void> c) { held.push_back(c); });
    co_return static_cast<std::int64_t>(stored.size());
  }

  // The continuation leaves the queue before it resumes, so a fetch held as a result joins behind
  // the others. On an empty queue the assertion ends only this helper; the calling test carries
  // on.
  void releaseOne() {
    ASSERT_FALSE(held.empty());
    auto next = held.front();
    held.pop_front();
    next.resume();
  }

  // Appends records oldest first, one second apart, so on an empty history fill(3) gives r0000 to
  // r0002 at times 0 to 2. Padding to four digits makes id order agree with time order, and it
  // limits count to 10000, because a longer number would make the padding length wrap around.
  void fill(int count, std::string prefix = "r") {
    for (int index = 0; index < count; ++index) {
      auto number = std::to_string(index);
      stored.push_back(historyRecord(prefix + std::string(4 - number.size(), '0') + number, index));
    }
  }
};

std::vector<std::string> recordIDs(const std::vector<ToolCallRecord>& records) {
  std::vector<std::string> ids;
  for (const auto& record : records) ids.push_back(record.id);
  return ids;
}

struct ToolManagerViewModelTest : ::testing::Test {
  ScopedMainActor mainActor;
  std::shared_ptr<FakeHistory> history = std::make_shared<FakeHistory>();
  std::shared_ptr<ToolManagerViewModel> model = std::make_shared<ToolManagerViewModel>(history);

  // Starts the task and drains the main actor. The task has to finish without outside help, so
  // using this while `holding` is set also proves that the task did not wait for a fetch.
  void run(Task<void> task) {
    auto handle = async::spawn(std::move(task));
    mainActor.runUntilIdle();
    EXPECT_TRUE(handle.isFinished());
  }
};

TEST_F(ToolManagerViewModelTest, AnEmptyHistoryEndsTheLog) {
  run(model->reloadLog());
  EXPECT_TRUE(model->records().empty());
  EXPECT_FALSE(model->hasMoreLog());
  EXPECT_EQ(model->selectedRecordID(), std::nullopt);
  EXPECT_EQ(model->logCursorID(), std::nullopt);
  // With the log ended this returns without a fetch; the one size recorded is the empty page of
  // the reload.
  run(model->loadMoreLog());
  EXPECT_EQ(history->fetchedSizes.size(), 1u);
}

TEST_F(ToolManagerViewModelTest, PagesOfFiftyUntilAShortOrEmptyPage) {
  struct Case {
    int stored;
    std::vector<std::int64_t> fetches;
  };
  // A full page cannot tell whether more follows, so 50 records cost a second, empty fetch, while
  // 120 end with the short page of 20.
  for (const auto& c : std::vector<Case>{{50, {50, 0}}, {120, {50, 50, 20}}}) {
    auto fresh = std::make_shared<FakeHistory>();
    fresh->fill(c.stored);
    auto paged = std::make_shared<ToolManagerViewModel>(fresh);
    run(paged->reloadLog());
    while (paged->hasMoreLog()) run(paged->loadMoreLog());
    EXPECT_EQ(fresh->fetchedSizes, c.fetches) << c.stored;
    ASSERT_EQ(paged->records().size(), static_cast<std::size_t>(c.stored));
    EXPECT_EQ(paged->records().front().id, fresh->stored.back().id);  // newest first
    EXPECT_EQ(paged->records().back().id, fresh->stored.front().id);
    EXPECT_EQ(paged->logCursorID(), fresh->stored.front().id);  // the empty page left it in place
    EXPECT_EQ(paged->selectedRecordID(), fresh->stored.back().id);
  }
}

// The 49 filled records and "tie-b" make up the first page of 50, leaving "tie-a" with the same
// time for the second. A cursor of time alone would either miss "tie-a" or list "tie-b" twice.
TEST_F(ToolManagerViewModelTest, EqualCreationTimesAcrossAPageBoundaryAreOrderedByID) {
  history->fill(49);
  history->stored.push_back(historyRecord("tie-b", -1));
  history->stored.push_back(historyRecord("tie-a", -1));
  run(model->reloadLog());
  EXPECT_EQ(model->records().back().id, "tie-b");
  run(model->loadMoreLog());
  EXPECT_EQ(recordIDs(model->records()).size(), 51u);
  EXPECT_EQ(model->records().back().id, "tie-a");
  EXPECT_FALSE(model->hasMoreLog());
}

// Without a cursor the next-page load starts at the newest record, and a page of 3 ends the log.
// Choosing a selection is left to reloadLog.
TEST_F(ToolManagerViewModelTest, LoadMoreOnAFreshModelTakesTheNewestPageWithoutSelecting) {
  history->fill(3);
  run(model->loadMoreLog());
  EXPECT_EQ(model->records().size(), 3u);
  EXPECT_EQ(model->selectedRecordID(), std::nullopt);
  EXPECT_FALSE(model->hasMoreLog());
}

TEST_F(ToolManagerViewModelTest, AFirstPageLoadDropsANextPageStillWaiting) {
  history->fill(120);
  run(model->reloadLog());
  history->holding = true;
  auto more = async::spawn(model->loadMoreLog());
  mainActor.runUntilIdle();
  EXPECT_TRUE(model->isLoadingMoreLog());

  // The reload may start although a next page is loading. It raises the generation from 1 to 2,
  // which makes the waiting page stale, and its own fetch queues second.
  auto reload = async::spawn(model->reloadLog());
  mainActor.runUntilIdle();
  EXPECT_EQ(model->logGeneration(), 2);
  history->releaseOne();  // the next page arrives after the reload began: dropped
  mainActor.runUntilIdle();
  EXPECT_FALSE(model->isLoadingMoreLog());
  EXPECT_EQ(model->records().size(), 50u);

  run(model->loadMoreLog());  // ignored while the first page loads
  auto again = async::spawn(model->reloadLog());
  mainActor.runUntilIdle();
  EXPECT_EQ(model->logGeneration(), 2);  // a second reload while one runs does nothing
  history->releaseOne();
  mainActor.runUntilIdle();
  EXPECT_TRUE(more.isFinished() && reload.isFinished() && again.isFinished());
  EXPECT_FALSE(model->isLoadingLog());
  EXPECT_EQ(model->records().size(), 50u);
  EXPECT_TRUE(history->held.empty());
}

TEST_F(ToolManagerViewModelTest, TheRecordSelectionStaysWhileListedAndMovesToTheNewestOtherwise) {
  history->fill(5);
  run(model->reloadLog());
  model->setSelectedRecordID("r0002");
  run(model->reloadLog());
  EXPECT_EQ(model->selectedRecord()->id, "r0002");
  // Removes r0002, the selected record, so the next reload finds the selection missing and falls
  // back to the newest, r0004.
  history->stored.erase(history->stored.begin() + 2);
  run(model->reloadLog());
  EXPECT_EQ(model->selectedRecordID(), "r0004");
}

TEST_F(ToolManagerViewModelTest, StatisticsScanFullPagesAndAverageOverEveryCall) {
  struct Case {
    int stored;
    std::vector<std::int64_t> fetches;
  };
  // The scan reads pages of 500 and stops at the first one that is not full: 1000 records need a
  // third, empty fetch, 999 do not.
  for (const auto& c : std::vector<Case>{{1000, {500, 500, 0}}, {999, {500, 499}}}) {
    auto fresh = std::make_shared<FakeHistory>();
    fresh->fill(c.stored);
    auto scanned = std::make_shared<ToolManagerViewModel>(fresh);
    run(scanned->reloadStats());
    EXPECT_EQ(fresh->fetchedSizes, c.fetches) << c.stored;
    EXPECT_EQ(scanned->totalCallCount(), c.stored);
    ASSERT_EQ(scanned->stats().size(), 1u);
    EXPECT_EQ(scanned->stats()[0].totalCount, c.stored);
  }

  // The third run_command call has no duration and still counts in the average: (1 + 2 + 0) / 3
  // gives 1.0, where leaving it out would give 1.5.
  auto one = historyRecord("a", 1, "run_command");
  one.duration = 1;
  auto two = historyRecord("b", 2, "run_command");
  two.duration = 2;
  two.resultIsError = true;
  history->stored = {one,
                     two,
                     historyRecord("c", 3, "run_command"),
                     historyRecord("d", 4, "ls"),
                     historyRecord("e", 5, "ls"),
                     historyRecord("f", 6, "glob")};
  run(model->reloadStats());
  ASSERT_EQ(model->stats().size(), 3u);
  // One of the three calls has an error result. The entries come with the most used tool first,
  // here 3, 2 and 1 calls, and the first one becomes the selection.
  EXPECT_EQ(model->stats()[0], (ToolStatEntry{"run_command", 1, 3, 1.0}));
  EXPECT_EQ(model->stats()[1].toolName, "ls");
  EXPECT_EQ(model->stats()[2].toolName, "glob");
  EXPECT_EQ(model->selectedStatToolName(), "run_command");
  EXPECT_EQ(model->selectedStat()->totalCount, 3);
}

TEST_F(ToolManagerViewModelTest, TheCountIsPublishedBeforeTheScanAndRepeatsAreIgnored) {
  history->fill(3);
  history->holding = true;
  auto stats = async::spawn(model->reloadStats());
  mainActor.runUntilIdle();
  history->releaseOne();  // the count
  mainActor.runUntilIdle();
  EXPECT_EQ(model->totalCallCount(), 3);
  EXPECT_TRUE(model->isLoadingStats());
  EXPECT_TRUE(model->stats().empty());

  auto repeat = async::spawn(model->reloadStats());
  mainActor.runUntilIdle();
  EXPECT_EQ(model->statsGeneration(), 1);
  // A page of 3 is below 500, so the scan ends here; a further fetch would be held and leave the
  // task unfinished.
  history->releaseOne();  // the only page
  mainActor.runUntilIdle();
  EXPECT_TRUE(stats.isFinished() && repeat.isFinished());
  EXPECT_FALSE(model->isLoadingStats());
  EXPECT_EQ(model->stats().size(), 1u);
}

TEST_F(ToolManagerViewModelTest, ModesLoadInTheirOwnTaskAndToolSelectionIsRepaired) {
  auto reader = std::make_shared<FakeTool>("read_file");
  auto lister = std::make_shared<FakeTool>("ls");
  history->groups = {{"com.vorlane.kivo.plugin.a", {reader}}, {"com.vorlane.kivo.plugin.b", {lister}}};
  history->fill(2);

  model->selectMode(Mode::toolStats);
  EXPECT_EQ(model->selectedMode(), Mode::toolStats);
  EXPECT_TRUE(model->stats().empty());
  mainActor.runUntilIdle();
  EXPECT_EQ(model->stats().size(), 1u);

  model->selectMode(Mode::tools);
  mainActor.runUntilIdle();
  EXPECT_EQ(model->totalToolCount(), 2);
  EXPECT_EQ(model->selectedToolName(), "read_file");
  model->setSelectedToolName("ls");
  EXPECT_EQ(model->selectedTool()->pluginID, "com.vorlane.kivo.plugin.b");

  history->groups.pop_back();  // the plugin of the selected tool is gone
  model->refresh();
  mainActor.runUntilIdle();
  EXPECT_EQ(model->selectedToolName(), "read_file");
  history->groups.clear();
  run(model->reloadTools());
  EXPECT_EQ(model->selectedToolName(), std::nullopt);
  EXPECT_EQ(model->selectedTool(), std::nullopt);
}

TEST_F(ToolManagerViewModelTest, AModelReleasedBeforeItsQueuedLoadStartsIsKeptUntilTheLoadHasRun) {
  history->fill(3);
  for (const auto mode : {Mode::tools, Mode::executionLog, Mode::toolStats}) {
    auto released = std::make_shared<ToolManagerViewModel>(history);
    // Watches without owning, so after reset() only the queued load can keep the model alive.
    // Expiry after the run shows that the finished load keeps no reference.
    const std::weak_ptr<ToolManagerViewModel> watch = released;
    released->selectMode(mode);  // queues the mode's load
    released.reset();
    EXPECT_FALSE(watch.expired()) << "the queued load holds the model";
    mainActor.runUntilIdle();
    EXPECT_TRUE(watch.expired()) << "and lets it go once it has run";
  }
}

using ToolManagerViewModelStoreTest = ToolManagerFixture;

TEST_F(ToolManagerViewModelStoreTest, PagesTheRealHistoryStore) {
  auto store = attachStore();
  const auto sameTime = Date::fromTimeIntervalSinceReferenceDate(1000);
  for (int index = 0; index < 60; ++index) {
    kivo::provider_tool_manager::ToolCallRecordStore::Entry entry{};
    entry.toolCallID = "call-" + std::to_string(index);
    entry.toolName = index % 3 == 0 ? "ls" : "read_file";
    entry.conversationID = conversation;
    // The last five entries share one time, later than the other 55, so the store meets ties as
    // well as distinct times.
    entry.createdAt = index < 55 ? Date::fromTimeIntervalSinceReferenceDate(index) : sameTime;
    entry.startedAt = entry.createdAt;
    run(store->enqueue(entry));
  }
  auto model = std::make_shared<ToolManagerViewModel>(
      std::make_shared<ToolManagerCapabilityAdapter>(manager, manager->recordStore()));
  run(model->reloadLog());
  EXPECT_EQ(model->records().size(), 50u);
  run(model->loadMoreLog());
  ASSERT_EQ(model->records().size(), 60u);
  auto ids = recordIDs(model->records());
  std::sort(ids.begin(), ids.end());
  // Sixty records with no id repeated means that the two pages neither overlapped nor left a gap.
  EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
  EXPECT_FALSE(model->hasMoreLog());

  run(model->reloadStats());
  EXPECT_EQ(model->totalCallCount(), 60);
  ASSERT_EQ(model->stats().size(), 2u);
  EXPECT_EQ(model->stats()[0], (ToolStatEntry{"read_file", 0, 40, 0}));
  EXPECT_EQ(model->stats()[1].totalCount, 20);

  // With a null store the adapter still answers: the count is 0 and the scan finds nothing,
  // without failing.
  auto withoutStore =
      std::make_shared<ToolManagerViewModel>(std::make_shared<ToolManagerCapabilityAdapter>(manager, nullptr));
  run(withoutStore->reloadStats());
  EXPECT_EQ(withoutStore->totalCallCount(), 0);
  EXPECT_TRUE(withoutStore->stats().empty());
}

}  // namespace
