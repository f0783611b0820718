/*
 * Loads tools, log pages and statistics through the capability and publishes them for the views.
 * selectMode and refresh start the load for the current mode as a separate task. The log and the
 * statistics each have a loading flag, which turns away a second load, and a generation number,
 * which is compared after a suspension so that an outdated result is dropped. After each full
 * reload the selection is repaired against the new list. The log pages and the statistics walk
 * both continue from the last record's creation time and id.
 */
#include "PluginToolManager/ToolManagerViewModel.hpp"

#include <algorithm>

#include "Platform/Async/MainActor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Async/WorkerPool.hpp"

namespace kivo::plugin_tool_manager {

namespace async = platform::async;
using platform::foundation::Date;
using provider_tool_manager::ToolCallRecord;

namespace {

// The selection stays while some item of the list has that name; otherwise the first item's name, or
// none for an empty list.
template <class List, class NameOf>
std::optional<std::string> repairedSelection(const std::optional<std::string>& selected, const List& list,
                                             NameOf nameOf) {
  if (selected && std::any_of(list.begin(), list.end(), [&](const auto& item) { return nameOf(item) == *selected; }))
    return selected;
  // This has to come before front(), which is undefined on an empty list.
  if (list.empty()) return std::nullopt;
  return nameOf(list.front());
}

// Turns the summed table into rows, with the most used tool first. Averages are formed only here,
// from complete sums: 3 calls taking 3.0 in all on one page and 1 call taking 5.0 on the next give
// 8.0 / 4 = 2.0, while averaging the two page averages would give 3.0.
std::vector<ToolStatEntry> statEntries(const ToolStatTable& table) {
  std::vector<ToolStatEntry> entries;
  entries.reserve(table.size());
  for (const auto& [name, sums] : table) {
    // A count below 1 gives 0 rather than a division by zero.
    const double average = sums.totalCount < 1 ? 0 : sums.totalDuration / static_cast<double>(sums.totalCount);
    entries.push_back(ToolStatEntry{name, sums.errorCount, sums.totalCount, average});
  }
  // The stable sort leaves tools with equal counts in the order of the table.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ToolStatEntry& a, const ToolStatEntry& b) { return a.totalCount > b.totalCount; });
  return entries;
}

}  // namespace

// Sums one page by tool name and touches nothing but its argument, which lets reloadStats run it
// on a worker. The first record of a name creates its entry. A record without a duration still
// counts as a call but adds no time, so durations 1.0, 2.0 and none give 3 calls with a total of
// 3.0.
ToolStatTable foldToolStats(const std::vector<ToolCallRecord>& page) {
  ToolStatTable table;
  for (const auto& record : page) {
    auto& sums = table[record.toolName];
    sums.totalCount += 1;
    if (record.resultIsError) sums.errorCount += 1;
    if (record.duration) sums.totalDuration += *record.duration;
  }
  return table;
}

std::string_view toString(ToolManagerViewModel::Mode mode) {
  switch (mode) {
    case ToolManagerViewModel::Mode::tools:
      return "tools";
    case ToolManagerViewModel::Mode::executionLog:
      return "executionLog";
    case ToolManagerViewModel::Mode::toolStats:
      return "toolStats";
  }
  return "tools";
}

ToolManagerViewModel::ToolManagerViewModel(std::shared_ptr<ToolManagerCapability> capability)
    : capability_(std::move(capability)) {}

void ToolManagerViewModel::setSelectedToolName(std::optional<std::string> name) {
  publish(selectedToolName_, std::move(name));
}

void ToolManagerViewModel::setSelectedRecordID(std::optional<std::string> id) {
  publish(selectedRecordID_, std::move(id));
}

void ToolManagerViewModel::setSelectedStatToolName(std::optional<std::string> name) {
  publish(selectedStatToolName_, std::move(name));
}

std::int64_t ToolManagerViewModel::totalToolCount() const {
  std::int64_t count = 0;
  for (const auto& group : groups_) count += static_cast<std::int64_t>(group.second.size());
  return count;
}

std::vector<ToolManagerViewModel::ToolEntry> ToolManagerViewModel::toolEntries() const {
  std::vector<ToolEntry> entries;
  for (const auto& [pluginID, tools] : groups_)
    for (const auto& tool : tools) entries.push_back(ToolEntry{pluginID, tool});
  return entries;
}

// Looks the name up in the current groups each time instead of keeping a tool, so it can't return
// one that a reload has removed. The first entry with that name is returned.
std::optional<ToolManagerViewModel::ToolEntry> ToolManagerViewModel::selectedTool() const {
  if (!selectedToolName_) return std::nullopt;
  for (auto& entry : toolEntries())
    if (entry.tool->name() == *selectedToolName_) return entry;
  return std::nullopt;
}

std::optional<ToolCallRecord> ToolManagerViewModel::selectedRecord() const {
  if (!selectedRecordID_) return std::nullopt;
  for (const auto& record : records_)
    if (record.id == *selectedRecordID_) return record;
  return std::nullopt;
}

std::optional<ToolStatEntry> ToolManagerViewModel::selectedStat() const {
  if (!selectedStatToolName_) return std::nullopt;
  for (const auto& entry : stats_)
    if (entry.toolName == *selectedStatToolName_) return entry;
  return std::nullopt;
}

// The mode is published before refresh(), which reads it to choose the load. Selecting the mode
// that is already current therefore reloads it.
void ToolManagerViewModel::selectMode(Mode mode) {
  async::assertMainActor("ToolManagerViewModel.selectMode");
  publish(selectedMode_, mode);
  refresh();
}

void ToolManagerViewModel::refresh() {
  async::assertMainActor("ToolManagerViewModel.refresh");
  // Each load holds the model from the moment it is queued: one released before its load starts
  // is kept until the load has run.
  switch (selectedMode_) {
    case Mode::tools:
      async::spawn([self = shared_from_this()]() -> async::Task<void> { co_await self->reloadTools(); });
      break;
    case Mode::executionLog:
      async::spawn([self = shared_from_this()]() -> async::Task<void> { co_await self->reloadLog(); });
      break;
    case Mode::toolStats:
      async::spawn([self = shared_from_this()]() -> async::Task<void> { co_await self->reloadStats(); });
      break;
  }
}

async::Task<void> ToolManagerViewModel::reloadTools() {
  // Holds the model in the coroutine's frame, so its members stay valid across suspensions even if
  // the caller lets go. The other loads do the same.
  auto self = shared_from_this();
  co_await async::yieldNow();
  publish(groups_, capability_->toolGroups());
  // Runs after the groups are published, because toolEntries() reads them.
  auto repaired =
      repairedSelection(selectedToolName_, toolEntries(), [](const ToolEntry& entry) { return entry.tool->name(); });
  publish(selectedToolName_, std::move(repaired));
}

// Moves the cursor to the page's last record, from which loadMoreLog continues. An empty page
// leaves the cursor alone and ends the log. A full page counts as a sign of more, so when the log
// ends exactly on a page boundary, one further fetch comes back empty and clears the flag.
void ToolManagerViewModel::applyLogPage(const std::vector<ToolCallRecord>& page) {
  if (page.empty()) {
    publish(hasMoreLog_, false);
    return;
  }
  logCursorCreatedAt_ = page.back().createdAt;
  logCursorID_ = page.back().id;
  publish(hasMoreLog_, static_cast<std::int64_t>(page.size()) >= pageSize);
}

async::Task<void> ToolManagerViewModel::reloadLog() {
  auto self = shared_from_this();
  if (isLoadingLog_) co_return;
  publish(isLoadingLog_, true);
  // The new number makes a loadMoreLog still waiting for its page drop it, as that page continues
  // the old list. Clearing the cursor goes with this: the log starts again from its first page.
  const auto generation = ++logGeneration_;
  logCursorCreatedAt_.reset();
  logCursorID_.reset();
  publish(hasMoreLog_, true);

  auto fetch = capability_->fetchRecords(pageSize, std::nullopt, std::nullopt);
  auto page = co_await std::move(fetch);
  // The loading flag has to be cleared on this way out too, or later reloads would return at the
  // guard above.
  if (logGeneration_ != generation) {
    publish(isLoadingLog_, false);
    co_return;
  }
  publish(records_, page);
  applyLogPage(page);
  // Only the first page is loaded now, so a selected record that had been reached through
  // loadMoreLog may be missing, and the selection then moves to the first record.
  auto repaired =
      repairedSelection(selectedRecordID_, records_, [](const ToolCallRecord& record) { return record.id; });
  publish(selectedRecordID_, std::move(repaired));
  publish(isLoadingLog_, false);
}

async::Task<void> ToolManagerViewModel::loadMoreLog() {
  auto self = shared_from_this();
  // While a reload runs, hasMoreLog_ is already true but the cursor is empty, so without the last
  // test this would fetch the first page a second time.
  if (!hasMoreLog_ || isLoadingMoreLog_ || isLoadingLog_) co_return;
  publish(isLoadingMoreLog_, true);
  // Remembered but not raised: loading more continues the current list, and only a reload makes a
  // page outdated.
  const auto generation = logGeneration_;
  auto fetch = capability_->fetchRecords(pageSize, logCursorCreatedAt_, logCursorID_);
  auto page = co_await std::move(fetch);
  if (logGeneration_ == generation) {
    // Appended in place: a copy of the rows already loaded would make each page cost as much as
    // the whole log so far.
    announceWillChange();
    records_.reserve(records_.size() + page.size());
    records_.insert(records_.end(), page.begin(), page.end());
    applyLogPage(page);
  }
  // Cleared for a dropped page as well, so that the next request isn't blocked.
  publish(isLoadingMoreLog_, false);
}

async::Task<void> ToolManagerViewModel::reloadStats() {
  auto self = shared_from_this();
  if (isLoadingStats_) co_return;
  publish(isLoadingStats_, true);
  const auto generation = ++statsGeneration_;

  auto counting = capability_->fetchRecordCount();
  const auto count = co_await std::move(counting);
  if (statsGeneration_ != generation) {
    publish(isLoadingStats_, false);
    co_return;
  }
  // Published before the pages are walked, so the header has its total early. It is the store's
  // own count rather than the sum of the rows, and the two can differ if records arrive during the
  // walk.
  publish(totalCallCount_, count);

  // The totals and the cursor are local, so the previous statistics stay in stats_ until the new
  // ones are complete.
  ToolStatTable running;
  std::optional<Date> cursorCreatedAt;
  std::optional<std::string> cursorID;
  while (true) {
    auto fetch = capability_->fetchRecords(statsPageSize, cursorCreatedAt, cursorID);
    auto page = co_await std::move(fetch);
    if (statsGeneration_ != generation) {
      publish(isLoadingStats_, false);
      co_return;
    }
    // The closure takes its own copy of the page, so the worker shares nothing with this
    // coroutine, which still needs the page for the cursor and the size test below.
    auto fold = [page] { return foldToolStats(page); };
    auto partial = co_await async::runBlocking(std::move(fold), async::WorkPriority::utility);
    // Folding suspends as well, so the generation is checked again before the result is used.
    if (statsGeneration_ != generation) {
      publish(isLoadingStats_, false);
      co_return;
    }
    // Adds the page's sums to those of earlier pages: a tool with 3 calls on one page and 2 on the
    // next ends at 5.
    for (const auto& [name, sums] : partial) {
      auto& total = running[name];
      total.totalCount += sums.totalCount;
      total.errorCount += sums.errorCount;
      total.totalDuration += sums.totalDuration;
    }
    if (!page.empty()) {
      cursorCreatedAt = page.back().createdAt;
      cursorID = page.back().id;
    }
    // A short page is the last one. If the records fill the last page exactly, the next fetch is
    // empty, adds nothing and ends the loop here.
    if (static_cast<std::int64_t>(page.size()) < statsPageSize) break;
  }

  auto entries = statEntries(running);
  if (statsGeneration_ != generation) {
    publish(isLoadingStats_, false);
    co_return;
  }
  publish(stats_, std::move(entries));
  // The names are compared with the sorted rows, so when the selected tool has no calls any more,
  // the most used one is selected.
  auto repaired =
      repairedSelection(selectedStatToolName_, stats_, [](const ToolStatEntry& entry) { return entry.toolName; });
  publish(selectedStatToolName_, std::move(repaired));
  publish(isLoadingStats_, false);
}

}  // namespace kivo::plugin_tool_manager
