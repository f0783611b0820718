#pragma once

#include "KitMCP/MCPServerConfig.hpp"

namespace kivo::provider_mcp {

// Through this service other plugins offer MCP servers to the MCP integration without touching its
// files. An offered server joins the user's list switched off, never replaces or duplicates a
// server the user already has (same command and arguments), and never comes back once the user
// removed such a server. Main actor.
class MCPServerContributionProviding {
 public:
  virtual ~MCPServerContributionProviding() = default;
  // Offers one complete server entry.
  virtual void contribute(const kit_mcp::MCPServerConfig& config) = 0;
};

}  // namespace kivo::provider_mcp
