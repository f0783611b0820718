#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Observation/ObservationHandle.hpp"
#include "ProviderPluginControl/PluginControlling.hpp"

namespace kivo::kernel_core {
class SuperPlugin;
}

namespace kivo::provider_plugin_managing {

using PluginPtr = std::shared_ptr<kernel_core::SuperPlugin>;

// What the plugin manager tells its observers.
struct PluginEnabledStateChanged {
  std::string pluginID;
  bool enabled;
  bool operator==(const PluginEnabledStateChanged&) const = default;
};
struct PluginListChanged {
  bool operator==(const PluginListChanged&) const = default;
};
using PluginManagingEvent = std::variant<PluginEnabledStateChanged, PluginListChanged>;

class PluginManagingError : public std::runtime_error {
 public:
  enum class Kind { pluginNotFound, lifecycle, kernelNotAttached };
  static PluginManagingError pluginNotFound(const std::string& id);
  static PluginManagingError lifecycle(const std::string& text);
  static PluginManagingError kernelNotAttached();

  Kind kind() const noexcept { return kind_; }
  bool operator==(const PluginManagingError& other) const {
    return kind_ == other.kind_ && std::string(what()) == other.what();
  }

 private:
  PluginManagingError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
  Kind kind_;
};

using PluginManagingObserverHandle = platform::observation::ObservationHandle;

// Lists, counts, unloads, reloads and switches plugins, and tells observers about it. The manager
// holds observers weakly: an observation lives while its handle does. Main actor only.
class PluginManaging : public provider_plugin_control::PluginControlling {
 public:
  virtual std::vector<PluginPtr> plugins() const = 0;
  // The plugins the user may switch (policy enabledByDefault or disabledByDefault).
  virtual std::vector<PluginPtr> configurablePlugins() const = 0;
  virtual std::int64_t pluginCount() const = 0;
  virtual std::int64_t enabledPluginCount() const = 0;
  virtual PluginPtr plugin(const std::string& id) const = 0;
  virtual bool hasPlugin(const std::string& id) const = 0;
  virtual void unloadPlugin(const std::string& id) = 0;
  // Unloads the plugin and starts the same object again.
  virtual platform::async::Task<void> reloadPlugin(std::string id) = 0;
  virtual std::vector<PluginPtr> filterEnabledPlugins(const std::vector<PluginPtr>& plugins) const = 0;
  [[nodiscard]] virtual std::shared_ptr<PluginManagingObserverHandle> addObserver(
      std::function<void(const PluginManagingEvent&)> callback) = 0;
};

}  // namespace kivo::provider_plugin_managing
