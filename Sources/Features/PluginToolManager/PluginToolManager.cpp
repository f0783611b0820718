/*
 * Builds the tool runtime at boot, links it to the running conversations at ready and takes it
 * down at shutdown. Boot creates the manager and, if storage resolves, the background-task
 * registry; ready uses both, so it has to run after boot. A finished background task travels from
 * the registry's observer through a spawned task to the coordinator, while a completed turn
 * reaches the same coordinator through a lifecycle hook. The callbacks handed to other services
 * hold weak pointers, so none of them keeps the plugin's objects alive.
 */
#include "PluginToolManager/PluginToolManager.hpp"

#include <semaphore>

#include "BackgroundTasks/BackgroundTaskNotificationCoordinator.hpp"
#include "BackgroundTasks/BackgroundTaskRegistry.hpp"
#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Log/Logger.hpp"
#include "PluginToolManager/BackgroundTaskCardView.hpp"
#include "PluginToolManager/ToolCallsObserver.hpp"
#include "PluginToolManager/ToolManager.hpp"
#include "PluginToolManager/ToolManagerSettingsView.hpp"
#include "ProviderAgentLoop/AgentLoopProviding.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderLifecycleHooks/LifecycleHooksProviding.hpp"
#include "ProviderMessage/MessageManaging.hpp"
#include "ProviderMessageRendering/MessageRenderingProviding.hpp"
#include "ProviderProject/ProjectProviding.hpp"
#include "ProviderSettingView/SettingViewProviding.hpp"
#include "ProviderStorage/StorageProviding.hpp"
#include "ProviderToolManager/ToolCallRecordStore.hpp"
#include "ProviderToolManager/ToolJobRecordStore.hpp"
#include "ToolJobScheduler/ToolExecutionManager.hpp"

