#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KitAgentTool/SuperAgentTool.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/Date.hpp"
#include "ProviderToolManager/ToolCallRecord.hpp"

namespace kivo::provider_tool_manager {
class ToolManagerProviding;
class ToolCallRecordStore;
}  // namespace kivo::provider_tool_manager

namespace kivo::plugin_tool_manager {

// What the tool manager's settings page reads: the tools by plugin, pages of the tool-call history
// (newest first) and the number of recorded calls. Nothing fails: an empty list or 0 instead.
class ToolManagerCapability {
 public:
  virtual ~ToolManagerCapability() = default;

  // Read on the main actor.
  virtual std::vector<std::pair<std::string, std::vector<kit_agent_tool::SuperAgentToolPtr>>> toolGroups() const = 0;
  // Whether a tool-call history store is there; without one the pages are empty and the count 0.
  virtual bool isRecordStoreAvailable() const = 0;
  // At most `limit` records (none below 1); with both cursor values only those strictly before the
  // cursor: an earlier creation, or the same creation and a smaller id.
  virtual platform::async::Task<std::vector<provider_tool_manager::ToolCallRecord>> fetchRecords(
      std::int64_t limit, std::optional<platform::foundation::Date> beforeCreatedAt,
      std::optional<std::string> beforeID) = 0;
  virtual platform::async::Task<std::int64_t> fetchRecordCount() = 0;
};

// The capability over a tool manager and the history store it had when the page was built; a store
// attached later is not seen by this adapter.
class ToolManagerCapabilityAdapter final : public ToolManagerCapability {
 public:
  ToolManagerCapabilityAdapter(std::shared_ptr<provider_tool_manager::ToolManagerProviding> manager,
                               std::shared_ptr<provider_tool_manager::ToolCallRecordStore> store)
      : manager_(std::move(manager)), store_(std::move(store)) {}

  std::vector<std::pair<std::string, std::vector<kit_agent_tool::SuperAgentToolPtr>>> toolGroups() const override;
  bool isRecordStoreAvailable() const override { return store_ != nullptr; }
  platform::async::Task<std::vector<provider_tool_manager::ToolCallRecord>> fetchRecords(
      std::int64_t limit, std::optional<platform::foundation::Date> beforeCreatedAt,
      std::optional<std::string> beforeID) override;
  platform::async::Task<std::int64_t> fetchRecordCount() override;

 private:
  const std::shared_ptr<provider_tool_manager::ToolManagerProviding> manager_;
  const std::shared_ptr<provider_tool_manager::ToolCallRecordStore> store_;
};

}  // namespace kivo::plugin_tool_manager
