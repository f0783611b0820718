// The program's root view service and the plugin that holds it as the kernel's while booted.
#include <gtest/gtest.h>

#include <memory>

#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "PluginRootView/KivoRootViewProvider.hpp"
#include "PluginRootView/RootViewPlugin.hpp"
#include "Support/AwaitTask.hpp"

using namespace kivo::plugin_root_view;
using kivo::provider_root_view::RootViewProviding;
using kivo::workbench_root_view::WorkbenchLayoutConfiguration;

// The configuration and logger are read from an instance with no arguments given, while emoji() is
// called on the type and needs none.
TEST(KivoRootViewProviderTest, IsTheWorkbenchLayoutWithTheDefaultsAndItsOwnLogger) {
  auto provider = std::make_shared<KivoRootViewProvider>();
  EXPECT_EQ(provider->layout(), WorkbenchLayoutConfiguration::defaultConfiguration());
  EXPECT_EQ(provider->logger().subsystem(), "com.vorlane.kivo.provider-root-view");
  EXPECT_EQ(provider->logger().category(), "WorkbenchRootView");
  EXPECT_EQ(KivoRootViewProvider::emoji(), "🏠");
}

TEST(RootViewPluginTest, BootReplacesAnotherServiceWithItsOwnAndShutdownLeavesNone) {
  kivo::platform::async::ScopedMainActor main;
  kivo::kernel_core::KernelCoreContainer kernel;
  // This gives the boot something to replace. It has the same concrete type as the plugin's own
  // service, so only the pointer comparison after the boot can tell the two apart.
  kernel.registerProvider<RootViewProviding>(std::make_shared<KivoRootViewProvider>());

  RootViewPlugin fixed;
  ASSERT_NE(std::dynamic_pointer_cast<KivoRootViewProvider>(fixed.provider()), nullptr);
  const auto metadata = fixed.metadata();
  EXPECT_EQ(metadata.id, "com.vorlane.kivo.plugin.root-view");
  EXPECT_EQ(metadata.category, kivo::kernel_core::PluginCategory::system);
  EXPECT_EQ(fixed.order(), 0);

  // `fixed` is never started; it only shows what holds after construction. The kernel takes shared
  // pointers, so a second plugin is booted.
  auto plugin = std::make_shared<RootViewPlugin>();
  kivo::test::await(main, kernel.startPluginsAsync({plugin}, std::nullopt));
  EXPECT_EQ(kernel.resolveProvider<RootViewProviding>(), plugin->provider());
  EXPECT_EQ(kernel.providerOwner<RootViewProviding>(), "com.vorlane.kivo.plugin.root-view");
  // Shutdown is called straight on the plugin. The service registered before the boot does not
  // come back, so the kernel ends with none.
  plugin->onShutdown(kernel);
  EXPECT_FALSE(kernel.hasProvider<RootViewProviding>());
}
