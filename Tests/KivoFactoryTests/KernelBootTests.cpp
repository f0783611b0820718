// The assembler and the bootstrapper over a small manifest: what is registered, in which order
// things happen, and how failures become reports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "KernelCoreTests/KernelTestSupport.hpp"
#include "KivoUICoreTests/ViewTestSupport.hpp"
#include "KivoFactory/KernelAssembler.hpp"
#include "KivoFactory/KernelBootstrapper.hpp"
#include "Platform/Appearance/SystemAppearanceSource.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Log/LogSettings.hpp"
#include "Platform/Log/LogSink.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"
#include "ProviderActivityBar/ActivityBarProviding.hpp"
#include "ProviderDiskCache/DiskCacheProviding.hpp"
#include "ProviderDocsView/DocsViewProviding.hpp"
#include "ProviderLogo/LogoProviding.hpp"
#include "ProviderMenuBar/MenuBarProviding.hpp"
#include "ProviderPluginManaging/PluginManaging.hpp"
#include "KivoFactory/FactoryRootViewProviding.hpp"
#include "ProviderRootView/RootViewProviding.hpp"
#include "ProviderSettingView/SettingViewProviding.hpp"
#include "ProviderStorage/PluginEnabledStateStore.hpp"
#include "ProviderStorage/StorageProviding.hpp"
#include "ProviderTheme/ThemeProviding.hpp"
#include "ProviderToast/ToastProviding.hpp"
#include "ProviderToolbar/ToolbarProviding.hpp"
#include "Support/TestEnvironment.hpp"

using namespace kivo::kivo_factory;
using namespace kivo::kernel_core;
using namespace kivo::kernel_core::test;
using kivo::platform::async::ScopedMainActor;
using kivo::platform::async::spawn;
namespace fs = std::filesystem;

namespace {

struct BootFixture : ::testing::Test {
  ScopedMainActor main;
  std::shared_ptr<Journal> journal = std::make_shared<Journal>();
  fs::path dataRoot = kivo::test::makeTempDirectory("boot") / "db_production_v6";
  std::vector<std::shared_ptr<TestPlugin>> plugins;

  HostManifest manifest() {
    HostManifest m;
    m.identity.loggerSubsystem = "com.vorlane.kivo.test";
    m.storage.stateStorePluginID = "com.vorlane.kivo.plugin.plugin-manager";
    m.storage.dataRootDirectoryOverride = [root = dataRoot] { return std::optional<fs::path>(root); };
    m.makePlugins = [this] {
      HostManifest::PluginList list(plugins.begin(), plugins.end());
      return list;
    };
    return m;
  }
  std::shared_ptr<TestPlugin> addPlugin(PluginSetup setup) {
    auto plugin = std::make_shared<TestPlugin>(std::move(setup), journal);
    plugins.push_back(plugin);
    return plugin;
  }
  std::shared_ptr<KernelCoreContainer> assemble(HostManifest m) {
    auto task = spawn(KernelAssembler::assemble(std::move(m)));
    main.runUntilIdle();
    return task.result();
  }
};

}  // namespace

TEST_F(BootFixture, AssemblyRegistersTheHostServicesBeforeAnyPluginBoots) {
  bool sawServicesAtBoot = false;
  addPlugin({.id = "a"})->onBootHook = [&](KernelCoreContainer& kernel) {
    sawServicesAtBoot = kernel.resolveProvider<kivo::provider_storage::StorageProviding>() &&
                        kernel.resolveProvider<kivo::provider_disk_cache::DiskCacheProviding>() &&
                        kernel.resolveProvider<kivo::provider_toast::ToastProviding>() &&
                        kernel.resolveProvider<kivo::provider_plugin_managing::PluginManaging>() &&
                        kernel.stateStore() != nullptr;
  };
  std::vector<std::string> order;
  auto m = manifest();
  m.registerProviders = [&](const std::shared_ptr<KernelCoreContainer>&) { order.push_back("registerProviders"); };
  m.wireKernel = [&](const std::shared_ptr<KernelCoreContainer>& kernel) {
    order.push_back("wireKernel with " + std::to_string(kernel->pluginCount()));
  };
  auto kernel = assemble(std::move(m));
  EXPECT_TRUE(sawServicesAtBoot);
  EXPECT_EQ(order, (std::vector<std::string>{"registerProviders", "wireKernel with 1"}));
  EXPECT_EQ(kernel->lifecycleState(), KernelLifecycleState::running);
  EXPECT_EQ(kernel->resolveProvider<kivo::provider_storage::StorageProviding>()->dataRootDirectory(), dataRoot);
  auto store = std::dynamic_pointer_cast<kivo::provider_storage::PluginEnabledStateStore>(kernel->stateStore());
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->fileURL(), dataRoot / "com.vorlane.kivo.plugin.plugin-manager" / "plugin-enabled-overrides.plist");
}

