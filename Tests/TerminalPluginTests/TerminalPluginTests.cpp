#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KitTerminalCore/TerminalThemeAdapter.hpp"
#include "KivoThemePack/KivoThemeCatalog.hpp"
#include "KivoThemePack/ThemeServiceBridge.hpp"
#include "KivoUI/Foundation/KivoUIThemeRegistry.hpp"
#include "Platform/Async/SerialExecutor.hpp"
#include "ProviderTheme/DefaultThemeProviding.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "ProviderActivityBar/DefaultActivityBarProviding.hpp"
#include "ProviderChatSection/DefaultChatSectionProviding.hpp"
#include "ProviderContentView/DefaultContentViewProviding.hpp"
#include "ProviderDocsView/DefaultDocsViewProviding.hpp"
#include "ProviderProject/DefaultProjectProvider.hpp"
#include "ProviderRootView/DefaultRootViewProviding.hpp"
#include "ProviderToolbar/DefaultToolbarProviding.hpp"
#include "Support/AwaitTask.hpp"
#include "TerminalPlugin/TerminalPlugin.hpp"
#include "TerminalPlugin/TerminalProjectBinding.hpp"

namespace kivo::terminal_plugin {
namespace {

using provider_toolbar::ToolbarItemCategory;

struct Workbench {
  kernel_core::KernelCoreContainer kernel;
  std::shared_ptr<provider_activity_bar::DefaultActivityBarProviding> activityBar =
      std::make_shared<provider_activity_bar::DefaultActivityBarProviding>();
  std::shared_ptr<provider_root_view::DefaultRootViewProviding> rootView =
      std::make_shared<provider_root_view::DefaultRootViewProviding>();
  std::shared_ptr<provider_content_view::DefaultContentViewProviding> contentView =
      std::make_shared<provider_content_view::DefaultContentViewProviding>();
  std::shared_ptr<provider_chat_section::DefaultChatSectionProviding> chatSection =
      std::make_shared<provider_chat_section::DefaultChatSectionProviding>();
  std::shared_ptr<provider_toolbar::DefaultToolbarProviding> toolbar =
      std::make_shared<provider_toolbar::DefaultToolbarProviding>(provider_toolbar::allToolbarItemCategorySet());
  std::shared_ptr<provider_docs_view::DefaultDocsViewProviding> docs =
      std::make_shared<provider_docs_view::DefaultDocsViewProviding>();
  std::shared_ptr<provider_project::DefaultProjectProvider> project =
      std::make_shared<provider_project::DefaultProjectProvider>();

