/*
 * Builds a conversation manager over a real store in a temporary directory, surrounds it with
 * fakes and turns what it announces into lines of text that tests can compare. A test usually
 * seeds rows or writes a state file, calls started(), acts on the manager and takes the journal's
 * lines. Deferred work runs only when the test drives the main actor, so rows and files are
 * checked after runUntilIdle() or advance(). The helpers that read rows and files go around the
 * manager, which keeps its memory and the disk separate in the checks. The fakes record the calls
 * that matter when a conversation goes away and answer the rest with empty results.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConversationStoreTests/StoreTestSupport.hpp"
#include "KernelCore/KernelCoreEventBus.hpp"
#include "KitLLM/Provider/SuperLLMProvider.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Log/LogSink.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"
#include "PluginConversationManager/ConversationEvents.hpp"
#include "PluginConversationManager/ConversationManager.hpp"
#include "PluginConversationManager/ConversationStore.hpp"
#include "ProviderAgentLoop/AgentLoopProviding.hpp"
#include "ProviderLLMManager/DefaultLLMManager.hpp"
#include "ProviderMessage/DefaultMessageManager.hpp"
#include "ProviderToolManager/ToolManagerProviding.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::test {

using platform::foundation::Date;
using platform::foundation::UUID;
using plugin_conversation_manager::ConversationManager;
using plugin_conversation_manager::ConversationStore;
using plugin_conversation_manager::NewConversation;
using provider_conversation::ConversationEvent;
using provider_conversation::ConversationSummary;

// From the store's tests: uuid(n), at1970(seconds), onStore(store, function), rawStore(directory).

// The last six characters of the id: how the journal names a conversation.
inline std::string tag(const UUID& id) { return id.uuidString().substr(30); }
// A missing id becomes "-", so an emptied selection is still visible in the journal.
inline std::string tag(const std::optional<UUID>& id) { return id ? tag(*id) : std::string("-"); }

// A stored top-level conversation created (and last active) at `seconds` after 1970.
inline void seed(ConversationStore& store, const UUID& id, double seconds, std::optional<UUID> parent = std::nullopt,
                 std::optional<std::string> title = std::nullopt,
                 std::optional<std::string> projectPath = std::nullopt) {
  // The row goes straight into the store, so no manager announces it or lists it until it reads
  // the store. The values are given by position and must follow the member order of
  // NewConversation. Passing a parent makes the row a child instead of a top-level conversation.
  onStore(store, [&](ConversationStore& s) {
    s.insertConversation(NewConversation{id, title, at1970(seconds), std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt, std::nullopt, projectPath, parent});
  });
}

// Reads the row itself and not the manager's memory. After a setter that writes in the background,
// let the main actor run first.
inline std::optional<ConversationSummary> stored(ConversationStore& store, const UUID& id) {
  return onStore(store, [&](ConversationStore& s) { return s.fetchSummary(id); });
}

// A file that does not exist gives an empty string and no error.
inline std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole content. The stream is a temporary that closes at the end of its statement,
// so the text is on disk before a manager is started.
inline void writeText(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// A provider that lists models and answers nothing.
class FakeLLMProvider final : public kit_llm::SuperLLMProvider {
 public:
  FakeLLMProvider(std::string id, std::string defaultModel, const std::vector<std::string>& models)
      : info_(id, "Fake", "", std::move(defaultModel), modelInfos(models), false, std::nullopt, std::nullopt,
              kit_llm::LLMProviderAPIFormat::openAI, "", std::nullopt) {}
  std::string id() const override { return info_.id; }
  kit_llm::LLMProviderInfo providerInfo() const override { return info_; }
  platform::async::Task<kit_llm::LLMResponse> send(kit_llm::LLMRequest) override { co_return kit_llm::LLMResponse{}; }

 private:
  // Static because it runs in the constructor's initializer list, while info_ is still being
  // built. The models differ only in their ids.
  static std::vector<kit_llm::LLMModelInfo> modelInfos(const std::vector<std::string>& ids) {
    std::vector<kit_llm::LLMModelInfo> infos;
    for (const auto& id : ids) {
      infos.emplace_back(id, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, false, true, false,
                         std::nullopt);
    }
    return infos;
  }
  kit_llm::LLMProviderInfo info_;
};

// An LLM manager with provider "alpha" (default model "a1", models "a1" and "a2") and provider
// "beta" (models "b1"), "beta"/"b1" selected.
inline std::shared_ptr<provider_llm_manager::DefaultLLMManager> makeLLMManager() {
  auto manager = std::make_shared<provider_llm_manager::DefaultLLMManager>();
  manager->registerProvider(std::make_shared<FakeLLMProvider>("alpha", "a1", std::vector<std::string>{"a1", "a2"}));
  // The default model is empty, so beta offers a provider that lists a model without naming a
  // default.
  manager->registerProvider(std::make_shared<FakeLLMProvider>("beta", "", std::vector<std::string>{"b1"}));
  // Selecting beta explicitly keeps the current selection apart from alpha, the provider
  // registered first, so a test can tell which of the two a model came from.
  manager->select("beta", "b1", provider_llm_manager::ModelSelectionReason::userSelected);
  return manager;
}

// The result of make() is dereferenced directly, so the provider and model passed in must form a
// valid pair.
inline std::string modelRaw(const std::string& provider, const std::string& model) {
  return kit_llm::LLMModelID::make(provider, model)->rawValue();
}

// An agent loop that runs no turns; it records which conversations were cancelled and lets a test
// look at the world at that moment.
class FakeAgentLoop final : public provider_agent_loop::AgentLoopProviding {
 public:
  // Ids are kept in the order of the calls, and repeated calls stay visible as repeated entries.
  std::vector<UUID> cancelled;
  // Runs inside cancel(), after the id has been recorded, so a test can check what still exists at
  // that point. It may be left empty.
  std::function<void(const UUID&)> onCancel;

  // Turns complete without doing anything, and the state queries below agree with that: idle, no
  // suspension and no active turn.
  Task<provider_agent_loop::AgentLoopOutcome> runTurn(UUID) override {
    co_return provider_agent_loop::AgentLoopOutcome::completed();
  }
  Task<provider_agent_loop::AgentLoopOutcome> resume(provider_agent_loop::AgentTurnResumeRequest, UUID) override {
    co_return provider_agent_loop::AgentLoopOutcome::completed();
  }
  void cancel(UUID id) override {
    cancelled.push_back(id);
    if (onCancel) onCancel(id);
  }
  provider_agent_loop::AgentLoopState state(UUID) const override { return provider_agent_loop::AgentLoopState::idle; }
  std::optional<provider_agent_loop::AgentLoopSuspension> pendingSuspension(UUID) const override {
    return std::nullopt;
  }
  bool hasActiveTurn(UUID) const override { return false; }
  std::optional<UUID> currentTurnID(UUID) const override { return std::nullopt; }
  void setLifecycleHooks(std::shared_ptr<provider_lifecycle_hooks::LifecycleHooksProviding>) override {}
};

// A tool manager without tools that records the conversations it was told are gone.
class RecordingToolManager final : public provider_tool_manager::ToolManagerProviding {
 public:
  std::vector<UUID> deletedConversations;
  // Runs within conversationDeleted(), after the id has been added, and may be left empty. It lets
  // a test check the order of the steps in a deletion.
  std::function<void(const UUID&)> onDeleted;

  std::vector<ToolPtr> tools() const override { return {}; }
  void registerTool(ToolPtr, const std::string&) override {}
  void unregisterTool(const std::string&) override {}
  std::vector<std::pair<std::string, std::vector<ToolPtr>>> toolsByPlugin() const override { return {}; }
  ToolPtr tool(const std::string&) const override { return nullptr; }
  std::optional<std::string> displayDescription(const kit_agent_tool::ToolCall&) const override { return std::nullopt; }
  std::optional<kit_agent_tool::CommandRiskLevel> riskLevel(const kit_agent_tool::ToolCall&) const override {
    return std::nullopt;
  }
  // The execution methods return default-constructed results and record nothing, so a test cannot
  // learn from this fake that a tool was run.
  Task<kit_agent_tool::ToolCallResult> execute(kit_agent_tool::ToolCall, UUID, std::optional<UUID>) override {
    co_return kit_agent_tool::ToolCallResult{};
  }
  Task<kit_agent_tool::ToolCallResult> executeApproved(kit_agent_tool::ToolCall, UUID, std::optional<UUID>) override {
    co_return kit_agent_tool::ToolCallResult{};
  }
  Task<kit_agent_tool::ToolCallResult> resolveApproval(std::string, kit_agent_tool::ToolCall, UUID,
                                                       std::optional<UUID>) override {
    co_return kit_agent_tool::ToolCallResult{};
  }
  Task<std::vector<provider_tool_manager::BatchToolResult>> executeBatch(std::vector<kit_agent_tool::ToolCall>,
                                                                         provider_tool_manager::ToolExecutionPolicy,
                                                                         UUID, std::optional<UUID>) override {
    co_return std::vector<provider_tool_manager::BatchToolResult>{};
  }
  Task<std::vector<provider_tool_manager::ToolCallRecord>> toolCallRecords(UUID) override {
    co_return std::vector<provider_tool_manager::ToolCallRecord>{};
  }
  Task<std::optional<kit_agent_tool::ToolCallResult>> latestResult(std::string) override { co_return std::nullopt; }
  Task<std::optional<kit_agent_tool::ToolCallResult>> cachedResult(std::string, UUID, std::optional<UUID>) override {
    co_return std::nullopt;
  }
  // This is a coroutine, so the id is recorded when the task runs, which may be later than the
  // call that created it.
  Task<void> conversationDeleted(UUID id) override {
    deletedConversations.push_back(id);
    if (onDeleted) onDeleted(id);
    co_return;
  }
  Task<void> turnsDeleted(std::vector<UUID>, UUID) override { co_return; }
};

// Everything the manager announces, in order, as text: observer events ("selected 00000000"),
// selection callbacks ("selection …") and kernel events ("bus:…").
class Journal {
 public:
  std::vector<std::string> lines;

  // Points the journal at one manager and, if given, its bus. Calling it again replaces the
  // handles from before but keeps the lines collected so far. The callbacks hold a pointer to this
  // journal, so it must stay where it is while attached.
  void attach(ConversationManager& manager, kernel_core::KernelCoreEventBus* bus = nullptr) {
    events_ = manager.addConversationObserver([this](const ConversationEvent& event) { lines.push_back(text(event)); });
    selection_ = manager.addSelectedConversationObserver(
        [this](const std::optional<UUID>& id) { lines.push_back("selection " + tag(id)); });
    // Done before the test for a bus. Without it, attaching a second manager to the same bus would
    // record every kernel event twice, and attaching without a bus would keep the earlier
    // subscriptions.
    cancelSubscriptions();
    if (!bus) return;
    using namespace plugin_conversation_manager;
    subscriptions_.push_back(bus->subscribe<ConversationsDidChangeEvent>(
        [this](const ConversationsDidChangeEvent&) { lines.push_back("bus:ConversationsDidChange"); }));
    subscriptions_.push_back(
        bus->subscribe<SelectedConversationDidChangeEvent>([this](const SelectedConversationDidChangeEvent& e) {
          lines.push_back("bus:SelectedConversationDidChange " + tag(e.conversationID));
        }));
    subscriptions_.push_back(bus->subscribe<ConversationDidCreateEvent>([this](const ConversationDidCreateEvent& e) {
      lines.push_back("bus:ConversationDidCreate " + tag(e.conversationID));
    }));
    subscriptions_.push_back(
        bus->subscribe<ConversationTitleDidChangeEvent>([this](const ConversationTitleDidChangeEvent& e) {
          lines.push_back("bus:ConversationTitleDidChange " + tag(e.conversationID));
        }));
  }

  // Returns the lines so far and leaves the list empty, so the next call covers only what happened
  // in between.
  std::vector<std::string> take() { return std::exchange(lines, {}); }

  // The bus can outlive the journal, and its callbacks would then write into a destroyed object.
  ~Journal() { cancelSubscriptions(); }

  static std::string text(const ConversationEvent& event) {
    // Indexed by the number of the event kind, so the names must stay in the order of
    // ConversationEvent::Kind; a new kind needs its name at the same position.
    static const char* const names[] = {"created",           "selected",        "deleted",          "updated",
                                        "markedActive",      "providerChanged", "verbosityChanged", "reasoningChanged",
                                        "automationChanged", "languageChanged", "listChanged"};
    std::string line = names[static_cast<int>(event.kind)];
    // Events without an id give the bare name, such as "listChanged". A selection is the
    // exception: losing it is written as "selected -".
    if (event.conversationID || event.kind == ConversationEvent::Kind::selected) {
      line += " " + tag(event.conversationID);
    }
    return line;
  }

 private:
  // Clearing the list after cancelling lets attach() and the destructor both call this, also when
  // there are no subscriptions.
  void cancelSubscriptions() {
    for (const auto& subscription : subscriptions_) subscription->cancel();
    subscriptions_.clear();
  }

  std::shared_ptr<provider_conversation::ConversationObserverHandle> events_;
  std::shared_ptr<provider_conversation::SelectedConversationObserverHandle> selection_;
  std::vector<std::shared_ptr<kernel_core::KernelEventSubscription>> subscriptions_;
};

// The lines of the conversation manager's log category while it lives.
struct ManagerLogCapture : LogCapture {
  // Create it before the action under test, as it holds only lines logged during its lifetime.
  ManagerLogCapture() : LogCapture(category("plugin.conversation-manager")) {}
  std::vector<std::string> lines() const { return texts(); }
};

// A manager over a real store in a fresh directory, with the in-memory message manager, a fake
// agent loop, a recording tool manager and a bus of its own, on a manual main actor.
class ManagerTest : public ::testing::Test {
 protected:
  // Outlives the main actor, which the bus posts to while it drains at the end.
  platform::notifications::NotificationCenter center;
  // The order of the members matters, since they are destroyed from the last to the first: the
  // journal leaves the bus, then the bus, the fakes and the store go, and the main actor ends
  // after them.
  platform::async::ScopedMainActor main;
  // Must come before the store, which is opened in it. GoogleTest builds a new fixture for each
  // test, so rows and state files do not carry over.
  std::filesystem::path directory = makeTempDirectory("conversations");
  std::shared_ptr<ConversationStore> store = ConversationStore::open(directory);
  std::shared_ptr<provider_message::DefaultMessageManager> messages =
      std::make_shared<provider_message::DefaultMessageManager>();
  std::shared_ptr<FakeAgentLoop> agent = std::make_shared<FakeAgentLoop>();
  std::shared_ptr<RecordingToolManager> tools = std::make_shared<RecordingToolManager>();
  std::shared_ptr<kernel_core::KernelCoreEventBus> bus = std::make_shared<kernel_core::KernelCoreEventBus>(center);
  Journal journal;

  // Whatever the test left running ends while everything it uses still exists.
  void TearDown() override { main.runUntilIdle(); }

  // Without a store the data directory and the other services are still set. There is no LLM
  // manager in the result; a test that needs one, or another write delay, changes the returned
  // value before passing it to started().
  ConversationManager::Dependencies dependencies(bool withStore = true) {
    ConversationManager::Dependencies result;
    if (withStore) result.store = store;
    result.dataDirectory = directory;
    result.messageManager = messages;
    result.toolManager = tools;
    result.agentTurn = agent;
    result.eventBus = bus;
    return result;
  }

  // Built, loaded and settled; the journal starts after the load.
  std::shared_ptr<ConversationManager> started(ConversationManager::Dependencies deps) {
    auto manager = std::make_shared<ConversationManager>(std::move(deps));
    // Attached before the load, so the load's events are recorded and then dropped below. A test
    // that wants to see them builds its manager by hand. With a second manager, the journal moves
    // over to the new one.
    journal.attach(*manager, bus.get());
    manager->loadInitialConversations();
    main.runUntilIdle();
    journal.take();
    return manager;
  }
  std::shared_ptr<ConversationManager> started() { return started(dependencies()); }

  std::filesystem::path stateFile() const { return directory / "state.json"; }

  // Runs an asynchronous operation to its end on the main actor.
  template <class T>
  T await(platform::async::Task<T> task) {
    // Spawning only starts the operation; runUntilIdle() carries it to its end, along with other
    // work already waiting on the main actor. It does not move the clock, so an operation that
    // waits for a delay would not be finished here.
    auto handle = platform::async::spawn(std::move(task));
    main.runUntilIdle();
    // EXPECT is used because the ASSERT macros return without a value, which a function returning
    // T does not allow.
    EXPECT_TRUE(handle.isFinished());
    return handle.result();
  }
};

}  // namespace kivo::test
