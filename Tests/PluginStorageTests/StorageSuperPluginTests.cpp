#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Log/LogSink.hpp"
#include "PluginStorage/StorageSuperPlugin.hpp"
#include "ProviderStorage/DefaultStorageProvider.hpp"
#include "Support/TestEnvironment.hpp"

using namespace kivo::plugin_storage;
using kivo::provider_storage::BundleInfo;
using kivo::provider_storage::StorageProviding;
namespace fs = std::filesystem;

TEST(StoragePathResolver, UsesTheBundleOrThePluginsOwnFallbacks) {
  const fs::path data = std::getenv("XDG_DATA_HOME");
  struct Case {
    BundleInfo bundle;
    fs::path expected;
  };
  const std::vector<Case> cases{{{std::nullopt, std::nullopt}, data / "com.vorlane.kivo" / "db_production_v1"},
                                {{std::nullopt, "3.0.1"}, data / "com.vorlane.kivo" / "db_production_v3"},
                                {{"org.x", "beta"}, data / "org.x" / "db_production_v1"}};
  for (const auto& c : cases) {
    EXPECT_EQ(StoragePathResolver::resolveDataRootDirectory(c.bundle, "com.vorlane.kivo", 1), c.expected);
    EXPECT_TRUE(fs::is_directory(c.expected));
  }
}

TEST(StorageSuperPlugin, ExplicitRootIsStandardizedAndNotCreated) {
  const auto base = kivo::test::makeTempDirectory("plugin");
  StorageSuperPlugin plugin(StorageSuperPlugin::pluginID, base / "b" / ".." / "c");
  EXPECT_EQ(plugin.dataRootDirectory(), base / "c");
  EXPECT_FALSE(fs::exists(base / "c"));
  EXPECT_EQ(plugin.order(), 1);
  EXPECT_EQ(plugin.metadata().name, "Storage Super");
}

TEST(StorageSuperPlugin, MakeIfAvailableLogsOnceAndGivesNothingOnFailure) {
  int lines = 0;
  auto token = kivo::platform::log::addSink([&](const kivo::platform::log::Record& record) {
    if (record.text.find("创建 StorageSuperPlugin 失败，宿主将以无持久化模式继续：no disk") != std::string::npos)
      ++lines;
  });
  EXPECT_EQ(StorageSuperPlugin::makeIfAvailable(
                []() -> std::shared_ptr<StorageSuperPlugin> { throw std::runtime_error("no disk"); }),
            nullptr);
  EXPECT_EQ(lines, 1);
  auto standard = StorageSuperPlugin::makeIfAvailable();
  ASSERT_NE(standard, nullptr);
  EXPECT_EQ(standard->id(), "com.vorlane.kivo.plugin.storage");
}

TEST(StorageSuperPlugin, RegistersItsServiceOnlyInAKernelWithout) {
  kivo::platform::async::ScopedMainActor main;
  const auto base = kivo::test::makeTempDirectory("boot");
  auto start = [&](kivo::kernel_core::KernelCoreContainer& kernel) {
    auto plugin = std::make_shared<StorageSuperPlugin>(StorageSuperPlugin::pluginID, base / "root");
    auto task = kivo::platform::async::spawn([&kernel, plugin]() -> kivo::platform::async::Task<void> {
      const std::vector<std::shared_ptr<kivo::kernel_core::SuperPlugin>> plugins{plugin};
      co_await kernel.startPluginsAsync(plugins, std::nullopt);
    });
    main.runUntilIdle();
    task.result();
  };

  kivo::kernel_core::KernelCoreContainer withStorage;
  auto existing = std::make_shared<kivo::provider_storage::DefaultStorageProvider>(base / "existing");
  withStorage.registerProvider<StorageProviding>(existing);
  start(withStorage);
  EXPECT_EQ(withStorage.resolveProvider<StorageProviding>(), existing);

  kivo::kernel_core::KernelCoreContainer empty;
  start(empty);
  auto service = empty.resolveProvider<StorageProviding>();
  ASSERT_NE(std::dynamic_pointer_cast<StorageService>(service), nullptr);
  EXPECT_EQ(service->directory("p"), base / "root" / "p");
  EXPECT_TRUE(fs::is_directory(base / "root" / "p"));
  EXPECT_EQ(empty.providerOwner<StorageProviding>(), std::optional<std::string>(StorageSuperPlugin::pluginID));
}
