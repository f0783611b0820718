#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KitAgentTool/CommandRiskLevel.hpp"
#include "KitMCP/MCPServerConfig.hpp"
#include "Platform/Observation/WeakObserverList.hpp"

namespace kivo::plugin_mcp {

class MCPServerContributor;

// The failure of a registry write. description: the underlying error's for writeFailed, the fixed
// sentence for loadFailed.
class MCPServerRegistryError : public std::exception {
 public:
  enum class Kind { writeFailed, loadFailed };
  static constexpr const char* loadFailedText =
      "The MCP configuration file could not be read, so saving is disabled to protect it.";

  static MCPServerRegistryError writeFailed(std::exception_ptr underlying, std::string description);
  static MCPServerRegistryError loadFailed();

  Kind kind() const noexcept { return kind_; }
  const std::exception_ptr& underlying() const noexcept { return underlying_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  MCPServerRegistryError(Kind kind, std::exception_ptr underlying, std::string description)
      : kind_(kind), underlying_(std::move(underlying)), description_(std::move(description)) {}
  Kind kind_;
  std::exception_ptr underlying_;
  std::string description_;
};

// The configured MCP servers, kept in "mcp-servers.json" (a compact JSON array of entries, 0600)
// in the directory given, with the entries the user removed in "mcp-deleted-templates.json", so
// that a contributed server the user removed never comes back. A servers file that exists but
// cannot be read is left untouched and every later write of this process is refused. Every change
// rewrites the whole file atomically. Diagnostics go to standard error as plain lines, and never
// quote an entry or the file. Main actor.
class MCPServerRegistry : public std::enable_shared_from_this<MCPServerRegistry> {
 public:
  static constexpr const char* serversFileName = "mcp-servers.json";
  static constexpr const char* deletedTemplatesFileName = "mcp-deleted-templates.json";

  // Loads both files, then merges what the contributor offers and takes its later offers.
  static std::shared_ptr<MCPServerRegistry> make(std::filesystem::path directory,
                                                 std::shared_ptr<MCPServerContributor> contributor = nullptr);
  explicit MCPServerRegistry(std::filesystem::path directory);

  const std::vector<kit_mcp::MCPServerConfig>& servers() const noexcept { return servers_; }
  bool globalEnabled() const noexcept { return globalEnabled_; }
  void setGlobalEnabled(bool enabled);
  kit_agent_tool::CommandRiskLevel unknownToolDefaultLevel() const noexcept { return unknownToolDefaultLevel_; }
  void setUnknownToolDefaultLevel(kit_agent_tool::CommandRiskLevel level);
  const std::vector<kit_mcp::MCPServerConfig>& deletedTemplates() const noexcept { return deletedTemplates_; }
  bool loadFailed() const noexcept { return loadFailed_; }
  const std::filesystem::path& fileURL() const noexcept { return fileURL_; }
  const std::filesystem::path& deletedTemplatesFileURL() const noexcept { return deletedTemplatesFileURL_; }

  std::optional<kit_mcp::MCPServerConfig> server(const std::string& id) const;
  // Appends (an empty id becomes a fresh upper-case UUID) and returns the entry as stored.
  kit_mcp::MCPServerConfig add(kit_mcp::MCPServerConfig config);
  // Replaces the entry of that id in place (appends when none).
  void update(const kit_mcp::MCPServerConfig& config);
  // Removes every entry of that id and remembers the first.
  void remove(const std::string& id);

  // Told before `servers`, `globalEnabled` or `unknownToolDefaultLevel` changes.
  [[nodiscard]] std::shared_ptr<platform::observation::ObservationHandle> observe(std::function<void()> callback) {
    return observers_.add(std::move(callback));
  }

  // Where the diagnostic lines go; standard error unless a test listens.
  using DiagnosticSink = std::function<void(const std::string& line)>;
  static void setDiagnosticSinkForTesting(DiagnosticSink sink);

 private:
  void load();
  void persist(const std::vector<kit_mcp::MCPServerConfig>& servers);
  void persistCurrentServers();
  void setServers(std::vector<kit_mcp::MCPServerConfig> servers);
  void rememberDeletedTemplate(const kit_mcp::MCPServerConfig& config);
  void persistDeletedTemplates();
  void mergeContributed(const std::vector<kit_mcp::MCPServerConfig>& contributed);
  void attach(const std::shared_ptr<MCPServerContributor>& contributor);

  std::vector<kit_mcp::MCPServerConfig> servers_;
  bool globalEnabled_ = true;
  kit_agent_tool::CommandRiskLevel unknownToolDefaultLevel_ = kit_agent_tool::CommandRiskLevel::high;
  std::filesystem::path fileURL_;
  std::filesystem::path deletedTemplatesFileURL_;
  std::vector<kit_mcp::MCPServerConfig> deletedTemplates_;
  bool loadFailed_ = false;
  platform::observation::WeakObserverList<> observers_;
};

}  // namespace kivo::plugin_mcp
