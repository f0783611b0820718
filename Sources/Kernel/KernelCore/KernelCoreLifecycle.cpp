// Start order, the synchronous and asynchronous start and stop, and unloading.
//
// The synchronous operations run the same coroutines as the asynchronous ones: without time-outs
// and with no AsyncSuperPlugin involved nothing in them suspends, so they complete inline.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>
#include <utility>

#include "KernelCore/AsyncSuperPlugin.hpp"
#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Async/MainActor.hpp"
#include "Platform/Async/TimeLimit.hpp"

namespace kivo::kernel_core {
namespace {

using platform::async::Task;

// A coroutine frame that starts at once and frees itself when it ends.
struct InlineRun {
  struct promise_type {
    InlineRun get_return_object() noexcept { return {}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    // driveInline catches what the task throws, and nobody holds this frame to receive anything
    // else.
    void unhandled_exception() noexcept { std::terminate(); }
  };
};

// Both reference parameters point into the caller's stack frame, so this coroutine has to finish
// before runToCompletion returns.
InlineRun driveInline(Task<void> task, std::exception_ptr& error, bool& finished) {
  try {
    co_await std::move(task);
  } catch (...) {
    error = std::current_exception();
  }
  finished = true;
}

// Runs a task that never suspends to its end on the calling thread.
void runToCompletion(Task<void> task) {
  std::exception_ptr error;
  bool finished = false;
  driveInline(std::move(task), error, finished);
  // A suspended coroutine would still refer to the two locals above and write to them after this
  // function returned, so the process ends here instead of going on.
  if (!finished) {
    std::fputs("fatal: a synchronous kernel operation suspended\n", stderr);
    std::abort();
  }
  if (error) std::rethrow_exception(error);
}

// The member pointer picks the limit of one phase. With no time-outs given, every phase is
// unlimited.
std::optional<std::chrono::nanoseconds> limitOf(const std::optional<KernelLifecycleTimeout>& timeouts,
                                                std::chrono::nanoseconds KernelLifecycleTimeout::*field) {
  if (!timeouts) return std::nullopt;
  return (*timeouts).*field;
}

// Runs one plugin callback under an optional time-out. Without one the callback runs directly.
// With one it runs as its own task beside a timer; an overrunning callback is asked to cancel and
// is still awaited to its end, and then lifecycleTimeout replaces whatever it returned or threw.
Task<void> withLifecycleTimeout(std::string pluginID, std::string phase, std::optional<std::chrono::nanoseconds> limit,
                                std::function<Task<void>()> callback) {
  // This path creates neither a task nor a timer, which is what lets the synchronous operations
  // complete inline.
  if (!limit) {
    co_await callback();
    co_return;
  }
  auto job = [pluginID, phase] { return std::make_exception_ptr(KernelCoreError::lifecycleTimeout(pluginID, phase)); };
  co_await platform::async::withTimeLimit<void>(*limit, std::move(callback), std::move(job));
}

}  // namespace

// --- Plugin callbacks ----------------------------------------------------------------------------

Task<void> KernelCoreContainer::callPhase(PluginPtr plugin, PluginCallback callback) {
  // The plugin's type, not the mode of the operation, selects the callbacks. An ordinary plugin
  // reaches the second switch, which awaits nothing, even during an asynchronous start.
  if (auto* asyncPlugin = dynamic_cast<AsyncSuperPlugin*>(plugin.get())) {
    switch (callback) {
      case PluginCallback::boot:
        co_await asyncPlugin->onBootAsync(*this);
        break;
      case PluginCallback::ready:
        co_await asyncPlugin->onReadyAsync(*this);
        break;
      case PluginCallback::shutdown:
        co_await asyncPlugin->onShutdownAsync(*this);
        break;
    }
    co_return;
  }
  switch (callback) {
    case PluginCallback::boot:
      plugin->onBoot(*this);
      break;
    case PluginCallback::ready:
      plugin->onReady(*this);
      break;
    case PluginCallback::shutdown:
      plugin->onShutdown(*this);
      break;
  }
}

std::exception_ptr KernelCoreContainer::wrapLifecycleError(const std::string& pluginID,
                                                           KernelPluginLifecyclePhase phase, std::exception_ptr error) {
  // An error that already names its plugin and phase is not wrapped twice, and a cancellation
  // stays recognisable to the caller. A time-out is neither, so a boot that overruns arrives as
  // pluginLifecycleFailed for phase "boot" with lifecycleTimeout as its underlying error.
  if (KernelCoreError::lifecycleFailure(error) || platform::async::isCancellationError(error)) return error;
  return std::make_exception_ptr(
      KernelCoreError::pluginLifecycleFailed(pluginID, std::string(toString(phase)), std::move(error)));
}

// --- Start order ---------------------------------------------------------------------------------

KernelCoreContainer::PluginList KernelCoreContainer::resolveStartOrder(const PluginList& plugins) const {
  // A snapshot of what each plugin reports, so sorting works on fixed values. The position in the
  // caller's list breaks ties between equal orders.
  struct Candidate {
    PluginPtr plugin;
    std::string id;
    int order;
    std::vector<std::string> dependencies;
    std::size_t position;
  };
  std::vector<Candidate> waiting;
  std::unordered_set<std::string> listed;
  for (std::size_t position = 0; position < plugins.size(); ++position) {
    const auto& plugin = plugins[position];
    std::string id = plugin->id();
    // Rejects an id that is already registered as well as one that occurs twice in the list.
    if (plugins_.contains(id) || listed.contains(id)) throw KernelCoreError::pluginAlreadyRegistered(id);
    listed.insert(id);
    waiting.push_back(Candidate{plugin, std::move(id), plugin->order(), plugin->dependencies(), position});
  }
  // Needs the complete set of listed ids, since a plugin may come before its dependency in the
  // list. startPlugins drops disabled plugins beforehand, so depending on one of those counts as
  // missing unless that id is already registered.
  for (const auto& candidate : waiting) {
    for (const auto& dependency : candidate.dependencies) {
      if (!plugins_.contains(dependency) && !listed.contains(dependency)) {
        throw KernelCoreError::pluginDependencyMissing(candidate.id, dependency);
      }
    }
  }

  // Plugins registered earlier count as satisfied from the outset, which lets a running kernel
  // take on plugins that depend on them.
  std::unordered_set<std::string> satisfied;
  for (const auto& [id, plugin] : plugins_) satisfied.insert(id);
  PluginList result;
  result.reserve(waiting.size());
  // Each pass takes the plugins whose dependencies are all satisfied, so `order` ranks plugins
  // only within a pass. With A (order 5), B (order 1, needs A) and C (order 3), the first pass
  // gives C, A and the second gives B, so the result is C, A, B.
  while (!waiting.empty()) {
    const auto ready = [&](const Candidate& candidate) {
      return std::all_of(candidate.dependencies.begin(), candidate.dependencies.end(),
                         [&](const std::string& dependency) { return satisfied.contains(dependency); });
    };
    auto waveEnd = std::stable_partition(waiting.begin(), waiting.end(), ready);
    // Every dependency is known to exist, so a pass without a ready plugin means a cycle. The ids
    // also include plugins that merely depend on it: if X and Y need each other and Z needs X, the
    // error lists X, Y, Z.
    if (waveEnd == waiting.begin()) {
      std::vector<std::string> ids;
      for (const auto& candidate : waiting) ids.push_back(candidate.id);
      std::sort(ids.begin(), ids.end());
      throw KernelCoreError::pluginDependencyCycle(std::move(ids));
    }
    std::sort(waiting.begin(), waveEnd, [](const Candidate& a, const Candidate& b) {
      return a.order != b.order ? a.order < b.order : a.position < b.position;
    });
    for (auto it = waiting.begin(); it != waveEnd; ++it) result.push_back(it->plugin);
    // Marked only once the whole pass is chosen, so plugins of one pass never depend on each
    // other.
    for (auto it = waiting.begin(); it != waveEnd; ++it) satisfied.insert(it->id);
    waiting.erase(waiting.begin(), waveEnd);
  }
  return result;
}

// --- Start ---------------------------------------------------------------------------------------

void KernelCoreContainer::start(PluginList plugins) {
  runToCompletion(startPlugins(std::move(plugins), std::nullopt, LifecycleMode::synchronous));
}

Task<void> KernelCoreContainer::startPluginsAsync(PluginList plugins, std::optional<KernelLifecycleTimeout> timeouts) {
  platform::async::assertMainActor("KernelCoreContainer::startPluginsAsync");
  co_await startPlugins(std::move(plugins), timeouts, LifecycleMode::asynchronous);
}

Task<void> KernelCoreContainer::startPlugins(PluginList plugins, std::optional<KernelLifecycleTimeout> timeouts,
                                             LifecycleMode mode) {
  const bool synchronous = mode == LifecycleMode::synchronous;
  // A running kernel may start further plugins. A failed one has to be stopped first, which brings
  // it back to stopped.
  if (lifecycleState_ != KernelLifecycleState::stopped && lifecycleState_ != KernelLifecycleState::running) {
    throw KernelCoreError::invalidLifecycleOperation(synchronous ? "start plugins" : "start plugins asynchronously",
                                                     lifecycleState_);
  }
  // Checked before any state changes, so a refusal leaves the kernel as it was. Disabled plugins
  // are still in the list here, so a disabled AsyncSuperPlugin also makes a synchronous start
  // fail.
  if (synchronous) {
    for (const auto& plugin : plugins) {
      if (dynamic_cast<AsyncSuperPlugin*>(plugin.get())) throw KernelCoreError::asyncLifecycleRequired(plugin->id());
    }
  }
  std::erase_if(plugins,
                [](const PluginPtr& plugin) { return plugin->metadata().policy == PluginEnablePolicy::disabled; });
  const auto entryState = lifecycleState_;
  // Throws while the state is still the entry state, so a duplicate, a missing dependency or a
  // cycle needs no rollback.
  const PluginList order = resolveStartOrder(plugins);
  if (order.empty()) {
    lifecycleState_ = KernelLifecycleState::running;
    co_return;
  }
  lifecycleState_ = KernelLifecycleState::starting;

  std::vector<std::string> orderIDs;
  for (const auto& plugin : order) orderIDs.push_back(plugin->id());
  std::vector<std::string> registered;
  std::exception_ptr failure;

  // Registration and boot alternate: a plugin is registered once the one before it has booted.
  for (std::size_t index = 0; index < order.size() && !failure; ++index) {
    const auto& id = orderIDs[index];
    try {
      registerPlugin(order[index]);
    } catch (...) {
      // This id is not yet in `registered`, so rollback does not shut the plugin down, but still
      // unregisters it through orderIDs.
      failure = std::current_exception();
      break;
    }
    // Recorded before boot, so a plugin whose own boot fails is also shut down by the rollback.
    registered.push_back(id);
    // A plugin that is not enabled stays registered without being booted and gets no place in the
    // start order. enablePlugin() uses that absence to know that it must boot the plugin instead
    // of resuming it.
    if (!isPluginEnabled(id)) continue;
    failure = co_await runStartCallback(order[index], id, KernelPluginLifecyclePhase::boot,
                                        limitOf(timeouts, &KernelLifecycleTimeout::boot));
    if (!failure) pluginStartOrder_.push_back(id);
  }
  // Begins only after every enabled plugin of this start has booted, so a ready callback can count
  // on all of them.
  for (std::size_t index = 0; index < order.size() && !failure; ++index) {
    if (!isPluginEnabled(orderIDs[index])) continue;
    failure = co_await runStartCallback(order[index], orderIDs[index], KernelPluginLifecyclePhase::ready,
                                        limitOf(timeouts, &KernelLifecycleTimeout::ready));
  }

  if (!failure) {
    lifecycleState_ = KernelLifecycleState::running;
    co_return;
  }
  activePluginID_.reset();
  activePluginLifecyclePhase_.reset();
  co_await rollbackStart(std::move(registered), std::move(orderIDs), timeouts);
  // If the kernel was running before, its earlier plugins are still up and it goes back to
  // running. A start from stopped ends in failed.
  lifecycleState_ =
      entryState == KernelLifecycleState::running ? KernelLifecycleState::running : KernelLifecycleState::failed;
  std::rethrow_exception(failure);
}

// Runs a boot or ready callback of a start in its owner context; returns its (wrapped) error.
Task<std::exception_ptr> KernelCoreContainer::runStartCallback(PluginPtr plugin, std::string id,
                                                               KernelPluginLifecyclePhase phase,
                                                               std::optional<std::chrono::nanoseconds> limit) {
  activePluginID_ = id;
  activePluginLifecyclePhase_ = phase;
  const auto callback = phase == KernelPluginLifecyclePhase::boot ? PluginCallback::boot : PluginCallback::ready;
  std::exception_ptr failure;
  // The error is returned as a value, so the owner context below is cleared on success and failure
  // alike, and the caller's loops end by testing `failure`.
  try {
    auto job = [this, plugin, callback] { return callPhase(plugin, callback); };
    co_await withLifecycleTimeout(id, std::string(toString(phase)), limit, std::move(job));
  } catch (...) {
    failure = wrapLifecycleError(id, phase, std::current_exception());
  }
  activePluginID_.reset();
  activePluginLifecyclePhase_.reset();
  co_return failure;
}

// Undoes a failed start: shuts down every plugin this start registered (last first, also those
// that never booted), then unregisters and detaches every id of its start order. Errors are dropped.
Task<void> KernelCoreContainer::rollbackStart(std::vector<std::string> registered, std::vector<std::string> orderIDs,
                                              std::optional<KernelLifecycleTimeout> timeouts) {
  for (auto it = registered.rbegin(); it != registered.rend(); ++it) {
    auto plugin = this->plugin(*it);
    if (!plugin) continue;
    activePluginID_ = *it;
    try {
      // Only an AsyncSuperPlugin gets the shutdown time-out here; an ordinary plugin is called
      // directly and without a limit.
      if (dynamic_cast<AsyncSuperPlugin*>(plugin.get())) {
        auto job = [this, plugin] { return callPhase(plugin, PluginCallback::shutdown); };
        co_await withLifecycleTimeout(*it, "rollback-shutdown", limitOf(timeouts, &KernelLifecycleTimeout::shutdown),
                                      std::move(job));
      } else {
        plugin->onShutdown(*this);
      }
    } catch (...) {
      // The start's own error is what the caller gets.
    }
    activePluginID_.reset();
  }
  // Covers the whole start order, so it includes ids that the failed start never got to register.
  for (const auto& id : orderIDs) unregisterPlugin(id);
}

// --- Stop ----------------------------------------------------------------------------------------

void KernelCoreContainer::stop() { runToCompletion(stopPlugins(std::nullopt, LifecycleMode::synchronous)); }

Task<void> KernelCoreContainer::stopPluginsAsync(std::optional<KernelLifecycleTimeout> timeouts) {
  platform::async::assertMainActor("KernelCoreContainer::stopPluginsAsync");
  co_await stopPlugins(timeouts, LifecycleMode::asynchronous);
}

Task<void> KernelCoreContainer::stopPlugins(std::optional<KernelLifecycleTimeout> timeouts, LifecycleMode mode) {
  const bool synchronous = mode == LifecycleMode::synchronous;
  // Stopping a stopped kernel does nothing. Running and failed both go on to a full stop.
  if (lifecycleState_ == KernelLifecycleState::stopped) co_return;
  if (lifecycleState_ == KernelLifecycleState::starting || lifecycleState_ == KernelLifecycleState::stopping) {
    throw KernelCoreError::invalidLifecycleOperation(synchronous ? "stop" : "stop plugins asynchronously",
                                                     lifecycleState_);
  }
  // Looks at every registered plugin, booted or not, and refuses before the state becomes
  // stopping.
  if (synchronous) {
    for (const auto& plugin : allPlugins()) {
      if (dynamic_cast<AsyncSuperPlugin*>(plugin.get())) throw KernelCoreError::asyncLifecycleRequired(plugin->id());
    }
  }
  lifecycleState_ = KernelLifecycleState::stopping;
  std::exception_ptr firstError;

  // Iterates over a copy, so changes to pluginStartOrder_ during the loop cannot invalidate the
  // iterators.
  const auto started = pluginStartOrder_;
  for (auto it = started.rbegin(); it != started.rend(); ++it) {
    auto plugin = this->plugin(*it);
    if (!plugin) continue;
    activePluginID_ = *it;
    try {
      auto job = [this, plugin] { return callPhase(plugin, PluginCallback::shutdown); };
      co_await withLifecycleTimeout(*it, "shutdown", limitOf(timeouts, &KernelLifecycleTimeout::shutdown),
                                    std::move(job));
    } catch (...) {
      // Only the first error is kept, unwrapped, and the loop goes on so that one failing plugin
      // does not keep the others from shutting down.
      if (!firstError) firstError = std::current_exception();
    }
    activePluginID_.reset();
    // Removed plugin by plugin, not after the loop. With a start order of A, B, where B needs A, B
    // is shut down and cleared while A's providers are still registered.
    cancelContributions(*it);
    removeProviders(*it);
  }

  // The second pass also reaches plugins that were registered but never booted, and begins only
  // when all shutdowns are done.
  const auto registeredIDs = allPluginIDs();
  for (auto it = registeredIDs.rbegin(); it != registeredIDs.rend(); ++it) {
    if (auto plugin = this->plugin(*it)) {
      try {
        runOwned(*it, [&] { plugin->onUnregister(*this); });
      } catch (...) {
        if (!firstError) firstError = std::current_exception();
      }
    }
    // Runs even if onUnregister threw, so no plugin stays attached after a stop.
    detach(*it);
  }

  pluginStartOrder_.clear();
  activePluginID_.reset();
  // Set before the rethrow: a stop that reports an error has still completed, and the kernel can
  // be started again.
  lifecycleState_ = KernelLifecycleState::stopped;
  if (firstError) std::rethrow_exception(firstError);
}

// --- Unload --------------------------------------------------------------------------------------

void KernelCoreContainer::unloadPlugin(const std::string& id) {
  runToCompletion(removePlugin(id, LifecycleMode::synchronous));
}

Task<void> KernelCoreContainer::unloadPluginAsync(std::string id) {
  platform::async::assertMainActor("KernelCoreContainer::unloadPluginAsync");
  co_await removePlugin(std::move(id), LifecycleMode::asynchronous);
}

Task<void> KernelCoreContainer::removePlugin(std::string id, LifecycleMode mode) {
  if (lifecycleState_ != KernelLifecycleState::running) {
    throw KernelCoreError::invalidLifecycleOperation("unload plugin", lifecycleState_);
  }
  auto plugin = this->plugin(id);
  if (!plugin) throw KernelCoreError::pluginNotFound(id);
  // Counts disabled dependents too, unlike disablePlugin(), because the plugin leaves the kernel
  // altogether.
  checkNoDependents(id, "unload plugin", /*enabledOnly=*/false);

  activePluginID_ = id;
  std::exception_ptr firstError;
  // A plugin that never booted skips shutdown. One that was booted and later disabled is still in
  // the start order and does get it.
  if (isInStartOrder(id)) {
    try {
      if (mode == LifecycleMode::asynchronous) {
        co_await callPhase(plugin, PluginCallback::shutdown);
      } else {
        // The synchronous unload makes this plain call for every plugin, AsyncSuperPlugin
        // included, so nothing here can suspend.
        plugin->onShutdown(*this);
      }
    } catch (...) {
      firstError = std::current_exception();
    }
  }
  // Runs after a failed shutdown as well. The plugin is detached in any case, so an error from
  // this function does not mean that it is still loaded.
  try {
    plugin->onUnregister(*this);
  } catch (...) {
    if (!firstError) firstError = std::current_exception();
  }
  detach(id);  // contribution cleanups still see the unloaded plugin as active
  activePluginID_.reset();
  if (firstError) std::rethrow_exception(firstError);
}

}  // namespace kivo::kernel_core
