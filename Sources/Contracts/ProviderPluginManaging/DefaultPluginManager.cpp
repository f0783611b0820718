/*
 * Answers plugin queries from the kernel, sends switching through the control service and tells
 * observers once a change has succeeded. Queries lock the weak kernel on each call and give an
 * empty result without one, while unloadPlugin and reloadPlugin throw. Observers are entered as
 * weak handles and called in the order they were added.
 */
#include "ProviderPluginManaging/DefaultPluginManager.hpp"

#include <algorithm>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KernelCore/KernelCoreError.hpp"
#include "KernelCore/SuperPlugin.hpp"
#include "ProviderPluginControl/DefaultPluginControlling.hpp"

namespace kivo::provider_plugin_managing {

using kernel_core::allowsUserOverride;
using provider_plugin_control::DefaultPluginControlling;

// One observation, owned by whoever called addObserver. It refers to the manager weakly, so
// neither keeps the other alive and cancel still works after the manager is gone.
class DefaultPluginManager::Handle final : public PluginManagingObserverHandle {
 public:
  Handle(std::weak_ptr<DefaultPluginManager> owner, std::function<void(const PluginManagingEvent&)> callback)
      : owner_(std::move(owner)), callback_(std::move(callback)) {}

  void cancel() override {
    if (isCancelled_) return;
    // The flag is needed besides the removal: a notify in progress walks its own copy of the list,
    // and only the flag makes it skip this handle.
    isCancelled_ = true;
    if (auto owner = owner_.lock()) owner->removeHandle(this);
  }
  bool isCancelled() const override { return isCancelled_; }
  void call(const PluginManagingEvent& event) const { callback_(event); }

