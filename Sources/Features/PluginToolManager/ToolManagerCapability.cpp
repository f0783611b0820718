/*
 * Forwards the settings page's reads to the tool manager and to an optional history store, and
 * answers with an empty list or 0 when there is no store.
 */
#include "PluginToolManager/ToolManagerCapability.hpp"

#include "ProviderToolManager/ToolCallRecordStore.hpp"
#include "ProviderToolManager/ToolManagerProviding.hpp"

namespace kivo::plugin_tool_manager {

using platform::async::Task;
using provider_tool_manager::ToolCallRecord;

std::vector<std::pair<std::string, std::vector<kit_agent_tool::SuperAgentToolPtr>>>
ToolManagerCapabilityAdapter::toolGroups() const {
  return manager_->toolsByPlugin();
}

Task<std::vector<ToolCallRecord>> ToolManagerCapabilityAdapter::fetchRecords(
    std::int64_t limit, std::optional<platform::foundation::Date> beforeCreatedAt,
    std::optional<std::string> beforeID) {
  // The copy lives in the coroutine frame, so once the body has started the store outlasts the
  // await even if the adapter is destroyed meanwhile.
  const auto store = store_;
  if (!store) co_return std::vector<ToolCallRecord>{};
  auto page = store->page(limit, beforeCreatedAt, std::move(beforeID));
  co_return co_await std::move(page);
}

Task<std::int64_t> ToolManagerCapabilityAdapter::fetchRecordCount() {
  const auto store = store_;
  if (!store) co_return 0;
  co_return co_await store->count();
}

}  // namespace kivo::plugin_tool_manager
