#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "KernelCore/AsyncSuperPlugin.hpp"
#include "KernelCore/KernelCoreContainer.hpp"
#include "KivoFactory/BootstrapFailureClassifier.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Sleep.hpp"
#include "Platform/Async/Spawn.hpp"

namespace kivo::kivo_factory {
namespace {

using namespace std::chrono_literals;
using kernel_core::KernelCoreContainer;
using kernel_core::KernelCoreError;
using platform::async::Task;
using Classifier = BootstrapFailureClassifier;

class ScriptedPlugin : public kernel_core::AsyncSuperPlugin {
 public:
  std::string id() const override { return "com.example.scripted"; }
  kernel_core::PluginMetadata metadata() const override {
    return kernel_core::PluginMetadata(id(), std::nullopt, "", "1.0.0", kernel_core::PluginCategory::general,
                                       kernel_core::PluginStage::stable,
                                       kernel_core::PluginEnablePolicy::enabledByDefault, {});
  }
  Task<void> onBootAsync(KernelCoreContainer&) override {
    if (bootOverruns) co_await platform::async::sleepFor(1h);
  }
  void onReady(KernelCoreContainer&) override {
    if (readyFails) throw std::runtime_error("the index is corrupt");
  }

  bool bootOverruns = false;
  bool readyFails = false;
};

// Starts the plugin with the standard time-outs, as the host does, and returns the start's error.
std::exception_ptr failedStart(std::shared_ptr<ScriptedPlugin> plugin) {
  platform::async::ScopedMainActor main;
  KernelCoreContainer kernel;
  auto start =
      platform::async::spawn(kernel.startPluginsAsync({plugin}, kernel_core::KernelLifecycleTimeout::standard));
  main.runUntilIdle();
  main.advance(30s);
  EXPECT_TRUE(start.isFinished());
  try {
    start.result();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

TEST(BootstrapFailureClassifierTest, AFailedReadyCallbackNamesThePluginThePhaseAndItsError) {
  auto plugin = std::make_shared<ScriptedPlugin>();
  plugin->readyFails = true;

  const auto report = Classifier::report(Classifier::context(failedStart(plugin)), BootstrapSpaceVerdict::unknown());

  EXPECT_EQ(report, BootstrapFailureReport(BootstrapFailureKind::pluginBootFailed(), "com.example.scripted", "ready",
                                           "the index is corrupt"));
}

TEST(BootstrapFailureClassifierTest, ABootTimeoutNamesThePluginAndTheBootPhase) {
  auto plugin = std::make_shared<ScriptedPlugin>();
  plugin->bootOverruns = true;

  const auto report = Classifier::report(Classifier::context(failedStart(plugin)), BootstrapSpaceVerdict::unknown());

  EXPECT_EQ(report, BootstrapFailureReport(BootstrapFailureKind::pluginBootFailed(), "com.example.scripted", "boot",
                                           "Plugin 'com.example.scripted' exceeded the boot lifecycle timeout"));
}

TEST(BootstrapFailureClassifierTest, OtherErrorsAreUnknownWithTheirOwnDescription) {
  const auto cycle = std::make_exception_ptr(KernelCoreError::pluginDependencyCycle({"alpha", "beta", "alpha"}));
  EXPECT_EQ(Classifier::report(Classifier::context(cycle), BootstrapSpaceVerdict::unknown()),
            BootstrapFailureReport(BootstrapFailureKind::unknown(), std::nullopt, std::nullopt,
                                   "Plugin dependency cycle detected: alpha -> beta -> alpha"));

  const auto plain = std::make_exception_ptr(std::runtime_error("no database"));
  EXPECT_EQ(Classifier::context(plain), BootstrapFailureContext(std::nullopt, std::nullopt, "no database"));
}

TEST(BootstrapFailureClassifierTest, AnInsufficientVerdictWinsOverAPluginAndTheDetailCounts) {
  const BootstrapFailureContext context("p", "boot", "detail");

  EXPECT_EQ(Classifier::report(context, BootstrapSpaceVerdict::insufficient(10, 20)),
            BootstrapFailureReport(BootstrapFailureKind::insufficientDiskSpace(10, 20), "p", "boot", "detail"));
  EXPECT_EQ(Classifier::report(BootstrapFailureContext(std::nullopt, "ready", "x"), BootstrapSpaceVerdict::sufficient())
                .kind(),
            BootstrapFailureKind::pluginBootFailed());
  EXPECT_NE(BootstrapFailureReport(BootstrapFailureKind::unknown(), std::nullopt, std::nullopt, "a"),
            BootstrapFailureReport(BootstrapFailureKind::unknown(), std::nullopt, std::nullopt, "b"));
  EXPECT_NE(BootstrapFailureKind::insufficientDiskSpace(10, 20), BootstrapFailureKind::insufficientDiskSpace(10, 21));
}

}  // namespace
}  // namespace kivo::kivo_factory
