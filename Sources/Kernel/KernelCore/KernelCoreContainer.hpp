#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "KernelCore/KernelCoreError.hpp"
#include "KernelCore/KernelLifecycleState.hpp"
#include "KernelCore/KernelLifecycleTimeout.hpp"
#include "KernelCore/PluginContributionToken.hpp"
#include "KernelCore/PluginStatePersisting.hpp"
#include "KernelCore/ServiceType.hpp"
#include "KernelCore/SuperPlugin.hpp"
#include "Platform/Async/Task.hpp"

namespace kivo::kernel_core {

// The kernel of the process: the plugin table with enabled states, the service registry keyed by
// protocol type, the owner context, the contribution registry and the lifecycle state.
//
// Everything runs on the main actor, without locks. While the kernel runs a plugin's callback,
// activePluginID() names that plugin; services registered and contributions made meanwhile belong
// to it and go away with it.
//
// Hosts create it with std::make_shared, so that plugins and services can keep it weakly
// (weak_from_this()) from the reference their callbacks receive.
class KernelCoreContainer : public std::enable_shared_from_this<KernelCoreContainer> {
 public:
  using PluginPtr = std::shared_ptr<SuperPlugin>;
  using PluginList = std::vector<PluginPtr>;

  KernelCoreContainer() = default;
  KernelCoreContainer(const KernelCoreContainer&) = delete;
  KernelCoreContainer& operator=(const KernelCoreContainer&) = delete;

  // --- State -------------------------------------------------------------------------------------

  KernelLifecycleState lifecycleState() const noexcept { return lifecycleState_; }

  // The owner context: the plugin whose kernel-driven callback is running, else none.
  const std::optional<std::string>& activePluginID() const noexcept { return activePluginID_; }
  void setActivePluginID(std::optional<std::string> id) { activePluginID_ = std::move(id); }
  // boot or ready while such a callback runs; none otherwise.
  std::optional<KernelPluginLifecyclePhase> activePluginLifecyclePhase() const noexcept {
    return activePluginLifecyclePhase_;
  }

  // Where enabled overrides persist; without one nothing is read or written. Assigned by the host
  // before any plugin is added.
  const std::shared_ptr<PluginStatePersisting>& stateStore() const noexcept { return stateStore_; }
  void setStateStore(std::shared_ptr<PluginStatePersisting> store) { stateStore_ = std::move(store); }

  // Plugin id to the id it had in older versions, under which its enabled override may be stored.
  const std::unordered_map<std::string, std::string>& legacyPluginIDAliases() const noexcept {
    return legacyPluginIDAliases_;
  }
  void setLegacyPluginIDAliases(std::unordered_map<std::string, std::string> aliases) {
    legacyPluginIDAliases_ = std::move(aliases);
  }

  const std::unordered_map<std::string, PluginPtr>& plugins() const noexcept { return plugins_; }
  // Ids of the plugins whose boot succeeded, in the order it succeeded.
  const std::vector<std::string>& pluginStartOrder() const noexcept { return pluginStartOrder_; }
  const std::unordered_map<std::string, bool>& pluginEnabledStates() const noexcept { return pluginEnabledStates_; }

  // --- Plugin table ------------------------------------------------------------------------------

  // Adds the plugin, decides its enabled state from its policy (and a stored override where the
  // policy allows one) and calls onRegister. When onRegister throws, the plugin is detached again
  // and the error is rethrown. Throws pluginAlreadyRegistered for a taken id. Works in any state.
  void registerPlugin(PluginPtr plugin);
  PluginPtr plugin(const std::string& id) const;
  bool hasPlugin(const std::string& id) const;
  std::size_t pluginCount() const noexcept { return plugins_.size(); }
  // Started plugins in start order, then the others by ascending id.
  PluginList allPlugins() const;
  bool isPluginEnabled(const std::string& id) const;
  // The override stored under the id, else the one under its legacy alias, else none.
  std::optional<bool> persistedEnabledState(const std::string& id) const;
  // Stores the flag under the id and, when it has a different legacy alias, under that too.
  void persistEnabledState(bool enabled, const std::string& id);
  // Removes one plugin while running: onShutdown when it started, onUnregister, then detach. Refused
  // when another registered plugin depends on it. The first callback error is thrown afterwards.
  void unloadPlugin(const std::string& id);
  // Removes a plugin at once: onUnregister (its error dropped) and detach, with no state or
  // dependent check and no onShutdown.
  void unregisterPlugin(const std::string& id);

