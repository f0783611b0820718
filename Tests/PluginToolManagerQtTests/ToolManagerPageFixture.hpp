/*
 * Supplies the data behind the tool manager page tests. The constructor attaches the record store
 * to the manager and enqueues three entries one after another, running the main actor until idle
 * each time, and model() then builds view models over that same pair. The destructor uses the
 * actor again to stop the store's flush loop, so the ScopedMainActor passed in must outlive the
 * fixture.
 */
#pragma once
// A tool manager with a few tools of its own beside the built-in ones and a history store in a
// temporary folder holding one call of each kind: a success with a Chinese argument and result, a
// failure with its error text, and a call with an Arabic display name and no result.

#include <memory>
#include <string>

#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Foundation/Date.hpp"
#include "PluginToolManager/ToolManager.hpp"
#include "PluginToolManager/ToolManagerCapability.hpp"
#include "PluginToolManager/ToolManagerViewModel.hpp"
#include "ProviderToolManager/ToolCallRecordStore.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::plugin_tool_manager::testing {

struct ToolManagerPageFixture {
  explicit ToolManagerPageFixture(platform::async::ScopedMainActor& main) : main(main) {
    using provider_tool_manager::ToolCallRecordStore;
    using platform::foundation::Date;
    manager->setRecordStore(store);
    const auto conversation = platform::foundation::UUID::parse("6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8").value();
    const auto turn = platform::foundation::UUID::parse("0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9").value();
    // Fills what the three calls share; the start equals the creation time and the risk is low
    // unless changed afterwards. A display name, result or duration is set only where a case needs
    // it.
    auto entry = [&](std::string tool, double at) {
      ToolCallRecordStore::Entry e{};
      e.toolName = std::move(tool);
      e.conversationID = conversation;
      e.turnID = turn;
      e.createdAt = Date::fromTimeIntervalSince1970(at);
      e.startedAt = e.createdAt;
      e.riskLevel = "low";
      return e;
    };
    auto read = entry("read_file", 1781870400);  // 2026-06-19 12:00 UTC
    read.toolDisplayName = "Read File";
    read.toolCallID = "call_7f3a";
    read.argumentsJSON = R"({"path":"文档/项目说明.md","limit":200})";
    read.resultContent = "# 项目说明\n本项目用于演示工具调用日志。";
    read.completedAt = read.startedAt.addingTimeInterval(0.42);
    read.duration = 0.42;
    enqueue(read);
    // 300 seconds after the first call, so 12:05 UTC. It has no display name, so the page has only
    // run_command to show.
    auto failed = entry("run_command", 1781870700);
    failed.argumentsJSON = R"({"command":"make 测试"})";
    failed.resultContent = "Command failed with exit code 2: make: *** No rule to make target '测试'.";
    failed.resultIsError = true;
    failed.riskLevel = "medium";
    failed.duration = 1.25;
    enqueue(failed);
    // 300 seconds before the first call, so 11:55 UTC. The oldest entry is enqueued last, which
    // makes insertion order differ from time order.
    auto arabic = entry("glob", 1781870100);
    arabic.toolDisplayName = "بحث الملفات";
    arabic.argumentsJSON = R"({"pattern":"**/*.md"})";
    enqueue(arabic);
  }
  ~ToolManagerPageFixture() {
    // The stop task is run here, in the destructor's body, while the store and manager members
    // still exist.
    auto stop = platform::async::spawn(store->stopFlushLoop());
    main.runUntilIdle();
  }

  void enqueue(provider_tool_manager::ToolCallRecordStore::Entry entry) {
    platform::async::spawn(store->enqueue(std::move(entry)));
    main.runUntilIdle();
  }
  // Each call gives a new view model, so a mode selected in one does not carry over to the next,
  // while the history stays shared.
  std::shared_ptr<ToolManagerViewModel> model() {
    return std::make_shared<ToolManagerViewModel>(std::make_shared<ToolManagerCapabilityAdapter>(manager, store));
  }

  platform::async::ScopedMainActor& main;
  std::shared_ptr<ToolManager> manager = ToolManager::make();
  std::shared_ptr<provider_tool_manager::ToolCallRecordStore> store =
      provider_tool_manager::ToolCallRecordStore::make(test::makeTempDirectory("tool-manager-pages"));
};

}  // namespace kivo::plugin_tool_manager::testing
