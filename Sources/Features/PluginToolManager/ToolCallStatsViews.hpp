#pragma once
// The statistics mode's columns: one selectable row per tool with its error and call counts, and
// the selected tool's figures (calls, errors, error rate, average duration).

#include <memory>
#include <string>

#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::plugin_tool_manager {

class ToolManagerViewModel;
struct ToolStatEntry;

// The share of failed calls in percent with one decimal ("33.3%"); 0 without calls.
std::string errorRateText(const ToolStatEntry& entry);

struct ToolCallStatsListView {
  std::shared_ptr<ToolManagerViewModel> viewModel;
  bool operator==(const ToolCallStatsListView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

struct ToolCallStatDetailView {
  std::shared_ptr<ToolManagerViewModel> viewModel;
  bool operator==(const ToolCallStatDetailView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::plugin_tool_manager