  // --- Service registry --------------------------------------------------------------------------
  //
  // One service per type. A service registered while a plugin callback runs belongs to that plugin
  // and is removed with it; host services and services registered outside callbacks have no owner.
  // Replacing a service is unregisterProvider followed by registerProvider.

  template <class P>
  void registerProvider(std::shared_ptr<P> service) {
    registerProvider(typeid(P), std::shared_ptr<void>(std::move(service)));
  }
  template <class P>
  void registerHostProvider(std::shared_ptr<P> service) {
    registerHostProvider(typeid(P), std::shared_ptr<void>(std::move(service)));
  }
  // The service, or null. A miss during a boot callback is logged.
  template <class P>
  std::shared_ptr<P> resolveProvider() const {
    return std::static_pointer_cast<P>(resolveProvider(typeid(P)));
  }
  // The service; throws providerNotFound on a miss.
  template <class P>
  std::shared_ptr<P> requireProvider() const {
    return std::static_pointer_cast<P>(requireProvider(typeid(P)));
  }
  template <class P>
  bool hasProvider() const {
    return hasProvider(typeid(P));
  }
  template <class P>
  void unregisterProvider() {
    unregisterProvider(typeid(P));
  }
  template <class P>
  std::optional<std::string> providerOwner() const {
    return providerOwner(typeid(P));
  }
  template <class P>
  bool isProvider(const std::string& ownedBy) const {
    return isProvider(typeid(P), ownedBy);
  }

  // The same operations by type object, for code that holds service types as values; the stored
  // value must be a std::shared_ptr of exactly that type.
  void registerProvider(const std::type_info& type, std::shared_ptr<void> service);
  void registerHostProvider(const std::type_info& type, std::shared_ptr<void> service);
  std::shared_ptr<void> resolveProvider(const std::type_info& type) const;
  std::shared_ptr<void> requireProvider(const std::type_info& type) const;
  bool hasProvider(const std::type_info& type) const;
  void unregisterProvider(const std::type_info& type);
  std::optional<std::string> providerOwner(const std::type_info& type) const;
  bool isProvider(const std::type_info& type, const std::string& ownedBy) const;
  std::size_t providerCount() const noexcept { return providers_.size(); }
  // Removes every service the plugin owns (the kernel's own step when a plugin goes).
  void removeProviders(const std::string& ownedBy);

  // --- Contribution registry ---------------------------------------------------------------------

  // Files a cleanup under its owner: the given id, else the active plugin. The owner must be a
  // registered plugin or the active one; otherwise throws contributionOwnerUnavailable.
  std::shared_ptr<PluginContributionToken> addContribution(std::optional<std::string> ownerPluginID,
                                                           PluginContributionToken::Cleanup cleanup);
  // Runs every live cleanup of the owner, newest first; the owner's list leaves the registry first.
  void cancelContributions(const std::string& ownerPluginID);
  std::size_t activeContributionCount(const std::string& ownerPluginID) const;
  const std::unordered_map<std::string, std::vector<std::shared_ptr<PluginContributionToken>>>& contributionTokens()
      const noexcept {
    return contributionTokens_;
  }

  // --- Synchronous lifecycle ---------------------------------------------------------------------

  // Orders plugins wave by wave: a plugin starts after all its dependencies; within a wave by
  // order, then list position. Throws pluginAlreadyRegistered, pluginDependencyMissing or
  // pluginDependencyCycle.
  PluginList resolveStartOrder(const PluginList& plugins) const;
  // Registers, boots and readies the plugins (none may be an AsyncSuperPlugin); a failure undoes
  // this start and is rethrown (boot and ready errors wrapped as pluginLifecycleFailed).
  void start(PluginList plugins);
  // Shuts down started plugins (last first) and unregisters every plugin; the first callback error
  // is thrown once the kernel is stopped.
  void stop();
  // pluginLifecycleFailed(pluginID, phase, error), unless error already is one or is a cancellation.
  static std::exception_ptr wrapLifecycleError(const std::string& pluginID, KernelPluginLifecyclePhase phase,
                                               std::exception_ptr error);