TEST_F(BootFixture, TheWorkbenchServicesAreThereAndTheFirstSettingsEntryEndsSelected) {
  using kivo::provider_setting_view::SettingEntryItem;
  using kivo::provider_setting_view::SettingViewProviding;
  const auto entry = [](std::string id, std::int64_t order) {
    return SettingEntryItem(std::move(id), "Title", "gear", order, std::nullopt,
                            [] { return kivo::ui_core::AnyView{}; });
  };
  addPlugin({.id = "a"})->onBootHook = [&](KernelCoreContainer& kernel) {
    const auto settings = kernel.resolveProvider<SettingViewProviding>();
    ASSERT_TRUE(settings);
    settings->registerEntries({entry("first", 1), entry("second", 2)});
    settings->selectEntry("second");
  };
  auto m = manifest();
  m.theme.builtinThemeIDs = std::vector<std::string>{"kivo"};
  m.theme.storageDirectoryName = "com.vorlane.kivo.plugin.theme-manager";
  auto kernel = assemble(std::move(m));
  EXPECT_TRUE(kernel->resolveProvider<kivo::provider_logo::LogoProviding>());
  EXPECT_TRUE(kernel->resolveProvider<kivo::provider_menu_bar::MenuBarProviding>());
  EXPECT_TRUE(kernel->resolveProvider<kivo::provider_docs_view::DocsViewProviding>());
  const auto themes = kernel->resolveProvider<kivo::provider_theme::ThemeProviding>();
  ASSERT_TRUE(themes);
  ASSERT_EQ(themes->themes().size(), 1u);
  EXPECT_EQ(themes->themes().front().id, "kivo");
  EXPECT_EQ(kernel->resolveProvider<SettingViewProviding>()->selectedEntryID(), "first");
}

TEST_F(BootFixture, TheSettingsToolbarButtonIsRegisteredOnlyWhenTheManifestAsksAndOpensTheSettings) {
  using kivo::provider_toolbar::ToolbarProviding;
  EXPECT_TRUE(assemble(manifest())->resolveProvider<ToolbarProviding>()->toolbarItems().empty());

  auto m = manifest();
  m.identity.accessibilityPrefix = "kivo";
  m.features.showsSettingsToolbarButton = true;
  const auto items = assemble(std::move(m))->resolveProvider<ToolbarProviding>()->toolbarItems();
  ASSERT_EQ(items.size(), 1u);
  const auto& item = items.front();
  EXPECT_EQ(item.id, "settings");
  EXPECT_EQ(item.title, "Settings");
  EXPECT_EQ(item.placement, kivo::provider_toolbar::ToolbarPlacement::trailing);
  EXPECT_EQ(item.category, kivo::provider_toolbar::ToolbarItemCategory::global);
  EXPECT_EQ(item.order, 300);
  EXPECT_FALSE(item.ownerPluginID);

  int requests = 0;
  auto& center = kivo::platform::notifications::NotificationCenter::defaultCenter();
  const auto observer = center.addObserver("kivo.openSettings", [&](const kivo::platform::notifications::Notification& n) {
    EXPECT_FALSE(n.userInfo);
    ++requests;
  });
  kivo::ui_core::testing::GraphHarness button(item.makeView(), {40, 40});
  button.click("kivo.toolbar.settings");
  button.refresh();
  EXPECT_EQ(requests, 1);
}

