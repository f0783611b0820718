// The command plugin in a kernel: it replaces the default registry at boot, keeps one debug group
// and runs the debug commands through the workspace handlers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Workspace/Workspace.hpp"
#include "PluginCommand/CommandAboutView.hpp"
#include "PluginCommand/CommandPlugin.hpp"
#include "ProviderDocsView/DefaultDocsViewProviding.hpp"
#include "ProviderCommand/DefaultCommandProviding.hpp"
#include "ProviderStorage/DefaultStorageProvider.hpp"
#include "Support/TestEnvironment.hpp"

using namespace kivo::plugin_command;
using namespace kivo::provider_command;
using kivo::kernel_core::KernelCoreContainer;
namespace fs = std::filesystem;
namespace workspace = kivo::platform::workspace;

namespace {

// Records what the debug commands reveal and alert instead of opening anything.
struct FakeWorkspace {
  std::vector<fs::path> revealed;
  std::vector<std::pair<std::string, std::string>> alerts;
  workspace::RevealHandler previousReveal =
      workspace::setRevealHandler([this](const fs::path& directory) { revealed.push_back(directory); });
  workspace::AlertPresenter previousAlert =
      workspace::setAlertPresenter([this](const std::string& message, const std::string& informative) {
        alerts.emplace_back(message, informative);
      });
  ~FakeWorkspace() {
    workspace::setRevealHandler(std::move(previousReveal));
    workspace::setAlertPresenter(std::move(previousAlert));
  }
};

struct ScopedEnvironment {
  std::string name;
  std::optional<std::string> previous;
  ScopedEnvironment(std::string n, const std::optional<std::string>& value) : name(std::move(n)) {
    if (const char* old = std::getenv(name.c_str())) previous = old;
    value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  }
  ~ScopedEnvironment() { previous ? ::setenv(name.c_str(), previous->c_str(), 1) : ::unsetenv(name.c_str()); }
};

const CommandItem& itemNamed(const CommandMenuGroup& group, const std::string& id) {
  for (const auto& item : group.items) {
    if (item.id == id) return item;
  }
  throw std::runtime_error("no item " + id);
}

}  // namespace

TEST(CommandPlugin, BootReplacesTheDefaultAndReadyRegistersTheDebugGroupAgain) {
  KernelCoreContainer kernel;
  auto fallback = std::make_shared<DefaultCommandProviding>();
  kernel.registerProvider<CommandProviding>(fallback);
  auto plugin = std::make_shared<CommandPlugin>(CommandPlugin::pluginID);
  int events = 0, willChanges = 0;
  auto observation = plugin->commandService()->observe([&](CommandProvidingEvent) { ++events; });
  auto willChange = plugin->commandService()->observeWillChange([&] { ++willChanges; });

  kernel.start({plugin});
  EXPECT_EQ(kernel.resolveProvider<CommandProviding>(), plugin->commandService());
  EXPECT_EQ(kernel.providerOwner<CommandProviding>(), std::optional<std::string>(CommandPlugin::pluginID));
  EXPECT_TRUE(fallback->allCommandGroups().empty());
  const auto groups = plugin->commandService()->allCommandGroups();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].id, "com.vorlane.kivo.plugin.command.debug");
  EXPECT_EQ(events, 2);
  EXPECT_EQ(willChanges, 2);

  plugin->onShutdown(kernel);
  EXPECT_TRUE(plugin->commandService()->allCommandGroups().empty());
  EXPECT_EQ(events, 3);
  EXPECT_EQ(kernel.resolveProvider<CommandProviding>(), plugin->commandService());
}