  Workbench() {
    kernel.registerProvider<provider_activity_bar::ActivityBarProviding>(activityBar);
    kernel.registerProvider<provider_root_view::RootViewProviding>(rootView);
    kernel.registerProvider<provider_content_view::ContentViewProviding>(contentView);
    kernel.registerProvider<provider_chat_section::ChatSectionProviding>(chatSection);
    kernel.registerProvider<provider_toolbar::ToolbarProviding>(toolbar);
    kernel.registerProvider<provider_docs_view::DocsViewProviding>(docs);
    kernel.registerProvider<provider_project::ProjectProviding>(project);
  }
};

TEST(TerminalPlugin, TheEntryTurnsTheMainAreaIntoTheTerminalAndShutdownUndoesIt) {
  platform::async::ScopedMainActor mainActor;
  Workbench workbench;
  TerminalPlugin plugin;
  plugin.onRegister(workbench.kernel);
  EXPECT_EQ(workbench.docs->aboutEntries().size(), 1u);
  EXPECT_EQ(workbench.docs->manualEntries().size(), 1u);
  plugin.onBoot(workbench.kernel);
  EXPECT_EQ(TerminalPluginBridge::currentThemeID(), "xcode-dark");
  ASSERT_EQ(workbench.activityBar->items().size(), 1u);
  EXPECT_EQ(workbench.activityBar->items()[0].id, "com.vorlane.kivo.plugin.terminal.entry");

  workbench.activityBar->activateItem(std::string(TerminalPlugin::entryID));
  EXPECT_EQ(workbench.toolbar->visibleCategories(),
            (std::set<ToolbarItemCategory>{ToolbarItemCategory::global, ToolbarItemCategory::project}));
  EXPECT_FALSE(workbench.chatSection->isVisible());
  EXPECT_TRUE(workbench.rootView->isContentHeaderViewHidden());
  EXPECT_TRUE(workbench.rootView->isContentFooterViewHidden());
  EXPECT_NE(workbench.contentView->makeContentView(), nullptr);

  // A session of the main area is closed, and the layout given back, at shutdown.
  TerminalPluginBridge::mainViewModel().addSession(std::nullopt);
  plugin.onShutdown(workbench.kernel);
  EXPECT_TRUE(TerminalPluginBridge::mainViewModel().sessions().empty());
  EXPECT_TRUE(workbench.activityBar->items().empty());
  EXPECT_TRUE(workbench.chatSection->isVisible());
  EXPECT_FALSE(workbench.rootView->isContentHeaderViewHidden());
  plugin.onUnregister(workbench.kernel);
  EXPECT_TRUE(workbench.docs->aboutEntries().empty());
}

TEST(TerminalPlugin, DeactivationRestoresTheChromeButLeavesFooterAndContent) {
  platform::async::ScopedMainActor mainActor;
  Workbench workbench;
  TerminalPlugin plugin;
  plugin.onBoot(workbench.kernel);
  workbench.activityBar->activateItem(std::string(TerminalPlugin::entryID));
  workbench.activityBar->activateItem(std::nullopt);
  EXPECT_EQ(workbench.toolbar->visibleCategories(), provider_toolbar::allToolbarItemCategorySet());
  EXPECT_TRUE(workbench.chatSection->isVisible());
  EXPECT_FALSE(workbench.rootView->isContentHeaderViewHidden());
  EXPECT_TRUE(workbench.rootView->isContentFooterViewHidden());
  plugin.onShutdown(workbench.kernel);
}

TEST(TerminalV2ProjectObserver, FollowsTheServicesCurrentProjectUntilUnbound) {
  platform::async::ScopedMainActor mainActor;
  Workbench workbench;
  auto observer = TerminalV2ProjectObserver::make();
  EXPECT_EQ(observer->currentPath(), std::nullopt);
  observer->bind(workbench.project);
  test::await(mainActor, workbench.project->selectProject("/work/alpha", provider_project::ProjectChangeReason::userSelected));
  EXPECT_EQ(observer->currentPath(), "/work/alpha");
  EXPECT_EQ(TerminalProjectCapabilityAdapter(workbench.project).currentProjectPath(), "/work/alpha");

  observer->bind(nullptr);
  EXPECT_EQ(observer->currentPath(), std::nullopt);
  test::await(mainActor, workbench.project->selectProject("/work/beta", provider_project::ProjectChangeReason::userSelected));
  EXPECT_EQ(observer->currentPath(), std::nullopt);
}

TEST(TerminalPlugin, OpenTerminalsTakeTheColoursOfEachThemeApplied) {
  platform::async::ScopedMainActor mainActor;
  Workbench workbench;
  TerminalPlugin plugin;
  plugin.onRegister(workbench.kernel);
  plugin.onBoot(workbench.kernel);
  const auto directory = std::filesystem::temp_directory_path() / ("terminal-theme-" + std::to_string(::getpid()));
  auto writer = platform::async::SerialExecutor::make("theme-writer");
  auto themes = std::make_shared<provider_theme::DefaultThemeProviding>(directory, kivo_theme_pack::KivoThemeCatalog::all(), "unused",
                                                                        writer);
  themes->select("nord");
  const auto& registry = kivo_ui::KivoUIThemeRegistry::shared();
  auto bridge = kivo_theme_pack::bridgeThemeService(themes, registry);
  EXPECT_EQ(TerminalPluginBridge::currentThemeID(), "nord");
  auto& panel = TerminalPluginBridge::bottomPanelViewModel();
  panel.addSession(std::nullopt);
  ASSERT_EQ(panel.sessions().size(), 1u);
  const auto session = panel.sessions()[0];
  EXPECT_EQ(session->currentThemeID(), "nord");
  // A theme chosen afterwards recolours the open terminal, background and all.
  for (const auto& [theme, editor] : {std::pair{"vscode-light", "xcode-light"}, std::pair{"dracula", "dracula"}}) {
    themes->select(theme);
    EXPECT_EQ(session->currentThemeID(), editor) << theme;
    EXPECT_EQ(session->terminalView()->nativeBackgroundColor(), kit_terminal_core::TerminalThemeAdapter::colors(editor).background) << theme;
  }
  bridge->cancel();
  plugin.onShutdown(workbench.kernel);
  // After shutdown the plugin follows no theme.
  themes->select("nord");
  plugin.onUnregister(workbench.kernel);
  writer->dispatchSync([] {});
  std::filesystem::remove_all(directory);
}

TEST(TerminalPluginBridge, TheTwoSessionSetsShareNothing) {
  platform::async::ScopedMainActor mainActor;
  TerminalPluginBridge::bottomPanelViewModel().addSession(std::nullopt);
  EXPECT_TRUE(TerminalPluginBridge::mainViewModel().sessions().empty());
  EXPECT_EQ(TerminalPluginBridge::bottomPanelViewModel().sessions().size(), 1u);
  TerminalPluginBridge::bottomPanelViewModel().closeAllSessions();
}

}  // namespace
}  // namespace kivo::terminal_plugin
