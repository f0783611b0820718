/*
 * Gives the factory tests a plugin with a chosen identity and enable policy and no behaviour of
 * its own. Both values are fixed at construction and read back through the overrides.
 */
#pragma once

#include <string>
#include <utility>

#include "KernelCore/SuperPlugin.hpp"

namespace kivo::kivo_factory::test {

// A plugin that is nothing but its id and enable policy.
class NamedPlugin : public kernel_core::SuperPlugin {
 public:
  explicit NamedPlugin(std::string id,
                       kernel_core::PluginEnablePolicy policy = kernel_core::PluginEnablePolicy::enabledByDefault)
      : id_(std::move(id)), policy_(policy) {}

  std::string id() const override { return id_; }
  kernel_core::PluginMetadata metadata() const override {
    // Built afresh on each call from id_, so it starts from the same string id() returns.
    return kernel_core::PluginMetadata(id_, std::nullopt, "", "1.0.0", kernel_core::PluginCategory::general,
                                       kernel_core::PluginStage::stable, policy_, {});
  }

 private:
  std::string id_;
  kernel_core::PluginEnablePolicy policy_;
};

}  // namespace kivo::kivo_factory::test
