/*
 * Stands in for the plugin kernel, so that tests of the manager page decide which plugins exist,
 * which are enabled and which switches fail. A test fills the capability's public fields and hands
 * it to the view model. Enabling and disabling run through one coroutine, which logs the call,
 * waits on the clock and then changes the enabled set or sets an error. No events are sent, so a
 * change shows up when the state is read again.
 */
#pragma once

// A kernel of plugins for the plugin manager's tests: plugins of any policy and category, and a
// capability whose switches take 100 ms of the manual clock and fail for chosen ids.

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KernelCore/SuperPlugin.hpp"
#include "Platform/Async/Sleep.hpp"
#include "PluginPluginManager/PluginManagementViewModel.hpp"

namespace kivo::plugin_plugin_manager::testing {

using kernel_core::PluginEnablePolicy;
using kernel_core::PluginStage;
using platform::async::Task;

class FakePlugin final : public kernel_core::SuperPlugin {
 public:
  // The id is taken from the metadata, so the two cannot disagree.
  explicit FakePlugin(PluginMetadata metadata) : metadata_(std::move(metadata)) {}
  std::string id() const override { return metadata_.id; }
  PluginMetadata metadata() const override { return metadata_; }

 private:
  PluginMetadata metadata_;
};

inline provider_plugin_managing::PluginPtr plugin(std::string id, PluginEnablePolicy policy, PluginCategory category = PluginCategory::general,
                                                  std::string name = "", std::string description = "",
                                                  PluginStage stage = PluginStage::stable) {
  // An empty name is passed on as no name at all, which lets a test cover plugins without a
  // display name.
  return std::make_shared<FakePlugin>(PluginMetadata(id, name.empty() ? std::optional<std::string>() : std::optional(name),
                                                     std::move(description), "1.0", category, stage, policy, {}));
}

// Switches take 100 ms of the manual clock; ids in `failing` fail with "<id> failed".
class FakeCapability final : public PluginManagementCapability {
 public:
  std::vector<provider_plugin_managing::PluginPtr> list;
  std::set<std::string> enabled;
  std::set<std::string> failing;
  std::vector<std::string> calls;
  std::optional<std::string> lastError;

  std::vector<provider_plugin_managing::PluginPtr> plugins() const override { return list; }
  std::optional<std::string> lastErrorDescription() const override { return lastError; }
  bool isPluginEnabled(const std::string& id) const override { return enabled.contains(id); }
  Task<bool> enablePlugin(std::string id) override { return change(std::move(id), true); }
  Task<bool> disablePlugin(std::string id) override { return change(std::move(id), false); }
  std::shared_ptr<provider_plugin_managing::PluginManagingObserverHandle> observe(
      std::function<void(const provider_plugin_managing::PluginManagingEvent&)>) override {
    // The callback is dropped and there is no handle to return, so the code under test has to
    // accept null here.
    return nullptr;
  }

 private:
  // The id is taken by value because the coroutine suspends: its own copy must outlive the
  // caller's string.
  Task<bool> change(std::string id, bool on) {
    // Logged before the wait, with "+" for enabling and "-" for disabling, so a test can see a
    // switch that is still under way.
    calls.push_back((on ? "+" : "-") + id);
    co_await platform::async::sleepFor(std::chrono::milliseconds(100));
    // Checked after the wait, so a failing switch also takes its 100 ms. It leaves the enabled set
    // as it was, and the error text stays until a later switch succeeds.
    if (failing.contains(id)) {
      lastError = id + " failed";
      co_return false;
    }
    lastError.reset();
    if (on) enabled.insert(id);
    else enabled.erase(id);
    co_return true;
  }
};

// Answers that no plugin has an about entry, for tests that do not need documentation.
class NoDocs final : public PluginManagerDocsCapability {
 public:
  std::optional<provider_docs_view::DocsEntry> aboutEntry(const std::string&) const override { return std::nullopt; }
  bool isDefaultAboutProvider(const std::string&) const override { return false; }
};

}  // namespace kivo::plugin_plugin_manager::testing
