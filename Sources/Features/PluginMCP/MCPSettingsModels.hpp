#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KitMCP/MCPServerConfig.hpp"
#include "PluginMCP/MCPConnectionManager.hpp"
#include "PluginMCP/MCPServerRegistry.hpp"

namespace kivo::plugin_mcp {

// Texts of the MCP plugin's own string table.
struct MCPLocalization {
  MCPLocalization() = delete;
  static std::string string(std::string_view key);
  // "Failed to save MCP configuration: %@" with the error's description.
  static std::string saveFailureMessage(const std::exception_ptr& error);
};

// What the MCP settings page shows and does, before the view library draws it: the searched list,
// the selection, the command line of a server, and switching and removing servers. Main actor.
class MCPSettingsPageModel {
 public:
  MCPSettingsPageModel(std::shared_ptr<MCPServerRegistry> registry, std::shared_ptr<MCPConnectionManager> manager);

  std::string searchText;
  std::optional<std::string> selectedServerID;
  std::optional<std::string> persistenceErrorMessage;
  int revision = 0;

  // Every server while the search is empty, else those whose name or command holds the search text
  // (letter case ignored).
  std::vector<kit_mcp::MCPServerConfig> filteredServers() const;
  static std::string commandLineText(const kit_mcp::MCPServerConfig& server);
  // Selects the first server while nothing is selected.
  void selectFirstServerIfNeeded();
  // Stores the switch as both `enabled` and `autoStart`, then connects or disconnects in a task.
  void setServerEnabled(bool enabled, const kit_mcp::MCPServerConfig& server);
  // Removes the server and disconnects it in a task.
  void deleteServer(const kit_mcp::MCPServerConfig& server);

 private:
  std::shared_ptr<MCPServerRegistry> registry_;
  std::shared_ptr<MCPConnectionManager> manager_;
};

// The add and edit sheet of one server: its fields as text, the checks before saving, the write
// and the reconnect after it. Main actor.
class MCPServerEditModel : public std::enable_shared_from_this<MCPServerEditModel> {
 public:
  MCPServerEditModel(std::shared_ptr<MCPServerRegistry> registry, std::shared_ptr<MCPConnectionManager> manager,
                     std::optional<kit_mcp::MCPServerConfig> server,
                     std::function<void(const kit_mcp::MCPServerConfig&)> onSaved);

  std::string name;
  std::string command;
  std::string argumentsText;
  kit_mcp::MCPTransport transport = kit_mcp::MCPTransport::stdio;
  std::string url;
  std::string environmentText;
  std::optional<std::string> errorMessage;
  bool isSaving = false;
  bool isClosed = false;

  // Fills the fields from the edited server.
  void loadServer();
  // Checks and writes the entry; on success reconnects it (when enabled) in a task that then calls
  // `onSaved` and closes the sheet. The returned handle ends with that task (or at once).
  platform::async::TaskHandle<void> save();

 private:
  static platform::async::Task<void> finish(std::shared_ptr<MCPServerEditModel> self, kit_mcp::MCPServerConfig stored);

  std::shared_ptr<MCPServerRegistry> registry_;
  std::shared_ptr<MCPConnectionManager> manager_;
  std::optional<kit_mcp::MCPServerConfig> server_;
  std::function<void(const kit_mcp::MCPServerConfig&)> onSaved_;
};

}  // namespace kivo::plugin_mcp
