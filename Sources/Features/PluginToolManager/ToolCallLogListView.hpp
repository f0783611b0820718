#pragma once
// The execution log's list column: the loaded tool-call records newest first, each a selectable
// row of status symbol, title, time and a two-line preview of the result; a spinner while the
// first page loads, an empty state when there is nothing, and a trailing spinner while more pages
// may exist. The row of the last loaded record asks the model for the next page each time it is
// built, so only the rows in view are laid out however long the log grows.

#include <memory>
#include <string>

#include "KivoUICore/AnyView.hpp"
#include "ProviderToolManager/ToolCallRecord.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::plugin_tool_manager {

class ToolManagerViewModel;

// A record's title: its display name, else its tool name.
std::string toolCallTitle(const provider_tool_manager::ToolCallRecord& record);
// A record's preview line: its result text, else its tool name.
std::string toolCallPreview(const provider_tool_manager::ToolCallRecord& record);

struct ToolCallLogListView {
  std::shared_ptr<ToolManagerViewModel> viewModel;
  bool operator==(const ToolCallLogListView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::plugin_tool_manager
