#pragma once
// The tools mode's columns: every registered tool grouped under its plugin's short name, and the
// selected tool's name, description, plugin, execution capability and input schema.

#include <memory>
#include <string>
#include <string_view>

#include "KitAgentTool/ToolExecutionContext.hpp"
#include "KivoUICore/AnyView.hpp"
#include "Platform/Json/JsonFwd.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::plugin_tool_manager {

class ToolManagerViewModel;

// The plugin id without the first of "com.vorlane.kivo.plugin.", "com.vorlane.kivo.", "com.vorlane."
// that it starts with; unchanged when it starts with none.
std::string shortPluginName(std::string_view pluginID);
// The key of the capability's label: "Serial", "Parallel (read-only)" or "Interactive".
const char* executionCapabilityLabel(kit_agent_tool::ToolExecutionCapability capability);
// The schema as pretty JSON with every object's keys sorted; its plain description when it cannot
// be written as JSON.
std::string inputSchemaText(const platform::json::Json& schema);

struct ToolManagerToolListView {
  std::shared_ptr<ToolManagerViewModel> viewModel;
  bool operator==(const ToolManagerToolListView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

struct ToolManagerToolDetailView {
  std::shared_ptr<ToolManagerViewModel> viewModel;
  bool operator==(const ToolManagerToolDetailView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::plugin_tool_manager
