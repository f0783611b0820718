#include <gtest/gtest.h>

#include "KernelCore/KernelCoreError.hpp"
#include "Platform/Async/Cancellation.hpp"

namespace kivo::kernel_core {
namespace {

std::exception_ptr runtimeError(const char* text) { return std::make_exception_ptr(std::runtime_error(text)); }

TEST(KernelCoreErrorTest, DescriptionsAreTheFixedSentences) {
  struct Row {
    KernelCoreError error;
    const char* description;
  };
  const Row rows[] = {
      {KernelCoreError::providerAlreadyRegistered("KitLLM.LLMManaging"),
       "Provider 'KitLLM.LLMManaging' is already registered"},
      {KernelCoreError::providerNotRegistered("T"), "Provider 'T' is not registered"},
      {KernelCoreError::providerNotFound("T"), "Provider 'T' is not found"},
      {KernelCoreError::pluginAlreadyRegistered("a"), "Plugin 'a' is already registered"},
      {KernelCoreError::pluginNotFound("a"), "Plugin 'a' not found"},
      {KernelCoreError::pluginDependencyMissing("a", "b"), "Plugin 'a' requires missing plugin 'b'"},
      {KernelCoreError::pluginDependencyCycle({"alpha", "beta", "alpha"}),
       "Plugin dependency cycle detected: alpha -> beta -> alpha"},
      {KernelCoreError::pluginDependencyCycle({}), "Plugin dependency cycle detected: "},
      {KernelCoreError::invalidLifecycleOperation("unload plugin", KernelLifecycleState::stopped),
       "Cannot unload plugin while kernel is stopped"},
      {KernelCoreError::asyncLifecycleRequired("a"), "Plugin 'a' requires the asynchronous kernel lifecycle"},
      {KernelCoreError::pluginRequired("a"), "Plugin 'a' is required and cannot be disabled"},
      {KernelCoreError::pluginDependencyDisabled("a", "b"), "Plugin 'a' requires enabled plugin 'b'"},
      {KernelCoreError::lifecycleTimeout("a", "boot"), "Plugin 'a' exceeded the boot lifecycle timeout"},
      {KernelCoreError::pluginLifecycleFailed("a", "ready", runtimeError("no model")),
       "Plugin 'a' failed during ready: no model"},
      {KernelCoreError::pluginLifecycleFailed("a", "boot", runtimeError("")), "Plugin 'a' failed during boot: "},
      {KernelCoreError::pluginLifecycleFailed("a", "boot",
                                              std::make_exception_ptr(KernelCoreError::lifecycleTimeout("a", "boot"))),
       "Plugin 'a' failed during boot: Plugin 'a' exceeded the boot lifecycle timeout"},
      {KernelCoreError::contributionOwnerUnavailable(),
       "A plugin contribution must be registered during a plugin lifecycle callback or with an explicit owner"},
      {KernelCoreError::pluginDependencyMissing("it's", "o'clock"), "Plugin 'it's' requires missing plugin 'o'clock'"},
  };
  for (const auto& row : rows) EXPECT_STREQ(row.error.what(), row.description);
}

TEST(KernelCoreErrorTest, LifecycleFailureOnlyForPluginLifecycleFailed) {
  const auto underlying = runtimeError("boom");
  const auto failed = std::make_exception_ptr(KernelCoreError::pluginLifecycleFailed("a", "boot", underlying));
  const auto failure = KernelCoreError::lifecycleFailure(failed);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->pluginID, "a");
  EXPECT_EQ(failure->phase, "boot");
  EXPECT_EQ(failure->underlying, underlying);

  EXPECT_FALSE(
      KernelCoreError::lifecycleFailure(std::make_exception_ptr(KernelCoreError::lifecycleTimeout("a", "boot"))));
  EXPECT_FALSE(KernelCoreError::lifecycleFailure(underlying));
  EXPECT_FALSE(KernelCoreError::lifecycleFailure(std::make_exception_ptr(platform::async::CancellationError())));
  EXPECT_FALSE(KernelCoreError::lifecycleFailure(nullptr));
}

}  // namespace
}  // namespace kivo::kernel_core
