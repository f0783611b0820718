#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "KitMCP/MCPServerConfig.hpp"
#include "Platform/Observation/WeakObserverList.hpp"
#include "ProviderMCP/MCPServerContributionProviding.hpp"

namespace kivo::plugin_mcp {

// Collects the servers other plugins offer and hands each new one to the registry (through
// `onContribute`, which the registry sets). Only grows; memory only. Main actor.
class MCPServerContributor final : public provider_mcp::MCPServerContributionProviding {
 public:
  using Callback = std::function<void(const kit_mcp::MCPServerConfig&)>;

  // An entry with the command and arguments of one already offered changes nothing; a new one is
  // recorded and passed to `onContribute` before this returns.
  void contribute(const kit_mcp::MCPServerConfig& config) override;

  const std::vector<kit_mcp::MCPServerConfig>& contributions() const noexcept { return contributions_; }
  void setOnContribute(Callback callback) { onContribute_ = std::move(callback); }

  // Told before `contributions` changes.
  [[nodiscard]] std::shared_ptr<platform::observation::ObservationHandle> observe(std::function<void()> callback) {
    return observers_.add(std::move(callback));
  }

 private:
  std::vector<kit_mcp::MCPServerConfig> contributions_;
  Callback onContribute_;
  platform::observation::WeakObserverList<> observers_;
};

}  // namespace kivo::plugin_mcp