namespace kivo::plugin_tool_manager {

using background_tasks::BackgroundTaskEvent;
using background_tasks::BackgroundTaskNotificationCoordinator;
using background_tasks::BackgroundTaskRegistry;
using kernel_core::KernelCoreContainer;
using platform::async::Task;
using platform::log::pub;
using provider_tool_manager::ToolCallRecordStore;
using provider_tool_manager::ToolJobRecordStore;
using provider_tool_manager::ToolManagerProviding;

namespace {

// Boot registers the renderer under this id and shutdown removes it by the same id, so both must
// go on using this one constant.
constexpr const char* backgroundTaskRendererID = "core-background-task-notification";

// The logger is built on the first call and shared from then on; C++ runs that construction once
// even when several threads arrive together.
const platform::log::Logger& logger() {
  static const platform::log::Logger instance("com.vorlane.kivo.plugin.tool-manager", "Plugin");
  return instance;
}

// Runs the task on an executor of its own and blocks the calling thread until it has ended. The task
// must not need the caller's executor.
void runToEnd(Task<void> task) {
  // The count starts at 0, so the acquire below waits until the spawned coroutine has released it.
  std::binary_semaphore done(0);
  auto executor = platform::async::SerialExecutor::make("com.vorlane.kivo.plugin.tool-manager.shutdown");
  // Capturing the locals by reference works because this frame stays blocked in acquire until the
  // release, which comes after the last use of the task.
  platform::async::spawnOn(executor, [&task, &done]() -> Task<void> {
    co_await std::move(task);
    done.release();
  });
  done.acquire();
}

}  // namespace

kernel_core::PluginMetadata PluginToolManager::pluginMetadata() {
  return kernel_core::PluginMetadata(pluginID, "Plugin Tool Manager", "", "1.0.0", kernel_core::PluginCategory::core,
                                     kernel_core::PluginStage::stable, kernel_core::PluginEnablePolicy::alwaysOn, {});
}

void PluginToolManager::onBoot(KernelCoreContainer& kernel) {
  auto manager = ToolManager::make();
  service_ = manager;
  // The call records, the job records and the registry share one directory. Without storage
  // backgroundTaskRegistry_ stays null, which ready later takes as the sign to leave out the
  // notices.
  if (const auto storage = kernel.resolveProvider<provider_storage::StorageProviding>()) {
    const auto directory = storage->directory(pluginID);
    manager->setRecordStore(ToolCallRecordStore::make(directory));
    manager->setJobRecordStore(ToolJobRecordStore::make(directory));
    auto registry = BackgroundTaskRegistry::make(directory);
    manager->setBackgroundTaskRegistry(registry);
    // The member takes its copy before the local pointer is moved into the kernel; after the move
    // the local is empty.
    backgroundTaskRegistry_ = registry;
    kernel.registerProvider<BackgroundTaskRegistry>(std::move(registry));
  }
  // A conversation without a project path works in the workspace's current project, if any.
  std::weak_ptr<provider_project::ProjectProviding> project =
      kernel.resolveProvider<provider_project::ProjectProviding>();
  // The project service is locked at each call, not once at boot, so the path is the one current
  // at that moment, and there is none once the service is gone.
  manager->registerBuiltInTools([project]() -> std::optional<std::string> {
    const auto service = project.lock();
    return service ? service->currentProjectPath() : std::nullopt;
  });

  // The built-in tools are already in the manager when it becomes resolvable here. The earlier
  // provider is taken out first, so that this manager is the one registered under the type.
  kernel.unregisterProvider<ToolManagerProviding>();
  kernel.registerProvider<ToolManagerProviding>(manager);

  // The settings page holds the manager weakly: once the manager is gone the page is empty.
  if (const auto settings = kernel.hasProvider<provider_setting_view::SettingViewProviding>()
                                ? kernel.resolveProvider<provider_setting_view::SettingViewProviding>()
                                : nullptr) {
    settings->registerEntries({toolManagerSettingsEntry(manager)});
  } else {
    logger().error(pub(t()), "SettingViewProviding not resolved, settings entry skipped");
  }

  // Background-task notices are drawn as the task's card, which reads the plugin's current registry.
  if (const auto rendering = kernel.resolveProvider<provider_message_rendering::MessageRenderingProviding>()) {
    // The registry is looked up through the plugin each time a notice is drawn. After shutdown the
    // member is null, so a card drawn then has no registry to poll.
    std::function<std::shared_ptr<BackgroundTaskRegistry>()> registry = [weak = weak_from_this()] {
      const auto self = weak.lock();
      return self ? self->backgroundTaskRegistry_ : nullptr;
    };
    // The first function picks the messages this renderer takes, the second builds their view. The
    // verbosity is not used, so it has no influence on the card.
    rendering->registerRenderer(provider_message_rendering::MessageRendererItem{
        backgroundTaskRendererID, 306,
        [](const provider_message::Message& message) { return background_tasks::isBackgroundTaskNotification(message); },
        [registry](const provider_message::Message& message, provider_conversation::ResponseVerbosity) {
          return backgroundTaskNotificationView(message, registry);
        }});
  } else {
    logger().error(pub(t()), "MessageRenderingProviding not resolved, background task card renderer skipped");
  }
}

void PluginToolManager::onReady(KernelCoreContainer& kernel) {
  const auto agentLoop = kernel.resolveProvider<provider_agent_loop::AgentLoopProviding>();
  const auto conversations = kernel.resolveProvider<provider_conversation::ConversationManaging>();
  const auto messages = kernel.resolveProvider<provider_message::MessageManaging>();
  // All four are needed before anything is linked: if one is absent, neither the bridge nor the
  // notices start. service_ is null when boot has not run or shutdown already has.
  if (!agentLoop || !conversations || !messages || !service_) {
    logger().error(pub(emoji()), "无法建立 AgentLoop → ToolManager 事件订阅");
    return;
  }
  service_->setConversationManager(conversations);
  agentLoopToolCallsObserver_ = ToolCallsObserver::make(*agentLoop, service_, conversations);
  // The bridge for tool calls is in place by now and does not need the registry; only the notices
  // do.
  if (!backgroundTaskRegistry_) return;

  backgroundTaskNotificationCoordinator_ =
      BackgroundTaskNotificationCoordinator::make(agentLoop, messages, backgroundTaskRegistry_);
  // The observer takes its weak pointer from the coordinator member, so the coordinator has to be
  // stored before this call; otherwise the pointer would be empty and finished tasks would be
  // dropped.
  observeBackgroundTasks();
  const auto hooks = kernel.resolveProvider<provider_lifecycle_hooks::LifecycleHooksProviding>();
  // The coordinator and its observer stay active without the hook service; what is lost is the
  // call at the end of a turn.
  if (!hooks) {
    logger().error(pub(t()), "LifecycleHooksProviding not resolved, busy-path background notifications will not drain");
    return;
  }
  // Registered for the life of the hook service; it does nothing once the coordinator is gone.
  hooks->addTurnFinishedHook(
      [weak = std::weak_ptr<BackgroundTaskNotificationCoordinator>(backgroundTaskNotificationCoordinator_)](
          provider_lifecycle_hooks::TurnLifecycleContext context) -> Task<void> {
        const auto coordinator = weak.lock();
        // A turn that ended for another reason is passed over and does not prompt the coordinator.
        if (coordinator && context.endReason == provider_lifecycle_hooks::TurnEndReason::completed) {
          coordinator->handleTurnFinished(context.conversationID);
        }
        co_return;
      });
}

// Adding an observer is asynchronous, so this returns before the registry has confirmed it; the id
// arrives later and is kept so that shutdown can remove the observer.
void PluginToolManager::observeBackgroundTasks() {
  // The registry calls its observers on its own executor; the coordinator lives on the main actor.
  auto observer = [weak = std::weak_ptr<BackgroundTaskNotificationCoordinator>(backgroundTaskNotificationCoordinator_)](
                      const BackgroundTaskEvent& event) {
    if (event.kind != BackgroundTaskEvent::Kind::finished) return;
    // The record is copied into the closure because event refers to the caller's object, and the
    // spawned task may run after the callback has returned.
    platform::async::spawn([weak, record = event.record]() -> Task<void> {
      if (const auto coordinator = weak.lock()) coordinator->handleFinishedTask(record);
      co_return;
    });
  };
  platform::async::spawn(
      [weak = weak_from_this(), registry = backgroundTaskRegistry_, observer = std::move(observer)]() -> Task<void> {
        auto adding = registry->addObserver(observer);
        const auto observerID = co_await std::move(adding);
        if (const auto plugin = weak.lock()) plugin->backgroundTaskObserverID_ = observerID;
      });
}

void PluginToolManager::onShutdown(KernelCoreContainer& kernel) {
  // The bridge ends first, so that it hands on no further tool batch while the parts behind it are
  // taken down.
  if (agentLoopToolCallsObserver_) agentLoopToolCallsObserver_->cancel();
  agentLoopToolCallsObserver_.reset();
  // What the boot contributed goes with the plugin, so switching it on again finds none of it twice.
  if (kernel.hasProvider<provider_setting_view::SettingViewProviding>())
    kernel.resolveProvider<provider_setting_view::SettingViewProviding>()->unregisterEntries({toolManagerSettingsEntryID});
  if (kernel.hasProvider<provider_message_rendering::MessageRenderingProviding>())
    kernel.resolveProvider<provider_message_rendering::MessageRenderingProviding>()->unregister(backgroundTaskRendererID);
  // Every wait below runs on the registry's and the stores' own executors, never on the main actor,
  // which is blocked here: no task of the process is left running when the process ends.
  if (const auto registry = std::exchange(backgroundTaskRegistry_, nullptr)) {
    // The observer is removed, and the removal waited for, before the tasks are stopped, so the
    // stops below do not come back as finished tasks to announce. Exchanging the members for empty
    // values lets a second shutdown find nothing to do here.
    if (const auto observerID = std::exchange(backgroundTaskObserverID_, std::nullopt)) {
      runToEnd(registry->removeObserver(*observerID));
    }
    const std::size_t stopped = registry->stopAllRunningBlocking();
    if (stopped > 0) {
      logger().info(pub(t()), "stopped ", pub(static_cast<long long>(stopped)), " background task(s) on shutdown");
    }
  }
  // Dropping this reference lets the weak pointers in the turn hook and in tasks already spawned
  // expire.
  backgroundTaskNotificationCoordinator_.reset();
  if (const auto manager = std::exchange(service_, nullptr)) {
    // The execution manager is shut down before the flush loop is stopped, so the store is still
    // flushing while the last executions end. The store is tested because boot sets one only when
    // storage resolved.
    manager->toolExecutionManager()->shutdown();
    if (const auto store = manager->recordStore()) runToEnd(store->stopFlushLoop());
  }
}

}  // namespace kivo::plugin_tool_manager
