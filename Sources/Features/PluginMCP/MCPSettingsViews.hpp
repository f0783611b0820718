#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "KitMCP/MCPServerConfig.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::plugin_mcp {

class MCPServerRegistry;
class MCPConnectionManager;
class MCPSettingsPageState;
class MCPServerEditSheetState;

// The MCP settings page: the searchable server list beside the selected server's state, error and
// tools, with adding and editing in the edit sheet. Follows the registry and the manager.
struct MCPSettingsView {
  MCPSettingsView(std::shared_ptr<MCPServerRegistry> registry, std::shared_ptr<MCPConnectionManager> manager);
  std::shared_ptr<MCPSettingsPageState> state;
  bool operator==(const MCPSettingsView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The sheet that adds or edits one server. Environment values are masked until revealed.
struct MCPServerEditSheet {
  std::shared_ptr<MCPServerEditSheetState> state;
  std::function<void()> dismiss;
  bool operator==(const MCPServerEditSheet& other) const { return state == other.state; }
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::plugin_mcp