TEST_F(BootFixture, WithoutARootViewMakerTheRootViewServiceIsTheFactorysOwnWithTheManifestsLayout) {
  auto m = manifest();
  m.rootViewLayout.showsToolbar = true;
  m.rootViewLayout.emptyStateTitle = "Empty";
  const auto root = std::dynamic_pointer_cast<FactoryRootViewProviding>(
      assemble(std::move(m))->resolveProvider<kivo::provider_root_view::RootViewProviding>());
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->layout().showsToolbar);
  EXPECT_EQ(root->layout().emptyStateTitle, "Empty");
  // A maker's service is registered instead.
  auto made = manifest();
  const auto mine = std::make_shared<FactoryRootViewProviding>(RootViewLayoutConfiguration{});
  made.makeRootViewProvider = [mine] { return mine; };
  EXPECT_EQ(assemble(std::move(made))->resolveProvider<kivo::provider_root_view::RootViewProviding>(), mine);
}

// A desktop that is never asked: the host only installs it.
struct UnaskedAppearanceSource final : kivo::platform::appearance::SystemAppearanceSource {
  std::optional<bool> prefersDark() const override { return true; }
  std::optional<bool> animationsEnabled() const override { return std::nullopt; }
  void start(std::function<void()>) override { ++starts; }
  int starts = 0;
};

TEST_F(BootFixture, AHostWithADesktopInstallsItsAppearanceSourceBeforeThePlugins) {
  using kivo::platform::appearance::installedSystemAppearanceSource;
  ASSERT_EQ(installedSystemAppearanceSource(), nullptr);
  assemble(manifest());
  EXPECT_EQ(installedSystemAppearanceSource(), nullptr);  // none asked for: none installed

  const auto desktop = std::make_shared<UnaskedAppearanceSource>();
  bool installedAtBoot = false;
  addPlugin({.id = "a"})->onBootHook = [&](KernelCoreContainer&) {
    installedAtBoot = installedSystemAppearanceSource() == desktop;
  };
  auto m = manifest();
  m.theme.makeSystemAppearanceSource = [desktop] { return desktop; };
  assemble(std::move(m));
  EXPECT_TRUE(installedAtBoot);
  EXPECT_EQ(desktop->starts, 0);  // the appearance observer starts it, when a registry is made
  kivo::platform::appearance::installSystemAppearanceSource(nullptr);
}

// A root view that counts the activity-bar views it is given.
struct CountingRootView final : kivo::provider_root_view::RootViewProviding {
  void setView(kivo::ui_core::AnyView, kivo::provider_root_view::RootViewRegion region) override {
    if (region == kivo::provider_root_view::RootViewRegion::activityBar) ++activityBarViews;
  }
  int activityBarViews = 0;
};

TEST_F(BootFixture, TheSharedWiringFollowsTheActivityBarUntilTheShutdown) {
  auto root = std::make_shared<CountingRootView>();
  auto m = manifest();
  m.makeRootViewProvider = [root] { return root; };
  m.features.skipsSharedRootViewWiring = false;
  KernelBootstrapper bootstrapper(std::move(m));
  spawn(bootstrapper.boot());
  main.runUntilIdle();
  const auto kernel = bootstrapper.kernel();
  ASSERT_NE(kernel, nullptr);
  EXPECT_EQ(root->activityBarViews, 1);
  const auto bar = kernel->resolveProvider<kivo::provider_activity_bar::ActivityBarProviding>();
  bar->registerItems({{.id = "files", .title = "Files", .systemImage = "folder"}});
  EXPECT_EQ(root->activityBarViews, 2);
  spawn(bootstrapper.shutdown());
  main.runUntilIdle();
  bar->registerItems({{.id = "search", .title = "Search", .systemImage = "magnifyingglass"}});
  EXPECT_EQ(root->activityBarViews, 2) << "the shutdown ends the observation";
}

