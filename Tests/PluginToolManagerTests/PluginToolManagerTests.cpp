/*
 * Drives the tool manager plugin and its tool-call observer through a real kernel container, with
 * an agent loop that merely announces events. The observer tests send announced calls through the
 * loop and watch what the manager runs, blocks or leaves alone at each automation level. The
 * plugin tests register services in the kernel first, then boot the plugin, since it looks its
 * services up there, and check what it adds, links and takes back. Asynchronous work moves forward
 * when the test runs the main actor, so checks placed before and after such a run see different
 * states.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "BackgroundTasks/BackgroundTaskNotificationCoordinator.hpp"
#include "BackgroundTasksTests/BackgroundTasksTestSupport.hpp"
#include "BuiltInFileTools/BuiltInToolArguments.hpp"
#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "PluginToolManager/PluginToolManager.hpp"
#include "PluginToolManager/ToolCallsObserver.hpp"
#include "ProviderAgentLoop/AgentLoopEvent.hpp"
#include "ProviderAgentLoop/AgentLoopObserverHandle.hpp"
#include "ProviderAgentLoop/AgentLoopProviding.hpp"
#include "ProviderLifecycleHooks/DefaultLifecycleHooksProvider.hpp"
#include "ProviderMessageRendering/DefaultMessageRenderingProviding.hpp"
#include "ProviderMessage/DefaultMessageManager.hpp"
#include "ProviderProject/DefaultProjectProvider.hpp"
#include "ProviderSettingView/DefaultSettingViewProviding.hpp"
#include "ProviderStorage/DefaultStorageProvider.hpp"
#include "ProviderToolManager/DefaultToolManagerProviding.hpp"
#include "ProviderToolManager/ToolJob.hpp"
#include "ToolManagerTestSupport.hpp"

namespace {

using namespace plugin_tool_manager_test;
using kivo::kernel_core::KernelCoreContainer;
using kivo::plugin_tool_manager::PluginToolManager;
using kivo::plugin_tool_manager::ToolCallsObserver;
using kivo::provider_agent_loop::AgentLoopEvent;
using kivo::provider_agent_loop::AgentLoopOutcome;
using kivo::provider_agent_loop::AgentLoopProviding;
using kivo::provider_message::MessageToolCall;
using kivo::provider_tool_manager::ToolManagerProviding;

// An agent loop that only announces what the test tells it to.
class AnnouncingAgentLoop final : public AgentLoopProviding {
 public:
  std::vector<Observer> observers;

  // The returned handle cancels by emptying the observer's slot instead of erasing it, so the
  // indexes held by other handles stay right: with three observers, cancelling index 0 leaves the
  // others at 1 and 2. The handle points back at this loop, so the loop has to be alive when it
  // cancels.
  std::shared_ptr<kivo::provider_agent_loop::AgentLoopObserverHandle> addObserver(Observer observer) override {
    observers.push_back(std::move(observer));
    const auto index = observers.size() - 1;
    return std::make_shared<kivo::provider_agent_loop::DefaultAgentLoopObserverHandle>(
        [this, index] { observers[index] = nullptr; });
  }
  void announce(const AgentLoopEvent& event) {
    for (const auto& observer : observers) {
      // A cancelled observer leaves an empty function behind, and calling one would throw
      // std::bad_function_call.
      if (observer) observer(event);
    }
  }

  Task<AgentLoopOutcome> runTurn(UUID) override { co_return AgentLoopOutcome::completed(); }
  Task<AgentLoopOutcome> resume(kivo::provider_agent_loop::AgentTurnResumeRequest, UUID) override {
    co_return AgentLoopOutcome::completed();
  }
  void cancel(UUID) override {}
  kivo::provider_agent_loop::AgentLoopState state(UUID) const override { return {}; }
  std::optional<kivo::provider_agent_loop::AgentLoopSuspension> pendingSuspension(UUID) const override { return {}; }
  bool busy = false;
  // A test sets busy to pretend that a turn is running; the answer is the same for whichever
  // conversation is asked about.
  bool hasActiveTurn(UUID) const override { return busy; }
  std::optional<UUID> currentTurnID(UUID) const override { return std::nullopt; }
  void setLifecycleHooks(std::shared_ptr<kivo::provider_lifecycle_hooks::LifecycleHooksProviding>) override {}
};

// The member order matters: the observer is made from the agent loop, so the loop is declared
// before it and destroyed after it.
struct ToolCallsObserverTest : ToolManagerFixture {
  AnnouncingAgentLoop agentLoop;
  std::shared_ptr<FakeTool> tool = addTool("read_file");
  std::shared_ptr<ToolCallsObserver> observer = ToolCallsObserver::make(agentLoop, manager, conversations);

  void announceCalls(std::vector<MessageToolCall> calls) {
    agentLoop.announce({AgentLoopEvent::ToolCallsReceived{conversation, turn, UUID::random(), std::move(calls)}});
  }
};

// The modes run one after another on the same tool, so its run counter carries over from one to
// the next.
TEST_F(ToolCallsObserverTest, EachModeHandlesTheAnnouncedCallsItsOwnWay) {
  const MessageToolCall read{.id = "c1", .name = "read_file", .arguments = "{}"};

  // Autonomous: the jobs exist before the announcement returns.
  conversations->setAutomationLevel(AutomationLevel::autonomous, conversation);
  announceCalls({read});
  EXPECT_EQ(manager->jobsForTurn(turn).size(), 1u);
  mainActor.runUntilIdle();
  EXPECT_EQ(tool->runs, 1);
  // Autonomous calls run as separate jobs with no batch around them, so the finished call reports
  // no batch.
  EXPECT_TRUE(eventsOf<ToolManagerEvent::BatchCompleted>().empty());

  // Build and chat: a batch starts after the announcement has returned.
  using Kind = kivo::provider_tool_manager::BatchToolResult::Kind;
  struct Case {
    AutomationLevel level;
    // The tool's total since the start of the test, not the runs of this case: the autonomous call
    // made it 1, build raises it to 2, and chat blocks its call and leaves it at 2.
    int runs;
    Kind kind;
  };
  for (const auto& [level, runs, kind] :
       {Case{AutomationLevel::build, 2, Kind::executed}, Case{AutomationLevel::chat, 2, Kind::blocked}}) {
    conversations->setAutomationLevel(level, conversation);
    // A new turn keeps this case apart from the jobs of the turns before it.
    turn = UUID::random();
    events.clear();
    announceCalls({read});
    // Checked before the main actor runs: had the batch started inside the announcement, its
    // events would already be here.
    EXPECT_TRUE(events.empty());
    mainActor.runUntilIdle();
    EXPECT_EQ(tool->runs, runs);
    const auto batches = eventsOf<ToolManagerEvent::BatchCompleted>();
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches[0].results.size(), 1u);
    // Chat still completes a batch with one result for the call; the result says blocked instead
    // of the call going unanswered.
    EXPECT_EQ(batches[0].results[0].kind(), kind);
  }
}

// Three announcements that must start nothing: an empty list of calls, an event of another kind,
// and a real call made after the observer was cancelled. The last one would run the tool if the
// cancellation had no effect.
TEST_F(ToolCallsObserverTest, OnlyAnnouncedCallsStartAnything) {
  events.clear();
  announceCalls({});
  agentLoop.announce({AgentLoopEvent::LLMResponseReceived{conversation, turn, {}}});
  observer->cancel();
  announceCalls({MessageToolCall{.id = "c1", .name = "read_file", .arguments = "{}"}});
  mainActor.runUntilIdle();
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(tool->runs, 0);
}

// Tests either call registerServices and boot the plugin themselves, to choose what the kernel
// offers, or call start for the full set. Nothing is shut down by the fixture; each test does that
// where it matters.
struct PluginToolManagerTest : ::testing::Test {
  ScopedMainActor mainActor;
  std::filesystem::path dataRoot = kivo::test::makeTempDirectory("tool-manager-plugin");
  std::shared_ptr<KernelCoreContainer> kernel = std::make_shared<KernelCoreContainer>();
  std::shared_ptr<PluginToolManager> plugin = std::make_shared<PluginToolManager>();
  std::shared_ptr<kivo::provider_tool_manager::DefaultToolManagerProviding> startUpManager =
      std::make_shared<kivo::provider_tool_manager::DefaultToolManagerProviding>();

  // Without storage the plugin boots with neither a call record store nor a background task
  // registry. The start-up manager is registered in both cases, as the provider that the boot has
  // to replace.
  void registerServices(bool withStorage) {
    if (withStorage) {
      kernel->registerProvider<kivo::provider_storage::StorageProviding>(
          std::make_shared<kivo::provider_storage::DefaultStorageProvider>(dataRoot));
    }
    kernel->registerProvider<ToolManagerProviding>(startUpManager);
  }

  // Boots and readies the plugin with storage, an agent loop, conversations and messages.
  AnnouncingAgentLoop* loop = nullptr;
  std::shared_ptr<DefaultConversationManager> conversations =
      std::make_shared<DefaultConversationManager>(kivo::test::makeTempDirectory("conversations"));
  std::shared_ptr<kivo::provider_message::DefaultMessageManager> messages =
      std::make_shared<kivo::provider_message::DefaultMessageManager>();
  std::shared_ptr<kivo::provider_lifecycle_hooks::DefaultLifecycleHooksProvider> hooks =
      std::make_shared<kivo::provider_lifecycle_hooks::DefaultLifecycleHooksProvider>();
  // Needs the conversation manager above, so it has to be declared after it.
  UUID conversation = conversations->createConversation("Test", std::nullopt, std::nullopt, std::nullopt);

  void start() {
    kernel->registerProvider<kivo::provider_lifecycle_hooks::LifecycleHooksProviding>(hooks);
    registerServices(true);
    auto agentLoop = std::make_shared<AnnouncingAgentLoop>();
    // A raw pointer for the tests to announce through; the kernel holds the shared one, so it is
    // valid as long as the loop stays registered there.
    loop = agentLoop.get();
    kernel->registerProvider<AgentLoopProviding>(agentLoop);
    kernel->registerProvider<kivo::provider_conversation::ConversationManaging>(conversations);
    kernel->registerProvider<kivo::provider_message::MessageManaging>(messages);
    // Boot creates the service and its registry; ready links the services the plugin shares with
    // the agent loop. Both look into the kernel, so the registrations above have to come first.
    plugin->onBoot(*kernel);
    plugin->onReady(*kernel);
    mainActor.runUntilIdle();
  }
};

TEST_F(PluginToolManagerTest, TheBootReplacesTheStartUpManagerWithOrWithoutStorage) {
  EXPECT_EQ(plugin->id(), "com.vorlane.kivo.plugin.tool-manager");
  EXPECT_EQ(plugin->order(), 6);
  EXPECT_EQ(plugin->legacyDataDirectoryNames(), std::vector<std::string>{"ToolManager"});
  EXPECT_EQ(plugin->metadata().policy, kivo::kernel_core::PluginEnablePolicy::alwaysOn);

  registerServices(false);
  plugin->onBoot(*kernel);
  ASSERT_TRUE(plugin->service());
  // The kernel now hands out the plugin's own manager; the start-up one is no longer what callers
  // resolve.
  EXPECT_EQ(kernel->resolveProvider<ToolManagerProviding>(), plugin->service());
  EXPECT_FALSE(plugin->service()->recordStore());
  EXPECT_FALSE(plugin->backgroundTaskRegistry());
  std::vector<std::string> names;
  for (const auto& [pluginID, tools] : plugin->service()->toolsByPlugin()) {
    EXPECT_EQ(pluginID, PluginToolManager::pluginID);
    for (const auto& tool : tools) names.push_back(tool->name());
  }
  // Compared as a list, so the order in which the tools are registered is checked along with their
  // names.
  EXPECT_EQ(names, (std::vector<std::string>{"ls", "glob", "read_file", "write_file", "edit_file", "read_image",
                                             "run_command", "stop_background_task"}));
  // Ready without the agent loop's services links nothing and fails nothing.
  plugin->onReady(*kernel);
  EXPECT_FALSE(plugin->service()->conversationManager());
  plugin->onShutdown(*kernel);
  EXPECT_FALSE(plugin->service());
}

TEST_F(PluginToolManagerTest, ShutdownTakesThePageAndTheCardBackAndTheNextBootAddsThemOnce) {
  const auto settings = std::make_shared<kivo::provider_setting_view::DefaultSettingViewProviding>();
  const auto rendering = std::make_shared<kivo::provider_message_rendering::DefaultMessageRenderingProviding>();
  kernel->registerProvider<kivo::provider_setting_view::SettingViewProviding>(settings);
  kernel->registerProvider<kivo::provider_message_rendering::MessageRenderingProviding>(rendering);
  // Without storage: a second boot with storage fails on the registry the first one registered.
  registerServices(false);
  // (settings pages, message renderers) of the plugin
  const auto contributions = [&] {
    // Counted rather than looked up, so that a page added twice shows as 2 instead of passing for
    // present.
    const auto page = std::ranges::count_if(
        settings->entries(), [](const auto& entry) { return entry.id == "com.vorlane.kivo.plugin.tool-manager.tools"; });
    const auto card = std::ranges::count_if(
        rendering->renderers(), [](const auto& item) { return item.id == "core-background-task-notification"; });
    return std::pair{page, card};
  };
  using Counts = std::pair<std::ptrdiff_t, std::ptrdiff_t>;
  plugin->onBoot(*kernel);
  EXPECT_EQ(contributions(), (Counts{1, 1}));
  // The page and the renderer live in services that outlast the plugin, so the shutdown has to
  // remove them itself. If it did not, the second boot would find the old ones still there.
  plugin->onShutdown(*kernel);
  EXPECT_EQ(contributions(), (Counts{0, 0}));
  plugin->onBoot(*kernel);
  EXPECT_EQ(contributions(), (Counts{1, 1}));
  plugin->onShutdown(*kernel);
  // Lets work queued by the two boots and shutdowns finish while the kernel and services still
  // exist.
  mainActor.runUntilIdle();
}

TEST_F(PluginToolManagerTest, ToolsOfACallWithoutAProjectWorkInTheCurrentProject) {
  auto project = std::make_shared<kivo::provider_project::DefaultProjectProvider>();
  kernel->registerProvider<kivo::provider_project::ProjectProviding>(project);
  registerServices(false);
  plugin->onBoot(*kernel);
  const auto directory = kivo::test::makeTempDirectory("current-project");
  kivo::platform::paths::writeFileAtomically(directory / "marker.txt", "x");
  // The listing, or the failure of one without a folder to list (never the process's own folder).
  const auto listing = [&]() -> std::string {
    // The call passes no path, so the folder to list can come from nowhere but the current
    // project.
    auto running = kivo::platform::async::spawn(plugin->service()->tool("ls")->executeResult({}));
    mainActor.runUntilIdle();
    EXPECT_TRUE(running.isFinished());
    // Asking a failed task for its result throws, so both outcomes are turned into text and can be
    // compared in the same way.
    try {
      return running.result().content;
    } catch (const std::exception& error) {
      return error.what();
    }
  };
  const std::string noFolder =
      std::string("Failed to execute 'ls': ") + kivo::built_in_file_tools::noWorkspaceRootReason;

  EXPECT_EQ(listing(), noFolder);
  // The path is selected with a space before it and a newline after it, and the listing must still
  // find the folder.
  auto selecting = kivo::platform::async::spawn(project->selectProject(" " + directory.string() + "\n"));
  mainActor.runUntilIdle();
  EXPECT_NE(listing().find("marker.txt"), std::string::npos);
  // The tools hold the service weakly: once it is gone they have no project again.
  kernel->unregisterProvider<kivo::provider_project::ProjectProviding>();
  // The kernel's share went with the line above and this is the other one; while either remains,
  // the weak reference in the tools still finds the project.
  project.reset();
  EXPECT_EQ(listing(), noFolder);
}

TEST_F(PluginToolManagerTest, TheShutdownLeavesEveryRecordedCallOnDisk) {
  start();
  const auto manager = plugin->service();
  ASSERT_TRUE(manager->recordStore());
  ASSERT_TRUE(manager->jobRecordStore());
  EXPECT_EQ(manager->conversationManager(), conversations);
  manager->registerTool(std::make_shared<FakeTool>("read_file"), "test");

  // At the build level the announced call is run without waiting for an approval, in a batch that
  // starts once the main actor gets its turn.
  conversations->setAutomationLevel(AutomationLevel::build, conversation);
  const UUID turn = UUID::random();
  loop->announce({AgentLoopEvent::ToolCallsReceived{
      conversation, turn, UUID::random(), {MessageToolCall{.id = "c1", .name = "read_file", .arguments = "{}"}}}});
  mainActor.runUntilIdle();
  ASSERT_EQ(manager->jobsForTurn(turn).size(), 1u);
  // Taken while the store is open, so that it can be opened again from its path alone.
  const auto directory = manager->recordStore()->directory();
  EXPECT_EQ(directory.filename(), PluginToolManager::pluginID);
  // The main actor is not run between this and the reopening, so the record has to be on disk by
  // the time the shutdown returns.
  plugin->onShutdown(*kernel);

  // A second store over the same folder shares no memory with the first, so what it reads has to
  // come from the files.
  auto reopened = kivo::provider_tool_manager::ToolCallRecordStore::make(directory);
  auto reading = kivo::platform::async::spawn(reopened->recordsForTurn(turn));
  mainActor.runUntilIdle();
  ASSERT_TRUE(reading.isFinished());
  ASSERT_EQ(reading.result().size(), 1u);
  EXPECT_EQ(reading.result()[0].toolCallID, "c1");
}

TEST_F(PluginToolManagerTest, FinishedBackgroundTasksBecomeNoticesAndNoneOutlivesTheShutdown) {
  namespace bg = background_tasks_test;
  start();
  const auto registry = plugin->backgroundTaskRegistry();
  ASSERT_TRUE(registry);
  EXPECT_EQ(kernel->resolveProvider<kivo::background_tasks::BackgroundTaskRegistry>(), registry);
  EXPECT_EQ(plugin->service()->backgroundTaskRegistry(), registry);
  // Hands an already running process to the registry under a fresh task ID, owned by the given
  // conversation. The owner decides where the notice goes and which deletion stops the task.
  auto adopt = [&](bg::LaunchedProcess& process, const std::string& command, UUID owner) {
    return bg::await(mainActor,
                     registry->adoptProcess(registry->makeTaskID(), owner, command, process.handle, process.sink));
  };
  // Takes the record without checking that there is one, so it is meant for IDs the registry has
  // handed out.
  auto statusOf = [&](const std::string& id) { return bg::await(mainActor, registry->record(id))->status; };

  // A task that ends while a turn runs is told after the turn completed.
  loop->busy = true;
  auto quick = bg::launch(mainActor, "echo done");
  const auto quickRecord = adopt(quick, "echo done", conversation);
  ASSERT_TRUE(quick.exited->wait());
  statusOf(quickRecord.id);  // behind the registry's report of the end
  mainActor.runUntilIdle();
  // The task has ended, but the loop still reports an active turn, so its notice is held back.
  EXPECT_TRUE(messages->messages(conversation).empty());
  loop->busy = false;
  using kivo::provider_lifecycle_hooks::TurnEndReason;
  // A cancelled turn does not release the held notice, even though the loop is idle by now; the
  // completed turn below does.
  bg::await(mainActor, hooks->runTurnFinished({conversation, UUID::random(), TurnEndReason::cancelled}));
  EXPECT_TRUE(messages->messages(conversation).empty());
  bg::await(mainActor, hooks->runTurnFinished({conversation, UUID::random(), TurnEndReason::completed}));
  mainActor.runUntilIdle();
  const auto delivered = messages->messages(conversation);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_TRUE(kivo::background_tasks::isBackgroundTaskNotification(delivered[0]));

  // A deleted conversation's tasks stop with it; the shutdown stops the rest.
  const UUID other = UUID::random();
  auto owned = bg::launch(mainActor, "sleep 100");
  auto running = bg::launch(mainActor, "sleep 100");
  // The two processes differ in their owner alone, so stopping one and not the other shows that
  // the deletion goes by owner.
  const auto ownedRecord = adopt(owned, "sleep 100", other);
  const auto runningRecord = adopt(running, "sleep 100", conversation);
  // The deletion is reported to the service, not to the registry, so the service has to pass it
  // on.
  bg::await(mainActor, plugin->service()->conversationDeleted(other));
  EXPECT_EQ(statusOf(ownedRecord.id), kivo::background_tasks::BackgroundTaskStatus::stopped);
  EXPECT_EQ(statusOf(runningRecord.id), kivo::background_tasks::BackgroundTaskStatus::running);

  // A command the model sends to the background goes into the same registry.
  const auto handedOff =
      bg::await(mainActor,
                plugin->service()->execute(
                    call("c1", "run_command", R"({"command":"sleep 100","run_in_background":true,"unsandboxed":true})"),
                    conversation, UUID::random()));
  // The answer arrives while sleep 100 is still running; a call that waited for the command would
  // hold the test up for that long.
  EXPECT_TRUE(handedOff.content.starts_with("Command is running in the background.")) << handedOff.content;
  const auto tasks = bg::await(mainActor, registry->records(conversation));
  // The finished echo, the adopted sleep and the command just started. The task stopped above
  // belongs to the other conversation and is not counted; the finished one still is.
  ASSERT_EQ(tasks.size(), 3u);
  // Records come in the order the tasks were added, so the newest is last.
  const auto command = tasks.back();
  EXPECT_EQ(command.command, "sleep 100");
  EXPECT_EQ(command.status, kivo::background_tasks::BackgroundTaskStatus::running);

  plugin->onShutdown(*kernel);
  // The test's own pointer keeps the registry alive after the plugin has let go of it, so the
  // final states can still be read.
  EXPECT_EQ(statusOf(runningRecord.id), kivo::background_tasks::BackgroundTaskStatus::stopped);
  EXPECT_EQ(statusOf(command.id), kivo::background_tasks::BackgroundTaskStatus::stopped);
  // This process was launched by the tool, not by the test, so there is no exit event to wait for
  // and it must be gone as soon as the shutdown returns.
  EXPECT_TRUE(bg::hasEnded(command.processIdentifier));
  for (auto* process : {&owned, &running}) {
    // A process that was told to stop ends a little later, so its exit is awaited before the
    // system is asked whether it is gone.
    ASSERT_TRUE(process->exited->wait());
    EXPECT_TRUE(bg::hasEnded(process->handle.processIdentifier));
  }
  EXPECT_FALSE(plugin->backgroundTaskRegistry());
  EXPECT_EQ(messages->messages(conversation).size(), 1u);  // a stop at shutdown sends no notice
}

}  // namespace
