#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "KitAgentTool/SuperAgentTool.hpp"
#include "KivoUICore/ObservableObject.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/Date.hpp"
#include "PluginToolManager/ToolManagerCapability.hpp"
#include "ProviderToolManager/ToolCallRecord.hpp"

namespace kivo::plugin_tool_manager {

// Calls of one tool in the history: how many, how many failed, and the mean duration over all of
// them (a call without a duration counts in the divisor).
struct ToolStatEntry {
  std::string toolName;
  std::int64_t errorCount = 0;
  std::int64_t totalCount = 0;
  double averageDuration = 0;  // seconds

  friend bool operator==(const ToolStatEntry&, const ToolStatEntry&) = default;
};

// Running sums of one tool while the history is scanned.
struct ToolStatAccumulator {
  std::int64_t totalCount = 0;
  std::int64_t errorCount = 0;
  double totalDuration = 0;
};
using ToolStatTable = std::map<std::string, ToolStatAccumulator>;

// One page of records folded into per-tool sums.
ToolStatTable foldToolStats(const std::vector<provider_tool_manager::ToolCallRecord>& page);

// The model behind the tool manager's settings page: the registered tools, the execution log
// (newest first, paged by a keyset cursor on creation time and id) and per-tool statistics
// (scanned in large pages, each folded off the main actor). It only reads. Each kind of load runs
// once at a time; a first-page log load or a statistics load supersedes the results of the one
// before it, which are then dropped. Nothing is ever cancelled. Main actor only; create with
// std::make_shared (a running load keeps the model alive).
class ToolManagerViewModel : public ui_core::ObservableObject,
                             public std::enable_shared_from_this<ToolManagerViewModel> {
 public:
  enum class Mode { tools, executionLog, toolStats };
  static constexpr Mode allModes[] = {Mode::tools, Mode::executionLog, Mode::toolStats};

  struct ToolEntry {
    std::string pluginID;
    kit_agent_tool::SuperAgentToolPtr tool;
  };
  using ToolGroups = std::vector<std::pair<std::string, std::vector<kit_agent_tool::SuperAgentToolPtr>>>;
  using Record = provider_tool_manager::ToolCallRecord;

  static constexpr std::int64_t pageSize = 50;
  static constexpr std::int64_t statsPageSize = 500;

  explicit ToolManagerViewModel(std::shared_ptr<ToolManagerCapability> capability);

  Mode selectedMode() const { return selectedMode_; }
  const ToolGroups& groups() const { return groups_; }
  const std::vector<Record>& records() const { return records_; }
  bool isLoadingLog() const { return isLoadingLog_; }
  bool isLoadingMoreLog() const { return isLoadingMoreLog_; }
  bool hasMoreLog() const { return hasMoreLog_; }
  const std::vector<ToolStatEntry>& stats() const { return stats_; }
  std::int64_t totalCallCount() const { return totalCallCount_; }
  bool isLoadingStats() const { return isLoadingStats_; }
  std::int64_t logGeneration() const { return logGeneration_; }
  std::int64_t statsGeneration() const { return statsGeneration_; }
  const std::optional<platform::foundation::Date>& logCursorCreatedAt() const { return logCursorCreatedAt_; }
  const std::optional<std::string>& logCursorID() const { return logCursorID_; }

  // The selections; the list views write them when the user picks a row.
  const std::optional<std::string>& selectedToolName() const { return selectedToolName_; }
  void setSelectedToolName(std::optional<std::string> name);
  const std::optional<std::string>& selectedRecordID() const { return selectedRecordID_; }
  void setSelectedRecordID(std::optional<std::string> id);
  const std::optional<std::string>& selectedStatToolName() const { return selectedStatToolName_; }
  void setSelectedStatToolName(std::optional<std::string> name);

  // Whether the capability has a tool-call history store (the log and the statistics need one).
  bool isRecordStoreAvailable() const { return capability_->isRecordStoreAvailable(); }
  std::int64_t totalToolCount() const;
  std::vector<ToolEntry> toolEntries() const;
  std::optional<ToolEntry> selectedTool() const;
  std::optional<Record> selectedRecord() const;
  std::optional<ToolStatEntry> selectedStat() const;

  // Shows the mode and starts its load in a task of its own, without waiting for it.
  void selectMode(Mode mode);
  // Starts the load of the current mode the same way.
  void refresh();

  // Reloads the tool groups and repairs the tool selection.
  platform::async::Task<void> reloadTools();
  // Loads the first log page and repairs the record selection; ignored while one runs.
  platform::async::Task<void> reloadLog();
  // Appends the next log page; ignored without more pages or while a log load runs.
  platform::async::Task<void> loadMoreLog();
  // Counts the records, scans them into statistics and repairs the statistics selection; ignored
  // while one runs.
  platform::async::Task<void> reloadStats();

 private:
  void applyLogPage(const std::vector<Record>& page);

  const std::shared_ptr<ToolManagerCapability> capability_;
  Mode selectedMode_ = Mode::tools;
  ToolGroups groups_;
  std::optional<std::string> selectedToolName_;
  std::vector<Record> records_;
  std::optional<std::string> selectedRecordID_;
  bool isLoadingLog_ = false;
  bool isLoadingMoreLog_ = false;
  bool hasMoreLog_ = true;
  std::optional<platform::foundation::Date> logCursorCreatedAt_;
  std::optional<std::string> logCursorID_;
  std::int64_t logGeneration_ = 0;
  std::vector<ToolStatEntry> stats_;
  std::optional<std::string> selectedStatToolName_;
  std::int64_t totalCallCount_ = 0;
  bool isLoadingStats_ = false;
  std::int64_t statsGeneration_ = 0;
};

// "tools", "executionLog", "toolStats".
std::string_view toString(ToolManagerViewModel::Mode mode);

}  // namespace kivo::plugin_tool_manager
