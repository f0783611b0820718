/*
 * Takes in offered servers, skips one that matches an earlier offer, and otherwise notifies
 * observers, stores the entry and calls the callback, in that order.
 */
#include "PluginMCP/MCPServerContributor.hpp"

#include <algorithm>

namespace kivo::plugin_mcp {

void MCPServerContributor::contribute(const kit_mcp::MCPServerConfig& config) {
  const bool known = std::any_of(contributions_.begin(), contributions_.end(),
                                 [&](const auto& offered) { return offered.offersSameServer(config); });
  if (known) return;
  observers_.notify();
  contributions_.push_back(config);
  if (onContribute_) onContribute_(config);
}

}  // namespace kivo::plugin_mcp