  // --- Asynchronous lifecycle --------------------------------------------------------------------
  //
  // These run on the main actor; while they await a plugin callback other main-actor work runs.

  // Like start(), for any plugins: AsyncSuperPlugins get their asynchronous callbacks. Each boot and
  // ready callback is bounded by its time-out (none: unbounded); an overrunning callback is asked to
  // cancel and still awaited. Any failure runs the rollback-shutdown and leaves the kernel failed
  // (or running when it was running).
  platform::async::Task<void> startPluginsAsync(PluginList plugins, std::optional<KernelLifecycleTimeout> timeouts);
  // Shuts started plugins down (last first, each under the shutdown time-out) and unregisters every
  // plugin; the first error is thrown once the kernel is stopped.
  platform::async::Task<void> stopPluginsAsync(std::optional<KernelLifecycleTimeout> timeouts);

  // --- Run time (kernel running) -----------------------------------------------------------------

  // Enables a disabled plugin: onStart when it booted before, otherwise boot and ready. Stores true.
  platform::async::Task<void> enablePlugin(std::string id);
  // Disables an enabled plugin: onStop, then its contributions are cancelled. Stores false. Its
  // services stay and it stays in the start order.
  platform::async::Task<void> disablePlugin(std::string id);
  // Removes one plugin: its shutdown callback when it started, onUnregister, then detach.
  platform::async::Task<void> unloadPluginAsync(std::string id);

 private:
  enum class LifecycleMode { synchronous, asynchronous };
  enum class PluginCallback { boot, ready, shutdown };

  void forgetProvider(std::type_index identity);
  // Runs a synchronous callback with the owner context set to `id`, clearing it afterwards.
  void runOwned(const std::string& id, const std::function<void()>& callback);
  // Cancels contributions, removes owned services and every table entry of the id.
  void detach(const std::string& id);
  // Throws invalidLifecycleOperation(operation + " '<id>' required by '<other>'") when another
  // (enabled, if asked) plugin depends on the id.
  void checkNoDependents(const std::string& id, const std::string& operation, bool enabledOnly) const;
  void eraseFromStartOrder(const std::string& id);
  bool isInStartOrder(const std::string& id) const;
  std::vector<std::string> allPluginIDs() const;

  // The asynchronous callback of an AsyncSuperPlugin, the synchronous one of any other plugin.
  platform::async::Task<void> callPhase(PluginPtr plugin, PluginCallback callback);
  platform::async::Task<void> startPlugins(PluginList plugins, std::optional<KernelLifecycleTimeout> timeouts,
                                           LifecycleMode mode);
  platform::async::Task<std::exception_ptr> runStartCallback(PluginPtr plugin, std::string id,
                                                             KernelPluginLifecyclePhase phase,
                                                             std::optional<std::chrono::nanoseconds> limit);
  platform::async::Task<void> rollbackStart(std::vector<std::string> registered, std::vector<std::string> orderIDs,
                                            std::optional<KernelLifecycleTimeout> timeouts);
  platform::async::Task<void> stopPlugins(std::optional<KernelLifecycleTimeout> timeouts, LifecycleMode mode);
  platform::async::Task<void> removePlugin(std::string id, LifecycleMode mode);

  std::unordered_map<std::type_index, std::shared_ptr<void>> providers_;
  std::unordered_map<std::type_index, std::string> providerOwners_;
  std::unordered_map<std::string, PluginPtr> plugins_;
  std::vector<std::string> pluginStartOrder_;
  std::optional<std::string> activePluginID_;
  std::optional<KernelPluginLifecyclePhase> activePluginLifecyclePhase_;
  std::unordered_map<std::string, bool> pluginEnabledStates_;
  std::shared_ptr<PluginStatePersisting> stateStore_;
  std::unordered_map<std::string, std::string> legacyPluginIDAliases_;
  std::unordered_map<std::string, std::vector<std::shared_ptr<PluginContributionToken>>> contributionTokens_;
  KernelLifecycleState lifecycleState_ = KernelLifecycleState::stopped;
};

}  // namespace kivo::kernel_core
