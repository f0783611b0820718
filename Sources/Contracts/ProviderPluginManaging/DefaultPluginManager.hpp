/*
 * Declares the plugin manager, which joins a weakly held kernel, a shared control service and a
 * list of observers. It has to be owned by a shared_ptr, as make arranges: enable, disable and
 * reloadPlugin call shared_from_this, which throws std::bad_weak_ptr otherwise.
 */
#pragma once

#include <memory>
#include <vector>

#include "ProviderPluginManaging/PluginManaging.hpp"

namespace kivo::kernel_core {
class KernelCoreContainer;
}

namespace kivo::provider_plugin_managing {

class DefaultPluginManager final : public PluginManaging, public std::enable_shared_from_this<DefaultPluginManager> {
 public:
  // Without a control service a DefaultPluginControlling on the same kernel is made.
  static std::shared_ptr<DefaultPluginManager> make(
      std::weak_ptr<kernel_core::KernelCoreContainer> kernel,
      std::shared_ptr<provider_plugin_control::PluginControlling> controlling = nullptr);

  // Public because std::make_shared, used by make, has to reach it.
  DefaultPluginManager(std::weak_ptr<kernel_core::KernelCoreContainer> kernel,
                       std::shared_ptr<provider_plugin_control::PluginControlling> controlling);

  // Later calls use the new kernel; a reload already running stays with the one it locked.
  void attach(std::weak_ptr<kernel_core::KernelCoreContainer> kernel);

  // Comes from the control service, so it covers enable and disable; unloadPlugin and reloadPlugin
  // report by throwing.
  std::optional<std::string> lastErrorDescription() const override;
  platform::async::Task<bool> enable(std::string pluginID) override;
  platform::async::Task<bool> disable(std::string pluginID) override;
  bool isPluginEnabled(const std::string& pluginID) const override;

  std::vector<PluginPtr> plugins() const override;
  std::vector<PluginPtr> configurablePlugins() const override;
  std::int64_t pluginCount() const override;
  std::int64_t enabledPluginCount() const override;
  PluginPtr plugin(const std::string& id) const override;
  bool hasPlugin(const std::string& id) const override;
  void unloadPlugin(const std::string& id) override;
  platform::async::Task<void> reloadPlugin(std::string id) override;
  std::vector<PluginPtr> filterEnabledPlugins(const std::vector<PluginPtr>& plugins) const override;
  std::shared_ptr<PluginManagingObserverHandle> addObserver(
      std::function<void(const PluginManagingEvent&)> callback) override;

 private:
  class Handle;
  void notify(const PluginManagingEvent& event);
  void removeHandle(const Handle* handle);

  std::weak_ptr<kernel_core::KernelCoreContainer> kernel_;
  // Never null, because the constructor fills in a default; the methods rely on this and call
  // through it unchecked.
  std::shared_ptr<provider_plugin_control::PluginControlling> controlling_;
  // May contain expired entries between two notifications.
  std::vector<std::weak_ptr<Handle>> observers_;
};

}  // namespace kivo::provider_plugin_managing
