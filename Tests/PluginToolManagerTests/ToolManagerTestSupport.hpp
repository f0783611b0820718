/*
 * Gives each test a new tool manager wired to a conversation service in a temporary directory, one
 * conversation and turn to work in, and an observer that appends to a shared event list.
 * Asynchronous manager calls go through run(), which spawns the task and drains the main actor, so
 * a test reads as straight-line code. Tests register fake tools, act, then check results, run
 * counts and the collected events.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "PluginToolManager/ToolManager.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"
#include "ProviderToolManager/ToolCallRecordStore.hpp"
#include "ProviderToolManagerDefaultTests/ToolManagerTestSupport.hpp"
#include "Support/TestEnvironment.hpp"

namespace plugin_tool_manager_test {

using namespace tool_manager_test;
using kivo::platform::foundation::UUID;
using kivo::plugin_tool_manager::ToolManager;
using kivo::provider_conversation::AutomationLevel;
using kivo::provider_conversation::DefaultConversationManager;
using kivo::provider_tool_manager::ToolManagerEvent;

// A tool manager linked to an in-memory conversation service, with every event it sends.
struct ToolManagerFixture : ::testing::Test {
  ScopedMainActor mainActor;
  std::shared_ptr<DefaultConversationManager> conversations =
      std::make_shared<DefaultConversationManager>(kivo::test::makeTempDirectory("tool-manager-conversations"));
  std::shared_ptr<ToolManager> manager = ToolManager::make();
  std::vector<ToolManagerEvent> events;
  // Must stay declared after manager and events: it is built from the first, and its callback
  // writes to the second.
  std::shared_ptr<kivo::provider_tool_manager::ToolManagerObserverHandle> observation =
      manager->addObserver([this](const ToolManagerEvent& event) { events.push_back(event); });
  UUID conversation = conversations->createConversation("Test", std::nullopt, std::nullopt, std::nullopt);
  UUID turn = UUID::random();

  void SetUp() override { manager->setConversationManager(conversations); }

  void TearDown() override {
    // Tests that attach no store skip this. It has to happen here, while mainActor still exists to
    // drive the task.
    if (auto store = manager->recordStore()) run(store->stopFlushLoop());
  }

  template <class T>
  T run(Task<T> task) {
    auto handle = kivo::platform::async::spawn(std::move(task));
    // Nothing else drives the actor, so a task that is still waiting once the queue is idle fails
    // the check below.
    mainActor.runUntilIdle();
    EXPECT_TRUE(handle.isFinished());
    return handle.result();
  }

  std::shared_ptr<FakeTool> addTool(std::string name, CommandRiskLevel risk = CommandRiskLevel::low) {
    auto tool = std::make_shared<FakeTool>(std::move(name), risk);
    manager->registerTool(tool, "test");
    return tool;
  }

  std::shared_ptr<kivo::provider_tool_manager::ToolCallRecordStore> attachStore(
      const std::filesystem::path& directory = kivo::test::makeTempDirectory("tool-manager-store")) {
    auto store = kivo::provider_tool_manager::ToolCallRecordStore::make(directory);
    manager->setRecordStore(store);
    mainActor.runUntilIdle();
    return store;
  }

  template <class Case>
  std::vector<Case> eventsOf() const {
    return tool_manager_test::eventsOf<Case>(events);
  }

  static void answerWith(FakeTool& tool, ToolCallResult result) {
    // The result is captured by value, so the tool gives the same answer on each run, whatever the
    // arguments.
    tool.run = [result](const ToolArgumentDictionary&) { return result; };
  }
};

}  // namespace plugin_tool_manager_test