 private:
  std::weak_ptr<DefaultPluginManager> owner_;
  std::function<void(const PluginManagingEvent&)> callback_;
  bool isCancelled_ = false;
};

std::shared_ptr<DefaultPluginManager> DefaultPluginManager::make(
    std::weak_ptr<kernel_core::KernelCoreContainer> kernel,
    std::shared_ptr<provider_plugin_control::PluginControlling> controlling) {
  return std::make_shared<DefaultPluginManager>(std::move(kernel), std::move(controlling));
}

// The kernel pointer is copied, not moved, into kernel_ because the default control service may
// need it again in the next initializer.
DefaultPluginManager::DefaultPluginManager(std::weak_ptr<kernel_core::KernelCoreContainer> kernel,
                                           std::shared_ptr<provider_plugin_control::PluginControlling> controlling)
    : kernel_(kernel),
      controlling_(controlling ? std::move(controlling) : std::make_shared<DefaultPluginControlling>(kernel)) {}

void DefaultPluginManager::attach(std::weak_ptr<kernel_core::KernelCoreContainer> kernel) {
  kernel_ = kernel;
  // Only the default control service can be pointed at the new kernel from here. Any other
  // implementation goes on as it was set up, so whoever supplied it has to update it.
  if (auto control = std::dynamic_pointer_cast<DefaultPluginControlling>(controlling_)) control->attach(kernel);
}

std::optional<std::string> DefaultPluginManager::lastErrorDescription() const {
  return controlling_->lastErrorDescription();
}

platform::async::Task<bool> DefaultPluginManager::enable(std::string pluginID) {
  // Keeps the manager alive across the suspension, since notify uses its members afterwards.
  auto self = shared_from_this();
  const bool enabled = co_await controlling_->enable(pluginID);
  // The event follows a true answer without a look at the earlier state. A failed switch sends
  // nothing and leaves its reason in lastErrorDescription.
  if (enabled) notify(PluginEnabledStateChanged{pluginID, true});
  co_return enabled;
}

platform::async::Task<bool> DefaultPluginManager::disable(std::string pluginID) {
  auto self = shared_from_this();
  const bool disabled = co_await controlling_->disable(pluginID);
  if (disabled) notify(PluginEnabledStateChanged{pluginID, false});
  co_return disabled;
}

bool DefaultPluginManager::isPluginEnabled(const std::string& pluginID) const {
  return controlling_->isPluginEnabled(pluginID);
}

std::vector<PluginPtr> DefaultPluginManager::plugins() const {
  auto kernel = kernel_.lock();
  return kernel ? kernel->allPlugins() : std::vector<PluginPtr>{};
}

std::vector<PluginPtr> DefaultPluginManager::configurablePlugins() const {
  std::vector<PluginPtr> result;
  for (auto& plugin : plugins()) {
    // The policy alone decides, so a switchable plugin that is currently off is listed too.
    if (allowsUserOverride(plugin->metadata().policy)) result.push_back(plugin);
  }
  return result;
}

std::int64_t DefaultPluginManager::pluginCount() const {
  auto kernel = kernel_.lock();
  return kernel ? static_cast<std::int64_t>(kernel->pluginCount()) : 0;
}

std::int64_t DefaultPluginManager::enabledPluginCount() const {
  auto kernel = kernel_.lock();
  if (!kernel) return 0;
  const auto all = kernel->allPlugins();
  return std::count_if(all.begin(), all.end(), [&](const PluginPtr& p) { return kernel->isPluginEnabled(p->id()); });
}

PluginPtr DefaultPluginManager::plugin(const std::string& id) const {
  auto kernel = kernel_.lock();
  return kernel ? kernel->plugin(id) : nullptr;
}

bool DefaultPluginManager::hasPlugin(const std::string& id) const {
  auto kernel = kernel_.lock();
  return kernel && kernel->hasPlugin(id);
}

void DefaultPluginManager::unloadPlugin(const std::string& id) {
  auto kernel = kernel_.lock();
  // With no return value, an exception is the only way to tell the caller that nothing was
  // unloaded.
  if (!kernel) throw PluginManagingError::kernelNotAttached();
  kernel->unloadPlugin(id);
  // Reached only when the unload did not throw, so observers never hear of a failed one.
  notify(PluginListChanged{});
}

platform::async::Task<void> DefaultPluginManager::reloadPlugin(std::string id) {
  auto self = shared_from_this();
  auto kernel = kernel_.lock();
  if (!kernel) throw PluginManagingError::kernelNotAttached();
  // This strong reference keeps the object alive through the unload, so that the same one can be
  // started again below.
  auto plugin = kernel->plugin(id);
  if (!plugin) throw PluginManagingError::pluginNotFound(id);
  // The asynchronous unload and start serve every kind of plugin, so a plugin that the unload
  // removed can always be started again.
  co_await kernel->unloadPluginAsync(id);
  std::exception_ptr failure;
  try {
    const std::vector<std::shared_ptr<kernel_core::SuperPlugin>> plugins{plugin};
    co_await kernel->startPluginsAsync(plugins, kernel_core::KernelLifecycleTimeout::standard);
  } catch (...) {
    failure = std::current_exception();
  }
  // A failed start surfaces as a lifecycle error carrying the kernel's text. Errors of the unload
  // arise outside the try block and reach the caller unchanged.
  if (failure) throw PluginManagingError::lifecycle(kernel_core::errorDescription(failure));
  notify(PluginListChanged{});
}

std::vector<PluginPtr> DefaultPluginManager::filterEnabledPlugins(const std::vector<PluginPtr>& plugins) const {
  std::vector<PluginPtr> result;
  for (const auto& plugin : plugins) {
    // Plugins the user may not switch are kept without asking for their state. Given a fixed
    // plugin, a switchable one that is on and a switchable one that is off, the result holds the
    // first two, in the order given.
    if (!allowsUserOverride(plugin->metadata().policy) || controlling_->isPluginEnabled(plugin->id())) {
      result.push_back(plugin);
    }
  }
  return result;
}

std::shared_ptr<PluginManagingObserverHandle> DefaultPluginManager::addObserver(
    std::function<void(const PluginManagingEvent&)> callback) {
  auto handle = std::make_shared<Handle>(weak_from_this(), std::move(callback));
  observers_.push_back(handle);
  return handle;
}

void DefaultPluginManager::removeHandle(const Handle* handle) {
  std::erase_if(observers_, [handle](const std::weak_ptr<Handle>& entry) {
    auto live = entry.lock();
    return live && live.get() == handle;
  });
}

void DefaultPluginManager::notify(const PluginManagingEvent& event) {
  // Handles dropped without cancel leave expired entries behind, which are cleared here.
  std::erase_if(observers_, [](const std::weak_ptr<Handle>& entry) { return entry.expired(); });
  // A callback may add or cancel observers, and changing observers_ during the loop would
  // invalidate its iterators. An observer added by a callback first hears the next event.
  const auto snapshot = observers_;
  for (const auto& entry : snapshot) {
    // Locking keeps the handle and its callback alive during the call. Both checks are made per
    // entry because an earlier callback may have dropped or cancelled a later handle.
    auto handle = entry.lock();
    if (handle && !handle->isCancelled()) handle->call(event);
  }
}

}  // namespace kivo::provider_plugin_managing