TEST(CommandPlugin, DescribesItselfAndItsDebugGroup) {
  KernelCoreContainer kernel;
  CommandPlugin plugin("custom.command");
  EXPECT_EQ(plugin.id(), "custom.command");
  EXPECT_EQ(plugin.order(), 0);
  EXPECT_TRUE(plugin.dependencies().empty());
  EXPECT_EQ(plugin.metadata(), kivo::kernel_core::PluginMetadata("custom.command", "Command Super", "", "1.0.0",
                                                                 kivo::kernel_core::PluginCategory::core,
                                                                 kivo::kernel_core::PluginStage::stable,
                                                                 kivo::kernel_core::PluginEnablePolicy::alwaysOn, {}));

  const auto group = plugin.makeDebugGroup(kernel);
  EXPECT_EQ(group.id, "custom.command.debug");
  EXPECT_EQ(group.name, "Debug");
  EXPECT_EQ(group.placement, CommandMenuPlacement::topLevelMenu);
  std::vector<std::pair<std::string, std::string>> items;
  for (const auto& item : group.items) {
    items.emplace_back(item.id, item.title);
    EXPECT_EQ(item.shortcut, std::nullopt);
    EXPECT_TRUE(item.modifiers.isEmpty());
    EXPECT_EQ(item.stateProvider(), CommandState::off);
  }
  EXPECT_EQ(items,
            (std::vector<std::pair<std::string, std::string>>{{"debug.openAppSupport", "Open Data Home Directory"},
                                                              {"debug.openContainer", "Open Group Data Directory"},
                                                              {"debug.openDocuments", "Open Documents Directory"},
                                                              {"debug.openDatabase", "Open Database Directory"}}));
}

TEST(CommandPlugin, TheDatabaseCommandAsksTheKernelWhenItRuns) {
  FakeWorkspace fake;
  KernelCoreContainer kernel;
  CommandPlugin plugin(CommandPlugin::pluginID);
  const auto group = plugin.makeDebugGroup(kernel);
  const auto& openDatabase = itemNamed(group, "debug.openDatabase");

  openDatabase.action();
  EXPECT_TRUE(fake.revealed.empty());
  EXPECT_EQ(
      fake.alerts,
      (std::vector<std::pair<std::string, std::string>>{{"Error Opening Directory", "Storage service not available"}}));

  // The directory is revealed whether or not it exists yet.
  const auto root = kivo::test::makeTempDirectory("command") / "not-yet" / "db_production_v6";
  kernel.registerProvider<kivo::provider_storage::StorageProviding>(
      std::make_shared<kivo::provider_storage::DefaultStorageProvider>(root));
  fs::remove_all(root);
  openDatabase.action();
  EXPECT_EQ(fake.revealed, std::vector<fs::path>{root});
  EXPECT_EQ(fake.alerts.size(), 1u);
}

TEST(CommandPlugin, TheOtherCommandsRevealTheUsersDirectories) {
  FakeWorkspace fake;
  KernelCoreContainer kernel;
  const auto group = CommandPlugin(CommandPlugin::pluginID).makeDebugGroup(kernel);
  const fs::path data = std::getenv("XDG_DATA_HOME");
  const fs::path home = std::getenv("HOME");

  struct Case {
    const char* item;
    std::optional<std::string> documentsVariable;
    fs::path expected;
  };
  const std::vector<Case> cases{
      {"debug.openAppSupport", std::nullopt, data},
      {"debug.openContainer", std::nullopt, data / "group.com.vorlane.Kivo"},
      {"debug.openDocuments", std::nullopt, home / "Documents"},
      {"debug.openDocuments", "/srv/papers", "/srv/papers"},
      {"debug.openDocuments", "papers", home / "Documents"},  // only an absolute path counts
  };
  for (const auto& c : cases) {
    ScopedEnvironment documents("XDG_DOCUMENTS_DIR", c.documentsVariable);
    fake.revealed.clear();
    itemNamed(group, c.item).action();
    EXPECT_EQ(fake.revealed, std::vector<fs::path>{c.expected}) << c.item;
  }
  EXPECT_TRUE(fake.alerts.empty());
}

TEST(CommandPlugin, ItsAboutPageIsInTheDocsRegistryFromRegistrationToUnregistration) {
  KernelCoreContainer kernel;
  auto docs = std::make_shared<kivo::provider_docs_view::DefaultDocsViewProviding>();
  kernel.registerProvider<kivo::provider_docs_view::DocsViewProviding>(docs);
  auto plugin = std::make_shared<CommandPlugin>(CommandPlugin::pluginID);
  kernel.start({plugin});
  ASSERT_EQ(docs->aboutEntries().size(), 1u);
  EXPECT_EQ(docs->aboutEntries()[0].id, CommandPlugin::pluginID);
  EXPECT_EQ(docs->aboutEntries()[0].name, "Command Super");
  EXPECT_TRUE(docs->aboutEntries()[0].makeView().as<CommandAboutView>());
  plugin->onUnregister(kernel);
  EXPECT_TRUE(docs->aboutEntries().empty());
}