TEST_F(BootFixture, AFilterThatRejectsEverythingStartsAnEmptyKernel) {
  addPlugin({.id = "a"});
  auto m = manifest();
  m.pluginFilter = [](const SuperPlugin&) { return false; };
  kivo::platform::log::setMinimumLevel(kivo::platform::log::Level::info);
  std::vector<std::string> lines;
  auto sink = kivo::platform::log::addSink([&](const kivo::platform::log::Record& r) { lines.push_back(r.text); });
  auto kernel = assemble(std::move(m));
  EXPECT_EQ(kernel->pluginCount(), 0u);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Kernel started with 0 plugins"), lines.end());
}

TEST_F(BootFixture, BootstrapperReportsAFailedPluginAndShutsDownInReverseOrder) {
  {
    addPlugin({.id = "bad"})->onBootHook = [](KernelCoreContainer&) { throw std::runtime_error("no disk"); };
    KernelBootstrapper bootstrapper(manifest());
    EXPECT_TRUE(std::holds_alternative<KernelBootstrapper::Idle>(bootstrapper.state()));
    spawn(bootstrapper.boot());
    main.runUntilIdle();
    const auto* failed = std::get_if<KernelBootstrapper::Failed>(&bootstrapper.state());
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->report.kind().kind(), BootstrapFailureKind::Kind::pluginBootFailed);
    EXPECT_EQ(failed->report.pluginID(), std::optional<std::string>("bad"));
    EXPECT_EQ(failed->report.phase(), std::optional<std::string>("boot"));
    EXPECT_EQ(bootstrapper.kernel(), nullptr);
  }
  plugins.clear();
  addPlugin({.id = "first"});
  addPlugin({.id = "second", .dependencies = {"first"}});
  KernelBootstrapper bootstrapper(manifest());
  int states = 0;
  bootstrapper.observeState([&](const KernelBootstrapper::State&) { ++states; });
  spawn(bootstrapper.boot());
  spawn(bootstrapper.boot());  // a second call while booting returns at once
  main.runUntilIdle();
  auto kernel = bootstrapper.kernel();
  ASSERT_NE(kernel, nullptr);
  EXPECT_EQ(states, 2);  // booting, ready
  spawn(bootstrapper.boot());
  main.runUntilIdle();
  EXPECT_EQ(bootstrapper.kernel(), kernel);

  journal->entries.clear();
  spawn(bootstrapper.shutdown());
  main.runUntilIdle();
  EXPECT_TRUE(std::holds_alternative<KernelBootstrapper::Idle>(bootstrapper.state()));
  EXPECT_EQ(journal->entries,
            (std::vector<std::string>{"shutdown:second", "shutdown:first", "unregister:second", "unregister:first"}));
}

TEST_F(BootFixture, TheDiskGateRefusesBeforeAnythingIsCreatedAndRetryBootsLater) {
  ::setenv("KIVO_MIN_FREE_DISK_BYTES", "9223372036854775807", 1);
  KernelBootstrapper bootstrapper(manifest());
  spawn(bootstrapper.boot());
  main.runUntilIdle();
  ::unsetenv("KIVO_MIN_FREE_DISK_BYTES");
  const auto* failed = std::get_if<KernelBootstrapper::Failed>(&bootstrapper.state());
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->report.kind().kind(), BootstrapFailureKind::Kind::insufficientDiskSpace);
  EXPECT_EQ(failed->report.kind().requiredBytes(), 9223372036854775807);
  EXPECT_EQ(failed->report.pluginID(), std::nullopt);
  EXPECT_TRUE(failed->report.technicalDetail().starts_with("Volume available capacity "));
  EXPECT_FALSE(fs::exists(dataRoot / "com.vorlane.kivo.plugin.plugin-manager"));

  spawn(bootstrapper.retry());
  main.runUntilIdle();
  EXPECT_NE(bootstrapper.kernel(), nullptr);
}
