// The registry, the authorization decision, the links and the job operations of the tool manager.
#include "PluginToolManager/ToolManager.hpp"

#include "BackgroundTasks/StopBackgroundTaskTool.hpp"
#include "BuiltInCommandTool/ShellTool.hpp"
#include "BuiltInFileTools/EditFileTool.hpp"
#include "BuiltInFileTools/FileReadWriteTools.hpp"
#include "BuiltInFileTools/ListingTools.hpp"
#include "BuiltInFileTools/ReadImageTool.hpp"
#include "KitFileSystem/WorkspaceReadFileState.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "PluginToolManager/ToolManagerEventManager.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderToolManager/ToolCallRecordStore.hpp"
#include "ProviderToolManager/ToolJobRecordStore.hpp"
#include "ToolJobScheduler/ToolExecutionManager.hpp"

namespace kivo::plugin_tool_manager {

using kit_agent_tool::CommandRiskLevel;
using platform::async::Task;
using platform::foundation::UUID;
using provider_conversation::AutomationLevel;
using provider_tool_manager::ToolAuthorizationDecision;
using provider_tool_manager::ToolExecutionPolicy;
using provider_tool_manager::ToolJobObserverHandle;
using provider_tool_manager::ToolManagerEvent;
using provider_tool_manager::ToolManagerObserverHandle;

namespace {

constexpr const char* builtInToolsPluginID = "com.vorlane.kivo.plugin.tool-manager";
// The foreground budget of a command that names none, in seconds.
constexpr double builtInCommandTimeout = 120.0;
constexpr const char* chatModeBlockedReason = "Tool execution was blocked because this conversation is in Chat mode.";

}  // namespace

// The private constructor makes this the only way to create a manager, which guarantees the shared
// ownership that shared_from_this() relies on in the links and job operations below.
std::shared_ptr<ToolManager> ToolManager::make() { return std::shared_ptr<ToolManager>(new ToolManager()); }

// The event manager, the scheduler and the read-file state exist from construction on. The stores,
// the conversation service and the background-task registry are linked later, so code using those
// has to cope with null.
ToolManager::ToolManager()
    : eventManager_(std::make_shared<ToolManagerEventManager>()),
      toolExecutionManager_(tool_job_scheduler::ToolExecutionManager::make()),
      readFileState_(std::make_shared<kit_file_system::WorkspaceReadFileState>()) {
  // A path for every conversation that ran a tool, for the life of the process: four entries to a
  // bucket keep the bucket array a quarter of its size.
  projectPaths_.max_load_factor(4.0f);
}

ToolManager::~ToolManager() = default;

// Links

void ToolManager::setRecordStore(std::shared_ptr<provider_tool_manager::ToolCallRecordStore> store) {
  // Compared before the move below replaces the member. Setting the same store again starts no
  // second flush loop, and setting null detaches the store without starting anything.
  const bool isNewStore = store && store != recordStoreValue_;
  recordStoreValue_ = std::move(store);
  if (!isNewStore) return;
  // The task captures its own pointer to the store instead of reading recordStoreValue_, which a
  // later call may replace.
  platform::async::spawn([store = recordStoreValue_]() -> Task<void> { co_await store->startFlushLoop(); });
}

void ToolManager::setJobRecordStore(std::shared_ptr<provider_tool_manager::ToolJobRecordStore> store) {
  jobRecordStore_ = store;
  toolExecutionManager_->setJobRecordStore(std::move(store));
}

kit_agent_tool::ToolExecutionContext::ProjectPathProvider ToolManager::projectPathProvider(UUID conversationID) const {
  // The provider is handed to the scheduler and may be called long after this returns, so it holds
  // the manager weakly and finds the conversation service anew on each call.
  return [weak = std::weak_ptr<const ToolManager>(shared_from_this()),
          conversationID]() -> Task<std::optional<std::string>> {
    const auto manager = weak.lock();
    auto lookup = provider_conversation::conversationProjectPath(manager ? manager->conversationManager() : nullptr,
                                                                 conversationID);
    co_return co_await std::move(lookup);
  };
}

// Answers without waiting: first from the remembered paths, then from the listed conversations,
// remembering what it finds there. The outer optional says whether the answer is known and the
// inner one whether there is a folder.
ToolManager::KnownProject ToolManager::knownProjectPath(UUID conversationID) const {
  if (const auto known = projectPaths_.find(conversationID); known != projectPaths_.end()) {
    // Both branches build the inner optional, so a remembered null comes back as "known, no
    // project". A plain nullopt here would mean "not known" and would send callers looking again.
    return known->second ? std::optional<std::string>(*known->second) : std::optional<std::string>();
  }
  // The answer given without a service is not remembered, so the conversation is looked up
  // properly once a service is linked.
  const auto conversations = conversationManager();
  // Without a conversation service no conversation has a project.
  if (!conversations) return std::optional<std::string>();
  for (const auto& summary : conversations->conversations()) {
    if (summary.id != conversationID) continue;
    std::optional<std::string> path;
    // A path of " /work/app\n" becomes "/work/app", and one of blanks only becomes empty and then
    // counts as no project.
    if (summary.projectPath) path = platform::unicode::trimWhitespaceAndNewlines(*summary.projectPath);
    if (path && path->empty()) path.reset();
    rememberProjectPath(conversationID, path);
    return path;
  }
  // The conversation is not listed, so its folder stays unknown and nothing is remembered; a later
  // call tries again.
  return std::nullopt;
}

Task<std::optional<std::string>> ToolManager::lookUpProjectPath(UUID conversationID) {
  // Holds the manager across the await below, since the answer is written into its members
  // afterwards.
  auto self = shared_from_this();
  if (auto known = knownProjectPath(conversationID)) co_return *known;
  const auto provider = projectPathProvider(conversationID);
  auto asking = provider();
  std::optional<std::string> path = co_await std::move(asking);
  // An answer of "no project" is remembered too, so the next look-up for this conversation is
  // answered without waiting.
  rememberProjectPath(conversationID, path);
  co_return path;
}

void ToolManager::rememberProjectPath(UUID conversationID, const std::optional<std::string>& path) const {
  // insert returns the existing element for a folder already in the set, so two conversations in
  // "/work/app" point to one string. The pointers survive rehashing, because unordered_set never
  // moves its elements, but erasing a folder would leave dangling pointers in projectPaths_.
  projectPaths_.insert_or_assign(conversationID, path ? &*projectFolders_.insert(*path).first : nullptr);
}

void ToolManager::registerBuiltInTools(const built_in_file_tools::WorkspaceRootProvider& workspaceRootProvider) {
  namespace tools = built_in_file_tools;
  // The tools end up in this manager's own registry, so a strong capture in their callbacks would
  // form a cycle and the manager would never be destroyed.
  std::weak_ptr<ToolManager> weak = shared_from_this();
  // The background-task registry is fetched on each call rather than captured, so one that is set
  // after the tools are registered is still found.
  auto registry = [weak]() -> std::shared_ptr<background_tasks::BackgroundTaskRegistry> {
    const auto manager = weak.lock();
    return manager ? manager->backgroundTaskRegistry() : nullptr;
  };
  // The conversation selected in the conversation service, once that is linked at ready.
  auto selectedConversation = [weak]() -> std::optional<UUID> {
    const auto manager = weak.lock();
    const auto conversations = manager ? manager->conversationManager() : nullptr;
    return conversations ? conversations->selectedConversationID() : std::nullopt;
  };
  // The read, write and edit tools share one read-file state, so what one notes there the others
  // can see. The initializers run in order, left to right: ShellTool copies registry before the
  // last element moves it, and swapping those two would hand ShellTool an empty function.
  const std::vector<ToolPtr> builtIn{
      std::make_shared<tools::ListDirectoryTool>(workspaceRootProvider),
      std::make_shared<tools::GlobTool>(workspaceRootProvider),
      std::make_shared<tools::ReadFileTool>(workspaceRootProvider, readFileState_),
      std::make_shared<tools::WriteFileTool>(workspaceRootProvider, readFileState_),
      std::make_shared<tools::EditFileTool>(workspaceRootProvider, readFileState_),
      std::make_shared<tools::ReadImageTool>(workspaceRootProvider),
      std::make_shared<built_in_command_tool::ShellTool>(builtInCommandTimeout, workspaceRootProvider, registry,
                                                         std::move(selectedConversation)),
      std::make_shared<background_tasks::StopBackgroundTaskTool>(std::move(registry))};
  // Each registration emits its own ToolsChanged, so observers already attached hear eight events
  // here.
  for (const auto& tool : builtIn) registerTool(tool, builtInToolsPluginID);
}

// Observers and jobs

std::shared_ptr<ToolManagerObserverHandle> ToolManager::addObserver(Observer observer) {
  return eventManager_->addObserver(std::move(observer));
}

std::shared_ptr<ToolJobObserverHandle> ToolManager::addJobObserver(JobObserver observer) {
  return toolExecutionManager_->addJobObserver(std::move(observer));
}

std::vector<ToolManager::ToolJob> ToolManager::submitJobs(std::vector<ToolCall> calls, bool authorized,
                                                          UUID conversationID, std::optional<UUID> turnID) {
  // Unauthorized calls never reach the scheduler, so the empty list means that no job exists for
  // them.
  if (!authorized) return {};
  return submitJobs(std::move(calls), ToolExecutionPolicy::autoExecute, conversationID, turnID);
}

std::vector<ToolManager::ToolJob> ToolManager::submitJobs(std::vector<ToolCall> calls, ToolExecutionPolicy policy,
                                                          UUID conversationID, std::optional<UUID> turnID) {
  // Tools are looked up by name when the scheduler asks, not when the calls are submitted. A tool
  // unregistered in between is therefore no longer found, and once the manager is gone every name
  // gives null.
  std::weak_ptr<const ToolManager> weak = shared_from_this();
  auto lookup = [weak](const std::string& name) -> ToolPtr {
    const auto manager = weak.lock();
    return manager ? manager->registry_.tool(name) : nullptr;
  };
  return toolExecutionManager_->submitJobs(std::move(calls), policy, conversationID, turnID, std::move(lookup),
                                           projectPathProvider(conversationID));
}

// The job queries and cancellations from here on go straight to the scheduler; the manager keeps
// no job list of its own that would have to be kept in step.
std::optional<ToolManager::ToolJob> ToolManager::job(const std::string& id) const {
  return toolExecutionManager_->job(id);
}

std::vector<ToolManager::ToolJob> ToolManager::jobsForTurn(UUID turnID) const {
  return toolExecutionManager_->jobsForTurn(turnID);
}

std::optional<ToolManager::ToolJob> ToolManager::job(const std::string& toolCallID, UUID conversationID,
                                                     std::optional<UUID> turnID) const {
  return toolExecutionManager_->job(toolCallID, conversationID, turnID);
}

void ToolManager::cancelJob(const std::string& id) { toolExecutionManager_->cancelJob(id); }

void ToolManager::cancelJobsForTurn(UUID turnID) { toolExecutionManager_->cancelJobsForTurn(turnID); }

void ToolManager::cancelJobsForConversation(UUID conversationID) {
  toolExecutionManager_->cancelJobsForConversation(conversationID);
}

std::vector<ToolManager::ToolJob> ToolManager::jobsForConversation(UUID conversationID) const {
  return toolExecutionManager_->jobsForConversation(conversationID);
}

// Registry and authorization

std::vector<ToolManager::ToolPtr> ToolManager::tools() const { return registry_.tools(); }

// The registry changes before the event goes out. Observers run synchronously inside emit, so one
// that calls tools() from its handler already sees the new state.
void ToolManager::registerTool(ToolPtr tool, const std::string& pluginID) {
  registry_.add(std::move(tool), pluginID);
  eventManager_->emit({ToolManagerEvent::ToolsChanged{}});
}

// The event is sent whether or not a tool of that name was registered.
void ToolManager::unregisterTool(const std::string& name) {
  registry_.remove(name);
  eventManager_->emit({ToolManagerEvent::ToolsChanged{}});
}

// The wait may outlive the manager: its events then reach no one.
Task<void> ToolManager::arrivingTools(UUID conversationID) {
  std::weak_ptr<ToolManagerEventManager> events = eventManager_;
  return registry_.awaitArrivals(conversationID, [events](const ToolManagerEvent& event) {
    if (const auto manager = events.lock()) manager->emit(event);
  });
}

std::vector<std::pair<std::string, std::vector<ToolManager::ToolPtr>>> ToolManager::toolsByPlugin() const {
  return registry_.toolsByPlugin();
}

ToolManager::ToolPtr ToolManager::tool(const std::string& name) const { return registry_.tool(name); }

std::optional<std::string> ToolManager::displayDescription(const ToolCall& call) const {
  return registry_.displayDescription(call);
}

std::optional<CommandRiskLevel> ToolManager::riskLevel(const ToolCall& call) const { return registry_.riskLevel(call); }

// Cannot wait for the conversation service, so it decides with the folder known right now. The
// same call may need approval while the folder is unknown and pass once it has been learnt.
ToolAuthorizationDecision ToolManager::authorizationDecision(const ToolCall& call, UUID conversationID) const {
  return decide(call, conversationID, knownProjectPath(conversationID));
}

// The checks run from the broadest to the narrowest and the first match decides: an unregistered
// name, then the automation level, then the tool's own demand for approval, then the risk. Chat
// and autonomous return before any risk is computed, so the project folder only matters in build
// mode or without a conversation service.
ToolAuthorizationDecision ToolManager::decide(const ToolCall& call, UUID conversationID,
                                              const KnownProject& project) const {
  const auto tool = registry_.tool(call.name);
  if (!tool) return ToolAuthorizationDecision::autoApproved();
  if (const auto conversations = conversationManager()) {
    switch (conversations->automationLevel(conversationID)) {
      case AutomationLevel::chat:
        return ToolAuthorizationDecision::blocked(chatModeBlockedReason);
      case AutomationLevel::autonomous:
        return ToolAuthorizationDecision::autoApproved();
      // Build leaves the switch for the checks below, the same path taken when no conversation
      // service is linked.
      case AutomationLevel::build:
        break;
    }
  }
  // Asked before the risk, so a tool that demands approval gets it even for a call rated low.
  if (registry_.requiresApproval(call)) return ToolAuthorizationDecision::requiresUserApproval();
  // Where the call reaches counts: a file tool's path outside the project makes it high.
  if (!project && tool->riskDependsOnProject()) return ToolAuthorizationDecision::requiresUserApproval();
  // Flattens the two optionals: a known "/work/app" is passed on, while a known lack of a project
  // and an unknown folder both become none. The unknown case only gets here for tools whose risk
  // does not depend on the folder.
  const auto level = registry_.riskLevel(call, project.value_or(std::nullopt));
  // A call without a risk level is treated like a high one, so a missing rating leads to a
  // question and never to a silent run.
  if (!level || *level == CommandRiskLevel::high) return ToolAuthorizationDecision::requiresUserApproval();
  return ToolAuthorizationDecision::autoApproved();
}

std::string ToolManager::cacheKey(UUID conversationID, const std::optional<UUID>& turnID,
                                  const std::string& toolCallID) {
  // A call without a turn gets "nil" in the middle, as in "<conversation>|nil|call_1", and so
  // never shares a key with the same call id inside a turn. The call id comes last, so a "|"
  // within it cannot be confused with the separators before it.
  return conversationID.uuidString() + "|" + (turnID ? turnID->uuidString() : std::string("nil")) + "|" + toolCallID;
}

}  // namespace kivo::plugin_tool_manager
