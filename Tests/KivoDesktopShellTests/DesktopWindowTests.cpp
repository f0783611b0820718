// The desktop application's main window on a private X server and session bus, over the real
// kernel with a fresh data root: the loading screen's identifier and then the ready marker, the
// disk-space failure with its buttons, golden images of the three screens, of the settings window
// and of the status popover, and the kivo-desktop program itself as a screen reader sees it, as
// SIGTERM ends it, with a stand-in status notifier watcher and a stand-in menu registrar.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <iostream>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../KivoUIQtTests/GoldenImage.hpp"
#include "../KivoUIQtTests/PrivateDisplay.hpp"
#include "KivoDesktopShell/DesktopManifest.hpp"
#include "KivoDesktopShell/HostBootstrapFailureView.hpp"
#include "KivoDesktopShell/HostLoadingView.hpp"
#include "KivoDesktopShell/HostRootWindowView.hpp"
#include "KivoDesktopShell/HostStatusBarPopover.hpp"
#include "KivoDesktopShell/HostThemeView.hpp"
#include "KivoDesktopShell/HostWindowBridges.hpp"
#include "KivoFactory/KernelBootstrapper.hpp"
#include "KivoUI/Foundation/KivoDefaultTheme.hpp"
#include "KivoUI/Foundation/ThemeWindowAppearanceHooks.hpp"
#include "KivoUI/Foundation/ThemeWindowAppearanceSync.hpp"
#include "KivoUI/Glass/StatusBarPopoverScaffold.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "KivoUIQt/QtMainActor.hpp"
#include "KivoUIQt/ViewWindow.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Defaults/PropertyList.hpp"
#include "KernelCore/KernelCoreContainer.hpp"
#include "ProviderCommand/CommandProviding.hpp"
#include "ProviderMenuBar/DefaultMenuBarProviding.hpp"
#include "ProviderTheme/BuiltinThemes.hpp"
#include "ProviderTheme/DefaultThemeProviding.hpp"
#include "ProviderTheme/ThemeProviding.hpp"
#include "ProviderChatSection/ChatSectionProviding.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderPluginManaging/PluginManaging.hpp"
#include "ProviderRootView/RootViewProviding.hpp"
#include "ProviderToast/ToastProviding.hpp"
#include "DesktopProgramSupport.hpp"
#include "RegionGolden.hpp"
#include "Support/TestEnvironment.hpp"
#include "TerminalPlugin/TerminalPlugin.hpp"
#include "kivo-desktop/QtHostWindows.hpp"
#include "kivo-desktop/StatusItem.hpp"

namespace kivo::kivo_desktop {
namespace {

using ui_core::AccessibilityElement;
using namespace program_testing;

[[maybe_unused]] auto* const display = ::testing::AddGlobalTestEnvironment(new ui_qt::testing::PrivateDisplay);

const fs::path goldenFolder = fs::path(KIVO_TEST_SOURCE_DIR) / "KivoDesktopShellTests" / "Golden";

const AccessibilityElement* findElement(const AccessibilityElement& element,
                                        const std::function<bool(const AccessibilityElement&)>& match) {
  if (match(element)) return &element;
  for (const auto& child : element.children)
    if (const auto* found = findElement(child, match)) return found;
  return nullptr;
}
bool hasIdentifier(const AccessibilityElement& tree, const std::string& id) {
  return findElement(tree, [&](const AccessibilityElement& e) { return e.identifier == id; }) != nullptr;
}
bool hasLabel(const AccessibilityElement& tree, const std::string& label) {
  return findElement(tree, [&](const AccessibilityElement& e) { return e.label == label; }) != nullptr;
}

// The main window over a bootstrapper of the desktop manifest (or `manifest`), shown at 1000 × 760;
// the kernel is wound down at the end of the scope.
struct MainWindow {
  // `followsTheTheme`: the window's scheme is the selected theme's, as the program's windows have it
  // (HostWindowEnvironment); else light.
  explicit MainWindow(HostWindowRole role = HostWindowRole::main(), std::optional<kivo_factory::HostManifest> manifest = std::nullopt,
                      bool followsTheTheme = false)
      : workbench("Kivo", {}, manifest ? std::make_shared<const kivo_factory::HostManifest>(*manifest) : nullptr) {
    bootstrapper = std::make_shared<kivo_factory::KernelBootstrapper>(manifest ? *manifest : makeDesktopManifest());
    state = HostKernelState::follow(bootstrapper);
    const bool settings = role.readySuffix == HostWindowRole::settings().readySuffix;
    HostRootWindowView root(
        state,
        [this, settings](kernel_core::KernelCoreContainer& kernel) {
          return settings ? makeHostSettingsContent(kernel) : workbench.makeContent(kernel);
        },
        "/nonexistent", {}, role);
    // The main window's menu bar over every screen, as the program has it.
    ui_core::AnyView content(std::move(root));
    if (!settings) content = ui_core::AnyView(HostMenuBarFrame{state, &workbench, std::move(content)});
    if (followsTheTheme) content = ui_core::AnyView(HostWindowEnvironment{std::move(content)});
    window = std::make_unique<ui_qt::ViewWindow>(
        std::move(content).motionPreference({.reduceMotion = true}).colorScheme(ui_core::ColorScheme::light));
    window->resize(1000, 760);
    window->show();
    EXPECT_TRUE(serveUntil([&] { return window->isExposed(); }));
  }
  ~MainWindow() {
    window.reset();
    bool done = false;
    platform::async::spawn([](std::shared_ptr<kivo_factory::KernelBootstrapper> b, bool& out) -> platform::async::Task<void> {
      co_await windDownKernel(*b);
      out = true;
    }(bootstrapper, done));
    serveUntil([&] { return done; });
  }
  AccessibilityElement tree() {
    window->refresh();
    return window->graph().accessibilityTree();
  }
  template <class State>
  bool reaches() {
    return serveUntil([&] { return std::holds_alternative<State>(bootstrapper->state()); });
  }
  std::shared_ptr<kernel_core::KernelCoreContainer> kernel() const {
    const auto* ready = std::get_if<kivo_factory::KernelBootstrapper::Ready>(&bootstrapper->state());
    return ready ? ready->kernel : nullptr;
  }
  // Serves the loop for `ms` milliseconds, then until nothing is left to draw.
  void settle(int ms = 500) {
    QElapsedTimer timer;
    timer.start();
    serveUntil([&] { return timer.elapsed() > ms; });
    window->refresh();
    serveUntil([&] { return !window->graph().needsUpdate(); });
  }

  ui_qt::ScopedQtMainActor main;
  std::shared_ptr<kivo_factory::KernelBootstrapper> bootstrapper;
  std::shared_ptr<HostKernelState> state;
  DesktopWorkbench workbench;
  std::unique_ptr<ui_qt::ViewWindow> window;
};

// First in the file: before any kernel has registered a theme catalog in the process-wide registry,
// so the screen draws its own palette.
TEST(DesktopWindow, LoadingScreenAfterItsRevealInLightAndDark) {
  for (const auto scheme : {ui_core::ColorScheme::light, ui_core::ColorScheme::dark}) {
    const bool dark = scheme == ui_core::ColorScheme::dark;
    SCOPED_TRACE(dark ? "dark" : "light");
    ui_qt::ScopedQtMainActor main;
    ui_qt::ViewWindow window(
        ui_core::AnyView(HostLoadingView("Kivo", "kivo")).motionPreference({.reduceMotion = true}).colorScheme(scheme));
    window.resize(1000, 760);
    window.show();
    ASSERT_TRUE(serveUntil([&] { return window.isExposed(); }));
    QElapsedTimer timer;
    timer.start();
    serveUntil([&] { return timer.elapsed() > 900; });
    window.refresh();
    serveUntil([&] { return !window.graph().needsUpdate(); });
    ui_qt::testing::expectMatchesGolden(window.frame(), goldenFolder / (dark ? "loading-dark.png" : "loading-light.png"));
  }
}

TEST(DesktopWindow, APluginFailureInDarkWithItsDetailsInArabicAndJapanese) {
  ui_qt::ScopedQtMainActor main;
  const kivo_factory::BootstrapFailureReport report(kivo_factory::BootstrapFailureKind::pluginBootFailed(),
                                                    "com.vorlane.kivo.plugin.message-store", "boot",
                                                    "قاعدة البيانات مقفلة — データベースがロックされています (SQLITE_BUSY)");
  ui_qt::ViewWindow window(ui_core::AnyView(HostBootstrapFailureView(report, "Kivo", "/nonexistent", [] {}, {}))
                               .background(ui_core::Rectangle(ui_core::Color{0.12, 0.12, 0.12, 1}))
                               .colorScheme(ui_core::ColorScheme::dark));
  window.resize(1000, 760);
  window.show();
  ASSERT_TRUE(serveUntil([&] { return window.isExposed(); }));
  window.refresh();
  serveUntil([&] { return !window.graph().needsUpdate(); });
  const auto tree = window.graph().accessibilityTree();
  EXPECT_TRUE(findElement(tree, [](const AccessibilityElement& e) { return e.canPress && e.label == "Retry"; })) << tree.dump();
  ui_qt::testing::expectMatchesGolden(window.frame(), goldenFolder / "plugin-failure-dark.png");
}

TEST(DesktopWindow, ShowsTheLoadingScreenWhileTheKernelBootsThenTheReadyWorkbench) {
  freshDataRoot();
  ::unsetenv("KIVO_MIN_FREE_DISK_BYTES");
  MainWindow open;
  // The first frame is the loading screen; the boot has started with the window.
  const auto first = open.tree();
  EXPECT_TRUE(hasIdentifier(first, "kivo.kernel.loading")) << first.dump();
  EXPECT_FALSE(hasIdentifier(first, "kivo.main.ready"));
  // The application menu is there before the kernel is ready: Settings... and Quit with their keys.
  EXPECT_TRUE(hasLabel(first, "Menu Bar")) << first.dump();
  EXPECT_TRUE(findElement(first, [](const AccessibilityElement& e) { return e.canPress && e.label == "Kivo"; })) << first.dump();
  ASSERT_TRUE(open.reaches<kivo_factory::KernelBootstrapper::Ready>());
  ASSERT_TRUE(serveUntil([&] { return hasIdentifier(open.tree(), "kivo.main.ready"); }));
  const auto ready = open.tree();
  EXPECT_FALSE(hasIdentifier(ready, "kivo.kernel.loading")) << ready.dump();
  EXPECT_TRUE(hasLabel(ready, "Kivo main window ready"));
}

// The label of the terminal's screen once its shell has written the prompt.
bool showsAShellPrompt(const AccessibilityElement& tree) {
  return findElement(tree, [](const AccessibilityElement& e) {
           return e.label.find('#') != std::string::npos || e.label.find('$') != std::string::npos;
         }) != nullptr;
}

TEST(DesktopWindow, TheReadyWorkbenchShowsTheChatColumnOnAConversationTheBottomPanelsTerminalAndAToastAPluginReports) {
  freshDataRoot();
  ::unsetenv("KIVO_MIN_FREE_DISK_BYTES");
  MainWindow open;
  ASSERT_TRUE(serveUntil([&] { return hasIdentifier(open.tree(), "kivo.main.ready"); }));
  const auto kernel = open.kernel();
  ASSERT_TRUE(kernel);
  // A fresh data root has no conversation: the column opened a new one and follows it.
  const auto conversations = kernel->resolveProvider<provider_conversation::ConversationManaging>();
  const auto chat = kernel->resolveProvider<provider_chat_section::ChatSectionProviding>();
  ASSERT_TRUE(conversations && chat);
  const auto selected = conversations->selectedConversationID();
  ASSERT_TRUE(selected);
  EXPECT_EQ(conversations->conversations().size(), 1u);
  EXPECT_TRUE(chat->isContextActive());
  EXPECT_TRUE(chat->isHeaderVisible());
  ASSERT_TRUE(chat->activeContext());
  EXPECT_EQ(chat->activeContext()->id, selected->uuidString());
  ASSERT_TRUE(serveUntil([&] { return showsAShellPrompt(open.tree()); })) << open.tree().dump();
  auto tree = open.tree();
  // The chat column in the trailing pane: its header row with the title, the toolbar strip's
  // controls and the action bar's model selector.
  EXPECT_TRUE(hasIdentifier(tree, "kivo.chat")) << tree.dump();
  for (const char* id : {"chat.header", "chat.toolbar", "kivo.context.toolbar", "kivo.skills.toolbar", "kivo.rules.toolbar",
                         "chat.actionBar", "kivo.model-selector.button"}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(hasIdentifier(tree, id));
  }
  EXPECT_TRUE(hasLabel(tree, "Untitled"));
  EXPECT_TRUE(hasLabel(tree, "Select Model"));
  EXPECT_TRUE(findElement(tree, [](const AccessibilityElement& e) {
    return e.role == ui_core::AccessibilityRole::button && e.label == "Terminal" && e.isSelected;
  })) << "the bottom panel's tab";
  // A new title reaches the header; without a selection the header row and the strip go.
  ASSERT_TRUE(conversations->updateConversationTitle("Release notes", *selected));
  EXPECT_TRUE(serveUntil([&] { return hasLabel(open.tree(), "Release notes"); }));
  EXPECT_EQ(chat->activeContext()->title, "Release notes");
  conversations->deselectConversation();
  EXPECT_FALSE(chat->isContextActive());
  EXPECT_TRUE(serveUntil([&] { return !hasIdentifier(open.tree(), "chat.header") && !hasIdentifier(open.tree(), "kivo.context.toolbar"); }));
  conversations->selectConversation(*selected);
  EXPECT_TRUE(serveUntil([&] { return hasLabel(open.tree(), "Release notes") && hasIdentifier(open.tree(), "kivo.context.toolbar"); }));
  // What a plugin reports through the toast service shows over the window.
  const auto toasts = kernel->resolveProvider<provider_toast::ToastProviding>();
  ASSERT_TRUE(toasts);
  toasts->show("Plan saved", std::string("The plan went to the project folder."), provider_toast::KivoToastStyle::success, 60.0);
  EXPECT_TRUE(serveUntil([&] { return hasLabel(open.tree(), "Plan saved"); })) << open.tree().dump();
}

TEST(DesktopWindow, TheMainContentIsTheManifestsViewAssembledAgainWhenAPluginIsSwitchedOffOrOn) {
  freshDataRoot();
  ::unsetenv("KIVO_MIN_FREE_DISK_BYTES");
  auto manifest = makeDesktopManifest();
  int assemblies = 0;
  manifest.makeMainView = [&assemblies](kernel_core::KernelCoreContainer&) {
    ++assemblies;
    return ui_core::Text("Assembly " + std::to_string(assemblies));
  };
  MainWindow open(HostWindowRole::main(), manifest);
  ASSERT_TRUE(serveUntil([&] { return hasIdentifier(open.tree(), "kivo.main.ready"); }));
  // Made once with the view and shown as made; the root view service's layout is not shown.
  ASSERT_TRUE(serveUntil([&] { return hasLabel(open.tree(), "Assembly 1"); })) << open.tree().dump();
  EXPECT_FALSE(serveUntil([&] { return assemblies > 1; }, 300));
  EXPECT_FALSE(hasIdentifier(open.tree(), "kivo.chat"));
  const auto plugins = open.kernel()->resolveProvider<provider_plugin_managing::PluginManaging>();
  ASSERT_TRUE(plugins);
  for (const bool enable : {false, true}) {
    SCOPED_TRACE(enable ? "on" : "off");
    const int before = assemblies;
    bool done = false;
    platform::async::spawn([](std::shared_ptr<provider_plugin_managing::PluginManaging> manager, bool on, bool& out) -> platform::async::Task<void> {
      if (on) co_await manager->enable(terminal_plugin::TerminalPlugin::pluginID);
      else co_await manager->disable(terminal_plugin::TerminalPlugin::pluginID);
      out = true;
    }(plugins, enable, done));
    ASSERT_TRUE(serveUntil([&] { return done; }));
    EXPECT_TRUE(serveUntil([&] { return hasLabel(open.tree(), "Assembly " + std::to_string(before + 1)); })) << open.tree().dump();
  }
}

TEST(DesktopWindow, TheWorkbenchInALightAndADarkThemeAndWithAChineseAndAnArabicConversationTitle) {
  freshDataRoot();
  ::unsetenv("KIVO_MIN_FREE_DISK_BYTES");
  // The terminal's tab is named after the shell, which follows SHELL (zsh where it is unset, as
  // under CI): the pictures show bash.
  ::setenv("SHELL", "/bin/bash", 1);
  MainWindow open(HostWindowRole::main(), std::nullopt, true);
  ASSERT_TRUE(serveUntil([&] { return hasIdentifier(open.tree(), "kivo.main.ready"); }));
  ASSERT_TRUE(serveUntil([&] { return showsAShellPrompt(open.tree()); }));
  const auto kernel = open.kernel();
  const auto themes = kernel->resolveProvider<provider_theme::ThemeProviding>();
  const auto conversations = kernel->resolveProvider<provider_conversation::ConversationManaging>();
  ASSERT_TRUE(themes && conversations && conversations->selectedConversationID());
  struct Case {
    const char* theme;
    std::string title;
    const char* golden;
  };
  for (const auto& [theme, title, golden] : std::vector<Case>{{"kivo-light", "Untitled", "workbench-light.png"},
                                                              {"kivo-dark", "Untitled", "workbench-dark.png"},
                                                              {"kivo-light", "发布说明与迁移计划", "workbench-chinese-title.png"},
                                                              {"kivo-light", "ملاحظات الإصدار", "workbench-arabic-title.png"}}) {
    SCOPED_TRACE(golden);
    themes->select(theme);
    if (title != "Untitled") {
      ASSERT_TRUE(conversations->updateConversationTitle(title, *conversations->selectedConversationID()));
    }
    ASSERT_TRUE(serveUntil([&] { return hasLabel(open.tree(), title); }));
    // The context figure loads on a task of its own, later under load than the 500 ms settle.
    ASSERT_TRUE(serveUntil([&] {
      return findElement(open.tree(), [](const AccessibilityElement& e) { return e.label.find("1M context window") != std::string::npos; });
    })) << open.tree().dump();
    // Under load the terminal's tab and prompt can arrive after the rest: the pictures show both.
    ASSERT_TRUE(serveUntil([&] { return hasLabel(open.tree(), "bash") && showsAShellPrompt(open.tree()); })) << open.tree().dump();
    open.settle();
    // The terminal's first line is the shell's prompt: user, host and the folder the test runs in.
    testing::expectMatchesGoldenInEveryRegion(open.window->frame(), goldenFolder / golden, {QRect(0, 556, 680, 36)});
  }
}

TEST(DesktopWindow, TheRegionCheckSeesASmallControlVanishThatTheWholeImageShareCannot) {
  // A 1000 × 760 picture and the same with an 18 × 18 control painted out: 0.04 % of the pixels.
  QImage golden(1000, 760, QImage::Format_ARGB32_Premultiplied);
  golden.fill(QColor(250, 250, 249));
  for (int y = 40; y < 58; ++y)
    for (int x = 960; x < 978; ++x) golden.setPixel(x, y, qRgb(90, 90, 90));
  QImage vanished = golden.copy();
  for (int y = 40; y < 58; ++y)
    for (int x = 960; x < 978; ++x) vanished.setPixel(x, y, qRgb(250, 250, 249));
  const auto whole = ui_qt::testing::compareImages(vanished, golden);
  EXPECT_LE(whole.differingShare, 0.005) << "the whole-image tolerance lets it pass";
  const auto tiles = testing::differingTiles(vanished, golden);
  ASSERT_FALSE(tiles.empty());
  EXPECT_EQ(tiles.front().x, 960);
  EXPECT_EQ(tiles.front().y, 32);
  EXPECT_TRUE(testing::differingTiles(golden, golden.copy()).empty());
}

TEST(DesktopWindow, TheSettingsWindowShowsTheSettingsOnceTheKernelIsReady) {
  freshDataRoot();
  ::unsetenv("KIVO_MIN_FREE_DISK_BYTES");
  MainWindow open(HostWindowRole::settings());
  EXPECT_TRUE(hasIdentifier(open.tree(), "kivo.kernel.loading"));
  ASSERT_TRUE(serveUntil([&] { return hasIdentifier(open.tree(), "kivo.settings.ready"); }));
  const auto tree = open.tree();
  EXPECT_TRUE(hasLabel(tree, "Kivo settings window ready")) << tree.dump();
  // The pages in the theme the user picks, light and dark.
  const auto* ready = std::get_if<kivo_factory::KernelBootstrapper::Ready>(&open.bootstrapper->state());
  ASSERT_TRUE(ready);
  const auto themes = ready->kernel->resolveProvider<provider_theme::ThemeProviding>();
  ASSERT_TRUE(themes);
  for (const char* theme : {"kivo-dark", "kivo-light"}) {
    SCOPED_TRACE(theme);
    themes->select(theme);
    QElapsedTimer timer;
    timer.start();
    serveUntil([&] { return timer.elapsed() > 500; });
    open.window->refresh();
    serveUntil([&] { return !open.window->graph().needsUpdate(); });
    EXPECT_TRUE(hasLabel(open.tree(), "Plugin Manager"));
    ui_qt::testing::expectMatchesGolden(open.window->frame(), goldenFolder / ("settings-" + std::string(theme + 5) + ".png"));
  }
  // The settings window shows the toasts too, and the Themes page is among its pages.
  EXPECT_TRUE(hasLabel(open.tree(), "Themes"));
  const auto toasts = ready->kernel->resolveProvider<provider_toast::ToastProviding>();
  ASSERT_TRUE(toasts);
  toasts->show("Key saved", std::nullopt, provider_toast::KivoToastStyle::success, 60.0);
  EXPECT_TRUE(serveUntil([&] { return hasLabel(open.tree(), "Key saved"); })) << open.tree().dump();
}

TEST(DesktopWindow, TheStatusPopoverSizedToItsContentInALightAndADarkThemeAndWithRowsThatScroll) {
  // Twelve plugin rows of 48 points where a 400-point limit leaves them 160: the section scrolls
  // and its bottom edge fades with the chevron.
  auto menuBar = std::make_shared<provider_menu_bar::DefaultMenuBarProviding>();
  std::vector<provider_menu_bar::MenuBarContribution> rows;
  for (int i = 1; i <= 12; ++i)
    rows.push_back({"row" + std::to_string(i), "", i, "test", [i] {
                      return ui_core::Text("Plugin row " + std::to_string(i) + " — 插件 · صف").padding(ui_core::EdgeSet::horizontal, 12).frame(std::nullopt, 48);
                    }});
  menuBar->setPopupItems(std::move(rows));
  struct Case {
    const char* theme;
    std::shared_ptr<provider_menu_bar::MenuBarProviding> menuBar;
    double limit;
    const char* golden;
  };
  for (const auto& [theme, plugins, limit, golden] :
       std::vector<Case>{{"kivo-light", nullptr, 800, "status-popover-light.png"},
                         {"kivo-dark", nullptr, 800, "status-popover-dark.png"},
                         {"kivo-light", menuBar, 400, "status-popover-scrolling.png"}}) {
    SCOPED_TRACE(golden);
    ui_qt::ScopedQtMainActor main;
    const auto themes = std::make_shared<provider_theme::DefaultThemeProviding>(
        test::makeTempDirectory("popover-themes"), provider_theme::BuiltinThemes::all(), "themes");
    themes->select(theme);
    kivo_factory::HostIdentity identity{.appName = "Kivo", .mainWindowID = "main", .settingsWindowID = "settings",
                                        .accessibilityPrefix = "kivo"};
    double reported = 0;
    ui_qt::ViewWindow window(ui_core::AnyView(HostThemeView{
        themes, ui_core::AnyView(HostStatusBarHostView(identity, *makeDesktopManifest().features.statusBar, plugins, {}, limit,
                                                       [&](double height) { reported = height; }))}));
    window.resize(300, 400);
    window.show();
    ASSERT_TRUE(serveUntil([&] { return window.isExposed() && reported > 0; }));
    // Until the reports settle: the plugin rows are measured after the header and the menu.
    QElapsedTimer settle;
    settle.start();
    serveUntil([&] { return settle.elapsed() > 300; });
    window.resize(300, int(std::lround(std::min(reported, limit))));
    serveUntil([&] { return window.height() == int(std::lround(std::min(reported, limit))); });
    // The scroll edges show once the rows are measured.
    settle.restart();
    serveUntil([&] { return settle.elapsed() > 400; });
    window.refresh();
    serveUntil([&] { return !window.graph().needsUpdate(); });
    ui_qt::testing::expectMatchesGolden(window.frame(), goldenFolder / golden);
  }
}

// A status popover's scaffold tints its content with the theme's primary: a button there that Tab
// reaches is ringed in it, one of the header in the platform's colour.
TEST(DesktopWindow, AButtonInAStatusPopoversContentThatTabReachesIsRingedInTheThemesPrimary) {
  for (const char* theme : {"kivo-light", "kivo-dark"}) {
    SCOPED_TRACE(theme);
    ui_qt::ScopedQtMainActor main;
    const auto themes = std::make_shared<provider_theme::DefaultThemeProviding>(
        test::makeTempDirectory("popover-themes"), provider_theme::BuiltinThemes::all(), "themes");
    themes->select(theme);
    ui_qt::ViewWindow window(ui_core::AnyView(HostThemeView{
        themes, ui_core::AnyView(kivo_ui::StatusBarPopoverScaffold{
                    .title = "Quota",
                    .systemImage = "chart.bar.fill",
                    .headerAccessory = ui_core::Button("Refresh", [] {}),
                    .content = ui_core::VStack({ui_core::Text("12 of 40 calls left"), ui_core::Button("Details", [] {})}),
                    .footer = ui_core::Text("Updated at 10:24")})
                    .padding(14)}));
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(serveUntil([&] { return window.isExposed(); }));
    const auto ring = [&]() -> std::optional<ui_core::Paint> {
      window.refresh();
      serveUntil([&] { return !window.graph().needsUpdate(); });
      for (const auto& item : window.graph().displayList().items)
        if (item.kind == ui_core::DisplayItem::Kind::strokeShape && window.graph().focusedNode() &&
            item.node == window.graph().focusedNode()->id)
          return item.paint;
      return std::nullopt;
    };
    ASSERT_TRUE(window.graph().keyPressed({ui_core::Key::tab()}));
    EXPECT_EQ(ring(), ui_core::Paint(ui_core::focusRingColor)) << "the header's button";
    ASSERT_TRUE(window.graph().keyPressed({ui_core::Key::tab()}));
    const auto primary = kivo_ui::KivoUIThemeStore::shared()->theme()->primary();
    EXPECT_EQ(ring(), ui_core::Paint(primary.withOpacity(ui_core::focusRingColor.opacity)));
  }
}

TEST(DesktopWindow, TooLittleFreeDiskShowsInsufficientDiskSpaceWithItsThreeButtons) {
  freshDataRoot();
  ::setenv("KIVO_MIN_FREE_DISK_BYTES", "9000000000000000000", 1);
  MainWindow open;
  ASSERT_TRUE(open.reaches<kivo_factory::KernelBootstrapper::Failed>());
  ASSERT_TRUE(serveUntil([&] { return hasLabel(open.tree(), "Insufficient Disk Space"); }));
  const auto tree = open.tree();
  for (const char* button : {"Open Data Directory", "Restart", "Quit"}) {
    SCOPED_TRACE(button);
    EXPECT_TRUE(findElement(tree, [&](const AccessibilityElement& e) { return e.canPress && e.label == button; })) << tree.dump();
  }
  EXPECT_FALSE(hasLabel(tree, "Retry"));
  ::unsetenv("KIVO_MIN_FREE_DISK_BYTES");
  ui_qt::testing::expectMatchesGolden(open.window->frame(), goldenFolder / "disk-space-failure.png");
}

TEST(DesktopWindow, TheReadyMainWindowsBridgesGiveTheRealWindowItsMinimumSizeAndItsAccessibleTitle) {
  freshDataRoot();
  ::unsetenv("KIVO_MIN_FREE_DISK_BYTES");
  MainWindow open;
  const auto window = std::make_shared<QtHostWindow>(open.window.get(), "kivo.main");
  HostWindowBridgeHost bridges(window);
  open.window->graph().setNativeViewHost(&bridges);
  open.window->resize(600, 400);
  ASSERT_TRUE(serveUntil([&] { return open.window->width() == 600; }));
  ASSERT_TRUE(serveUntil([&] { return hasIdentifier(open.tree(), "kivo.main.ready"); }));
  // The desktop manifest's 720 x 480; the window was smaller and grew to it.
  EXPECT_EQ(open.window->minimumSize(), QSize(720, 480));
  EXPECT_TRUE(serveUntil([&] { return open.window->size() == QSize(720, 480); })) << open.window->width() << "x" << open.window->height();
  EXPECT_EQ(open.window->title(), "Kivo") << "the accessible name of a window is its title";
  // A later resize below the minimum is held at it.
  open.window->resize(500, 300);
  EXPECT_TRUE(serveUntil([&] { return open.window->size() == QSize(720, 480); })) << open.window->width() << "x" << open.window->height();
  open.window->graph().setNativeViewHost(nullptr);
}

// The window manager's hint of the window's frame variant, as xprop prints it.
QString themeVariant(const QWindow& window) {
  QProcess xprop;
  xprop.start("xprop", {"-id", QString::number(window.winId()), "_GTK_THEME_VARIANT"});
  xprop.waitForFinished(5000);
  return QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
}

TEST(DesktopWindow, TheThemeRuntimesWindowSyncReachesTheRealWindowsFrameVariant) {
  ui_qt::ScopedQtMainActor main;
  ui_qt::ViewWindow window(ui_core::EmptyView());
  window.resize(200, 100);
  window.show();
  ASSERT_TRUE(serveUntil([&] { return window.isExposed(); }));
  const auto application = std::make_shared<QtHostApplication>();
  const auto hosted = std::make_shared<QtHostWindow>(&window, "kivo.main");
  application->add(hosted);
  const auto previous = kivo_ui::WindowSystem::install(std::make_shared<QtAppWindowSystem>(application));
  EXPECT_FALSE(themeVariant(window).contains("light"));
  kivo_ui::ThemeWindowAppearanceSync::syncWindowAppearances(kivo_ui::KivoUIThemeStore(std::make_shared<kivo_ui::KivoDefaultTheme>()));
  EXPECT_EQ(hosted->appearance(), kivo_ui::WindowAppearance::light);
  EXPECT_EQ(themeVariant(window), "_GTK_THEME_VARIANT(UTF8_STRING) = \"light\"");
  hosted->setAppearance(kivo_ui::WindowAppearance::dark);
  EXPECT_EQ(themeVariant(window), "_GTK_THEME_VARIANT(UTF8_STRING) = \"dark\"");
  hosted->setAppearance(std::nullopt);
  EXPECT_TRUE(themeVariant(window).contains("not found")) << themeVariant(window).toStdString();
  kivo_ui::WindowSystem::install(previous);
}

TEST(DesktopWindow, AThemeBridgeInTheViewTreeGivesItsWindowTheThemesAppearanceAndAgainAtEachPublish) {
  ui_qt::ScopedQtMainActor main;
  const auto store = std::make_shared<kivo_ui::KivoUIThemeStore>(std::make_shared<kivo_ui::KivoDefaultTheme>());
  ui_qt::ViewWindow window(ui_core::AnyView(kivo_ui::ThemeWindowAppearanceBridge{store}));
  window.resize(200, 100);
  const auto hosted = std::make_shared<QtHostWindow>(&window, "kivo.main");
  HostWindowBridgeHost bridges(hosted);
  window.graph().setNativeViewHost(&bridges);
  window.show();
  const auto expected = kivo_ui::windowAppearance(*store->theme());
  ASSERT_TRUE(serveUntil([&] { return hosted->appearance() == expected; }));
  // Something else set the other look; the store's next publication puts the theme's back.
  hosted->setAppearance(expected == kivo_ui::WindowAppearance::light ? kivo_ui::WindowAppearance::dark
                                                                       : kivo_ui::WindowAppearance::light);
  store->setTheme(std::make_shared<kivo_ui::KivoDefaultTheme>());
  EXPECT_TRUE(serveUntil([&] { return hosted->appearance() == expected; }));
  window.graph().setNativeViewHost(nullptr);
}

int liveMenus() {
  int count = 0;
  for (QWidget* widget : QApplication::allWidgets()) count += qobject_cast<QMenu*>(widget) != nullptr;
  return count;
}

// The status popover's window, when one is shown.
QWindow* shownStatusPopover() {
  for (QWindow* window : QGuiApplication::topLevelWindows())
    if (window->isVisible() && window->flags().testFlag(Qt::X11BypassWindowManagerHint)) return window;
  return nullptr;
}

TEST(DesktopStatusItem, ItHasNoMenuAndItsPopoverOpensAtItsMaximumHeightThenTakesItsContentsHeight) {
  freshDataRoot();
  // A watcher on the test's bus, so that there is a status area; it ends once it has read the item.
  QProcess watcher;
  watcher.start("/usr/bin/python3", {QStringLiteral(KIVO_TEST_SOURCE_DIR "/KivoDesktopShellTests/status-watcher.py")});
  ASSERT_TRUE(serveUntil([&] { return watcher.canReadLine() || watcher.state() == QProcess::NotRunning; }, 10000));
  ASSERT_EQ(watcher.readLine().trimmed(), "ready");
  MainWindow open;
  ASSERT_TRUE(open.reaches<kivo_factory::KernelBootstrapper::Ready>());
  const int before = liveMenus();
  auto item = StatusItem::install(open.state);
  ASSERT_TRUE(item);
  open.settle(300);
  const auto commands = open.kernel()->resolveProvider<provider_command::CommandProviding>();
  ASSERT_TRUE(commands);
  // The plugins' command groups make no menu of the item's.
  for (int round = 0; round < 3; ++round) {
    commands->registerGroup({.id = "com.example.leak",
                             .name = "Leak",
                             .items = {provider_command::CommandItem("item", "Item " + std::to_string(round), std::nullopt, {},
                                                                     provider_command::CommandState::off, [] {})},
                             .placement = provider_command::CommandMenuPlacement::topLevelMenu});
    open.settle(100);
  }
  EXPECT_EQ(liveMenus(), before);
  ASSERT_TRUE(serveUntil([&] { return watcher.state() == QProcess::NotRunning; }, 10000));
  const QString seen = QString::fromUtf8(watcher.readAll());
  EXPECT_TRUE(seen.contains("registered\nno menu")) << seen.toStdString();

  // Opened, it is the manifest's width by the largest height the screen leaves, until its content
  // is measured; then it takes the content's height.
  const auto& configuration = *open.state->bootstrapper()->manifest().features.statusBar;
  const double maximum = std::min(double(QGuiApplication::primaryScreen()->availableGeometry().height()) - 32,
                                  configuration.popoverMaximumHeight);
  item->togglePopover();
  EXPECT_TRUE(item->isPopoverShown());
  QWindow* popover = shownStatusPopover();
  ASSERT_TRUE(popover);
  EXPECT_EQ(popover->width(), int(configuration.popoverWidth));
  EXPECT_EQ(popover->height(), int(std::lround(maximum)));
  ASSERT_TRUE(serveUntil([&] { return popover->height() < int(std::lround(maximum)); }, 5000)) << popover->height();
  EXPECT_GT(popover->height(), 40);
  // Without a window manager's frame or a compositor's shadow, its own edge sets it off what lies
  // behind it: the outermost pixels on each side differ from the background just inside them.
  // Read once what it shows has settled: two pictures in a row alike.
  const auto grab = [&] { return popover->screen()->grabWindow(popover->winId()).toImage().convertToFormat(QImage::Format_RGB32); };
  QImage picture = grab();
  ASSERT_TRUE(serveUntil([&] {
    open.settle(200);
    QImage again = grab();
    std::swap(again, picture);
    return picture == again && picture.size() == popover->size();
  }, 10000));
  const int middle = picture.height() / 2, right = picture.width() - 1;
  const auto apart = [&](QPoint edge, QPoint inside) {
    return std::abs(QColor(picture.pixel(edge)).lightness() - QColor(picture.pixel(inside)).lightness()) >= 12;
  };
  EXPECT_TRUE(apart({0, middle}, {3, middle})) << "the left edge";
  EXPECT_TRUE(apart({right, middle}, {right - 3, middle})) << "the right edge";
  EXPECT_TRUE(apart({picture.width() / 2, picture.height() - 1}, {picture.width() / 2, picture.height() - 4})) << "the bottom edge";
  item->togglePopover();
  EXPECT_FALSE(item->isPopoverShown());
  commands->unregisterGroup("com.example.leak");
  item.reset();
}

void endAProgramThatHasEnded() {
  QProcess ended;
  ended.start("/bin/true");
  ASSERT_TRUE(ended.waitForFinished());
  endWithSigterm(ended);
}

// A program that ended before the test ends it fails the test; the test's own process group is not
// signalled (this process would end with it).
TEST(DesktopProgram, EndingAProgramThatHasEndedAlreadyFailsTheTestAndSignalsNothing) {
  EXPECT_FATAL_FAILURE(endAProgramThatHasEnded(), "the program had already ended");
}

TEST(DesktopProgram, AScreenReaderFindsTheReadyWindowAndSigtermEndsItWithZero) {
  const fs::path root = freshDataRoot();
  QProcess program;
  program.setProcessEnvironment(programEnvironment(privateRuntimeFolder(root)));
  program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  program.start(QStringLiteral(KIVO_DESKTOP), {});
  ASSERT_TRUE(program.waitForStarted());
  const QString tree = waitForAccessibleText("Kivo main window ready");
  EXPECT_TRUE(tree.contains("Kivo main window ready")) << tree.toStdString();
  EXPECT_TRUE(tree.contains("panel|Menu Bar")) << "no menu registrar: the window's own menu bar" << tree.toStdString();
  endWithSigterm(program);
  // The stores were written out and closed: their files are there, with no journal left behind.
  bool sawStore = false;
  for (const auto& entry : fs::recursive_directory_iterator(root / "data")) {
    const std::string name = entry.path().filename().string();
    sawStore = sawStore || name == "messages.sqlite";
    EXPECT_EQ(name.find("-journal"), std::string::npos) << entry.path();
  }
  EXPECT_TRUE(sawStore);
  // What the launch set is in the files written in the background: the end waited for them.
  const auto defaults = platform::defaults::readPropertyListFile(root / "config/com.vorlane.Kivo/com.vorlane.Kivo.plist");
  ASSERT_NE(defaults.as<platform::defaults::DefaultsDictionary>(), nullptr);
  EXPECT_TRUE(defaults.as<platform::defaults::DefaultsDictionary>()->contains("com.vorlane.kivo.llmProviderManager.selectedModelID"));
  const auto enabled = platform::defaults::readPropertyListFile(
      root / "data/com.vorlane.Kivo/db_production_v6/com.vorlane.kivo.plugin.plugin-manager/plugin-enabled-overrides.plist");
  EXPECT_EQ(enabled, platform::defaults::DefaultsValue(platform::defaults::DefaultsDictionary{{"com.vorlane.kivo.plugin.terminal", true}}));
}

TEST(DesktopProgram, OnTheOffscreenPlatformWithNoDisplayConnectionItReachesTheReadyWorkbench) {
  const fs::path root = freshDataRoot();
  QProcess program;
  QProcessEnvironment environment = programEnvironment(privateRuntimeFolder(root));
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.remove("DISPLAY");
  program.setProcessEnvironment(environment);
  program.start(QStringLiteral(KIVO_DESKTOP), {});
  ASSERT_TRUE(program.waitForStarted());
  QString log;
  waitForLogLine(program, workbenchShown, log);
  ASSERT_TRUE(log.contains(workbenchShown)) << log.toStdString();
  // The theme's appearance reaches the windows after the ready screen: the program is still there.
  serveUntil([] { return false; }, 1000);
  log += QString::fromUtf8(program.readAllStandardError());
  ASSERT_EQ(program.state(), QProcess::Running) << log.toStdString();
  endWithSigterm(program);
}

TEST(DesktopProgram, TheSettingsPortalsDarkPreferenceTurnsTheWindowDarkAndItsChangesFollowLive) {
  const fs::path root = freshDataRoot();
  QProcess portal;
  portal.start("/usr/bin/python3", {QStringLiteral(KIVO_TEST_SOURCE_DIR "/KivoDesktopShellTests/appearance-portal.py"), "1"});
  ASSERT_TRUE(serveUntil([&] { return portal.canReadLine() || portal.state() == QProcess::NotRunning; }, 10000));
  ASSERT_EQ(portal.readLine().trimmed(), "ready");
  QProcess program;
  program.setProcessEnvironment(programEnvironment(privateRuntimeFolder(root)));
  program.start(QStringLiteral(KIVO_DESKTOP), {});
  ASSERT_TRUE(program.waitForStarted());
  QString log;
  ASSERT_TRUE(waitForLogLine(program, workbenchShown, log).contains(workbenchShown)) << log.toStdString();
  EXPECT_TRUE(mainWindowTurns("dark")) << mainWindowThemeVariant().toStdString();
  for (const auto& [scheme, variant] : {std::pair{"2", "light"}, {"1", "dark"}, {"0", "light"}}) {
    SCOPED_TRACE(scheme);
    portal.write(QByteArray("set ") + scheme + "\n");
    ASSERT_TRUE(serveUntil([&] { return portal.canReadLine(); }, 10000));
    EXPECT_EQ(portal.readLine().trimmed(), QByteArray("changed ") + scheme);
    EXPECT_TRUE(mainWindowTurns(variant)) << mainWindowThemeVariant().toStdString();
  }
  endWithSigterm(program);
  portal.closeWriteChannel();
  EXPECT_TRUE(serveUntil([&] { return portal.state() == QProcess::NotRunning; }, 10000));
}

// Where no portal runs: GSettings' color-scheme, here through its key-file back end in the test's
// configuration folder, which the program sees change.
TEST(DesktopProgram, WithoutAPortalGSettingsPreferDarkTurnsTheWindowDarkAndItsChangesFollowLive) {
  const fs::path root = freshDataRoot();
  const fs::path keyfile = root / "config" / "glib-2.0" / "settings" / "keyfile";
  fs::create_directories(keyfile.parent_path());
  auto setScheme = [&](const char* value) {
    const std::string text = std::string("[org/gnome/desktop/interface]\ncolor-scheme='") + value + "'\n";
    QFile file(QString::fromStdString(keyfile.string()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.c_str());
  };
  setScheme("prefer-dark");
  QProcess program;
  QProcessEnvironment environment = programEnvironment(privateRuntimeFolder(root));
  environment.insert("GSETTINGS_BACKEND", "keyfile");
  program.setProcessEnvironment(environment);
  program.start(QStringLiteral(KIVO_DESKTOP), {});
  ASSERT_TRUE(program.waitForStarted());
  QString log;
  ASSERT_TRUE(waitForLogLine(program, workbenchShown, log).contains(workbenchShown)) << log.toStdString();
  EXPECT_TRUE(mainWindowTurns("dark")) << mainWindowThemeVariant().toStdString();
  setScheme("prefer-light");
  EXPECT_TRUE(mainWindowTurns("light")) << mainWindowThemeVariant().toStdString();
  setScheme("prefer-dark");
  EXPECT_TRUE(mainWindowTurns("dark")) << mainWindowThemeVariant().toStdString();
  endWithSigterm(program);
}

TEST(DesktopProgram, OnAFreshDataRootAScreenReaderFindsTheChatColumnOpensTheContextPopoverAndReachesTheThemesPage) {
  const fs::path root = freshDataRoot();
  QProcess program;
  program.setProcessEnvironment(programEnvironment(privateRuntimeFolder(root)));
  program.start(QStringLiteral(KIVO_DESKTOP), {});
  ASSERT_TRUE(program.waitForStarted());
  ASSERT_TRUE(waitForAccessibleText("Kivo main window ready").contains("Kivo main window ready"));
  // The chat column on the conversation it opened: the header row's title, the toolbar strip's
  // rules, skills and context buttons, and the action bar's model selector. The conversation is
  // opened on a task of its own, so its title may come a little after the window is ready.
  const QString tree = waitForAccessibleText("label|Untitled");
  ASSERT_TRUE(tree.contains("label|Untitled")) << tree.toStdString();
  EXPECT_TRUE(tree.contains("push button|Select Model")) << tree.toStdString();
  EXPECT_TRUE(tree.contains("push button|Terminal\nselected|Terminal")) << "the bottom panel's tab" << tree.toStdString();
  const QStringList strip = buttonsBetween(tree, "label|Untitled", "Select Model");
  ASSERT_GE(strip.size(), 3) << tree.toStdString();
  // The context button, last in the strip, opens its popover, a window the reader reads. The
  // button is named by what its figure says, which loads on a task of its own: the window's size
  // is unknown until then, then the estimated input over the window ("1M").
  const QString contextButton = "Estimated input: 0K / 1M context window";
  const QString figures = waitForAccessibleText("push button|" + contextButton);
  ASSERT_EQ(buttonsBetween(figures, "label|Untitled", "Select Model").value(strip.size() - 1), contextButton) << figures.toStdString();
  const QString popover = pressAsAScreenReader(contextButton, {"dialog|"});
  ASSERT_FALSE(popover.isEmpty()) << "no popover after pressing the context button";
  const QString dialog = popover.mid(popover.indexOf("dialog|"));
  EXPECT_GE(dialog.count("label|"), 3) << dialog.toStdString();
  // The settings through the toolbar's button, then the theme page.
  EXPECT_TRUE(pressTheSettingsButton(tree));
  const QString themes = pressAsAScreenReader("Themes", {"Themes"});
  EXPECT_FALSE(themes.isEmpty());
  static const QRegularExpression themeCount(QStringLiteral("label\\|\\d+ Themes"));
  const QString page = waitForAccessibleText("Currently Using");
  EXPECT_TRUE(page.contains(themeCount)) << page.toStdString();
  endWithSigterm(program);
}

// The ACP page's copy, read back by another X client: the path of a server that answers
// `initialize`.
TEST(DesktopProgram, TheACPPagesCopyPutsTheRunnableServerOnTheDesktopsClipboard) {
  const fs::path root = freshDataRoot();
  QProcess program;
  program.setProcessEnvironment(programEnvironment(privateRuntimeFolder(root)));
  program.start(QStringLiteral(KIVO_DESKTOP), {});
  ASSERT_TRUE(program.waitForStarted());
  const QString tree = waitForAccessibleText("Kivo main window ready");
  ASSERT_TRUE(tree.contains("Kivo main window ready")) << tree.toStdString();
  ASSERT_TRUE(pressTheSettingsButton(tree));
  ASSERT_FALSE(pressAsAScreenReader("ACP", {"Copy ACP path"}).isEmpty());
  ASSERT_FALSE(pressAsAScreenReader("Copy ACP path", {"Copied"}).isEmpty());
  QProcess xclip;
  xclip.start("/usr/bin/xclip", {"-o", "-selection", "clipboard", "-t", "UTF8_STRING"});
  ASSERT_TRUE(serveUntil([&] { return xclip.state() == QProcess::NotRunning; }, 10000));
  const QString copied = QString::fromUtf8(xclip.readAllStandardOutput());
  ASSERT_FALSE(copied.isEmpty()) << xclip.readAllStandardError().toStdString();
  EXPECT_TRUE(waitForAccessibleText(copied).contains(copied)) << "the page shows what it copied";
  // The server at that path answers an editor's first request.
  QProcess server;
  QProcessEnvironment environment = programEnvironment(privateRuntimeFolder(root));
  environment.insert("XDG_DATA_HOME", QString::fromStdString((root / "acp-data").string()));
  server.setProcessEnvironment(environment);
  server.start(copied, {});
  ASSERT_TRUE(server.waitForStarted()) << copied.toStdString();
  server.write(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":1,"clientCapabilities":{}}})" "\n");
  ASSERT_TRUE(serveUntil([&] { return server.canReadLine() || server.state() == QProcess::NotRunning; }, 30000));
  const QJsonObject answer = QJsonDocument::fromJson(server.readLine()).object();
  EXPECT_EQ(answer.value("id").toInt(), 1);
  EXPECT_TRUE(answer.value("result").toObject().contains("protocolVersion")) << QJsonDocument(answer).toJson().toStdString();
  server.closeWriteChannel();
  if (!server.waitForFinished(10000)) server.kill();
  endWithSigterm(program);
}

// The desktop services the launch could wait on, owned by a process that never answers a call.
TEST(DesktopProgram, DesktopServicesThatNeverAnswerHoldUpNeitherTheLaunchNorTheWindowsOwnMenuBar) {
  const fs::path root = freshDataRoot();
  QProcess silent;
  ASSERT_TRUE(startSilentServices(silent, {"org.kde.StatusNotifierWatcher", "com.canonical.AppMenu.Registrar",
                                           "org.freedesktop.portal.Desktop", "org.freedesktop.secrets"}));
  QProcess program;
  QProcessEnvironment environment = programEnvironment(privateRuntimeFolder(root));
  environment.insert("KIVO_LOG_LEVEL", "debug");
  program.setProcessEnvironment(environment);
  program.start(QStringLiteral(KIVO_DESKTOP), {});
  ASSERT_TRUE(program.waitForStarted());
  // A launch that waited would be held 25 s by the tray's question alone and 5 s more by the menu
  // registrar; the guard is shorter than that, and long enough for a loaded machine.
  QString log;
  ASSERT_TRUE(waitForLogLine(program, workbenchShown, log, 25000).contains(workbenchShown)) << log.toStdString();
  const QString tree = waitForAccessibleText("Kivo main window ready");
  EXPECT_TRUE(tree.contains("Kivo main window ready")) << tree.toStdString();
  EXPECT_TRUE(tree.contains("panel|Menu Bar")) << "no registrar took the menus: the window's own bar" << tree.toStdString();
  // The calls were made, and went unanswered.
  const QString dropped = QString::fromUtf8(silent.readAll());
  EXPECT_TRUE(dropped.contains("dropped|com.canonical.AppMenu.Registrar|com.canonical.AppMenu.Registrar.RegisterWindow")) << dropped.toStdString();
  EXPECT_TRUE(dropped.contains("dropped|org.kde.StatusNotifierWatcher|")) << dropped.toStdString();
  endWithSigterm(program);
  log += QString::fromUtf8(program.readAllStandardError());
  EXPECT_TRUE(log.contains("Boot stage kernel ready at")) << log.toStdString();
  silent.closeWriteChannel();
  EXPECT_TRUE(serveUntil([&] { return silent.state() == QProcess::NotRunning; }, 10000));
}

TEST(DesktopProgram, WithAStatusNotifierWatcherItsStatusItemRegistersWithoutAMenuAndWithoutOneThereIsNone) {
  const fs::path root = freshDataRoot();
  // Without a watcher: the program runs and shows no item.
  {
    QProcess program;
    program.setProcessEnvironment(programEnvironment(privateRuntimeFolder(root)));
    program.start(QStringLiteral(KIVO_DESKTOP), {});
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(waitForAccessibleText("Kivo main window ready").contains("Kivo main window ready"));
    endWithSigterm(program);
    EXPECT_TRUE(QString::fromUtf8(program.readAllStandardError()).contains("no status item"));
  }
  // The watcher finds an item without a menu and activates it.
  QProcess watcher;
  QProcess program;
  const QString seen = runWithStandIn(watcher, "status-watcher.py", {"--activate"}, program, root);
  EXPECT_TRUE(seen.contains("registered\nno menu\nactivated")) << seen.toStdString();
  if (watcher.state() != QProcess::NotRunning) watcher.kill();
  // The popover: an undecorated popup (override-redirect) as wide as the configuration says, whose
  // rows a screen reader finds.
  QString popup;
  ASSERT_TRUE(serveUntil([&] { return !(popup = viewablePopupWindows()).isEmpty(); }, 10000)) << "no popup window";
  EXPECT_TRUE(popup.contains("Width: 300")) << popup.toStdString();
  const QString tree = waitForAccessibleText("push button|Quit");
  EXPECT_TRUE(tree.contains("push button|Settings...")) << tree.toStdString();
  endWithSigterm(program);
}

TEST(DesktopProgram, WithAMenuRegistrarTheMenusGoToTheDesktopsMenuBarAndTheWindowHasNoneOfItsOwn) {
  const fs::path root = freshDataRoot();
  QProcess registrar;
  QProcess program;
  const QString seen = runWithStandIn(registrar, "menu-registrar.py", {"--wait-for", "Debug", "--click", "Settings..."}, program, root);
  for (const char* line : {"window ", "item|Kivo", "item|Settings...", "item|Quit", "item|Debug", "clicked"})
    EXPECT_TRUE(seen.contains(line)) << line << seen.toStdString();
  EXPECT_FALSE(seen.contains("item|\n")) << "the root shows no label";
  if (registrar.state() != QProcess::NotRunning) registrar.kill();
  // The click on "Settings..." opened the settings window; the main window has no menu bar.
  const QString tree = waitForAccessibleText("Kivo settings window ready");
  EXPECT_TRUE(tree.contains("Kivo settings window ready")) << tree.toStdString();
  EXPECT_TRUE(tree.contains("Kivo main window ready")) << tree.toStdString();
  EXPECT_FALSE(tree.contains("panel|Menu Bar")) << tree.toStdString();
  endWithSigterm(program);
}

TEST(DesktopProgram, ASecondLaunchHandsItsURLToTheRunningOneWhichAsksBeforeOpeningTheFolder) {
  const fs::path root = freshDataRoot();
  const fs::path runtime = privateRuntimeFolder(root);
  fs::create_directories(root / "project");
  QProcess program;
  program.setProcessEnvironment(programEnvironment(runtime));
  program.start(QStringLiteral(KIVO_DESKTOP), {});
  ASSERT_TRUE(program.waitForStarted());
  ASSERT_TRUE(waitForAccessibleText("Kivo main window ready").contains("Kivo main window ready"));
  EXPECT_EQ(fs::status(runtime / "kivo").permissions() & fs::perms::all, fs::perms::owner_all);

  auto launch = [&](const QStringList& arguments) {
    QProcess second;
    second.setProcessEnvironment(programEnvironment(runtime));
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start(QStringLiteral(KIVO_DESKTOP), arguments);
    EXPECT_TRUE(serveUntil([&] { return second.state() == QProcess::NotRunning; }, 10000)) << "the second launch stayed";
    EXPECT_EQ(second.exitCode(), 0);
  };
  launch({QString::fromStdString("kivo://finder/open-project?path=" + (root / "project").string())});
  launch({"kivo://finder/open-project?path=%2Fetc%2F..%2Fetc"});
  launch({});
  // The running one took all three; the folder waits for the user's answer in a dialog.
  const QString tree = waitForAccessibleText("as a project. Open it?");
  EXPECT_TRUE(tree.contains(QString::fromStdString((root / "project").string()))) << tree.toStdString();
  endWithSigterm(program);
  const QString log = QString::fromUtf8(program.readAllStandardError());
  EXPECT_EQ(log.count("A later launch handed over 1 URL(s)"), 2) << log.toStdString();
  EXPECT_EQ(log.count("A later launch handed over 0 URL(s) and an activate"), 1) << log.toStdString();
  EXPECT_EQ(log.count("Handling an open-project request"), 1) << log.toStdString();
  EXPECT_EQ(log.count("Refused a URL that is not a request of the application"), 1) << log.toStdString();
}

// The file manager shows a folder by the path it was reached through: a link (here the whole data
// root behind one, as a home can be). The request for it, and the folder given on the command line,
// ask about the folder the link leads to.
TEST(DesktopProgram, AFolderReachedThroughALinkIsAskedAboutAsTheFolderItLeadsTo) {
  const fs::path root = freshDataRoot();
  const fs::path runtime = privateRuntimeFolder(root);
  fs::create_directories(root / "work" / "project");
  const fs::path linked = root.string() + "-link";
  fs::create_directory_symlink(root / "work", linked);
  std::ofstream(root / "work" / "notes.txt") << "x";
  QProcess program;
  program.setProcessEnvironment(programEnvironment(runtime));
  const std::string encoded = QUrl::toPercentEncoding(QString::fromStdString((linked / "project").string())).toStdString();
  program.start(QStringLiteral(KIVO_DESKTOP), {QString::fromStdString("kivo://finder/open-project?path=" + encoded)});
  ASSERT_TRUE(program.waitForStarted());
  const QString tree = waitForAccessibleText("as a project. Open it?");
  EXPECT_TRUE(tree.contains(QString::fromStdString((fs::canonical(root) / "work" / "project").string()))) << tree.toStdString();
  EXPECT_FALSE(tree.contains(QString::fromStdString(linked.string()))) << tree.toStdString();
  // A later launch with a path: a file is no folder to open.
  QProcess second;
  second.setProcessEnvironment(programEnvironment(runtime));
  second.start(QStringLiteral(KIVO_DESKTOP), {QString::fromStdString((linked / "notes.txt").string())});
  EXPECT_TRUE(serveUntil([&] { return second.state() == QProcess::NotRunning; }, 10000));
  QString log;
  waitForLogLine(program, "Refused to open what is not a folder", log, 10000);
  endWithSigterm(program);
  log += QString::fromUtf8(program.readAllStandardError());
  EXPECT_EQ(log.count("Handling an open-project request"), 1) << log.toStdString();
  EXPECT_EQ(log.count("Refused to open what is not a folder"), 1) << log.toStdString();
  EXPECT_EQ(log.count("Refused a URL"), 0) << log.toStdString();
  fs::remove(linked);
}

TEST(DesktopProgram, AClosedMainWindowComesBackWithTheNextLaunchWhileAStatusAreaKeepsItRunningAndWithoutOneItsCloseEndsIt) {
  const fs::path root = freshDataRoot();
  const fs::path runtime = privateRuntimeFolder(root);
  auto start = [&](QProcess& program) {
    program.setProcessEnvironment(programEnvironment(runtime));
    program.start(QStringLiteral(KIVO_DESKTOP), {});
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(waitForAccessibleText("Kivo main window ready").contains("Kivo main window ready"));
    ASSERT_TRUE(serveUntil([] { return visibleWindows("Kivo").size() == 1; }, 10000));
  };
  // Without a status area: closing the only window ends the application with 0.
  {
    QProcess program;
    start(program);
    closeLikeTheWindowManager(visibleWindows("Kivo").front());
    ASSERT_TRUE(serveUntil([&] { return program.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(program.readAllStandardError()).contains("Ending the application (the last window closed)"));
  }
  // With one, the window only goes; a bare launch (an activate) reopens it.
  QProcess watcher;
  watcher.start("/usr/bin/python3", {QStringLiteral(KIVO_TEST_SOURCE_DIR "/KivoDesktopShellTests/status-watcher.py")});
  ASSERT_TRUE(serveUntil([&] { return watcher.canReadLine() || watcher.state() == QProcess::NotRunning; }, 10000));
  ASSERT_EQ(watcher.readLine().trimmed(), "ready");
  QProcess program;
  start(program);
  closeLikeTheWindowManager(visibleWindows("Kivo").front());
  ASSERT_TRUE(serveUntil([] { return visibleWindows("Kivo").isEmpty(); }, 10000)) << "the window stayed";
  serveUntil([] { return false; }, 500);
  EXPECT_EQ(program.state(), QProcess::Running);
  QProcess second;
  second.setProcessEnvironment(programEnvironment(runtime));
  second.start(QStringLiteral(KIVO_DESKTOP), {});
  EXPECT_TRUE(serveUntil([&] { return second.state() == QProcess::NotRunning; }, 10000));
  EXPECT_TRUE(serveUntil([] { return visibleWindows("Kivo").size() == 1; }, 10000)) << "the main window did not come back";
  EXPECT_TRUE(waitForAccessibleText("Kivo main window ready").contains("Kivo main window ready"));
  if (watcher.state() != QProcess::NotRunning) watcher.kill();
  endWithSigterm(program);
}

// As a window group, a later launch without URLs opens one more main window over the running
// kernel, which shows the ready workbench as the first does; one opened while the launch's first
// two seconds run is closed again, and a closed one goes with its content.
TEST(DesktopProgram, AsAWindowGroupALaterLaunchOpensAnotherReadyMainWindowThatStays) {
  const fs::path root = freshDataRoot();
  const fs::path runtime = privateRuntimeFolder(root);
  QProcessEnvironment environment = programEnvironment(runtime);
  environment.insert("KIVO_DESKTOP_WINDOW_GROUP", "1");
  auto launchAgain = [&] {
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(KIVO_DESKTOP), {});
    EXPECT_TRUE(serveUntil([&] { return second.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(second.exitCode(), 0);
  };
  QProcess program;
  program.setProcessEnvironment(environment);
  program.start(QStringLiteral(KIVO_DESKTOP), {});
  ASSERT_TRUE(program.waitForStarted());
  QString log;
  ASSERT_TRUE(waitForLogLine(program, "Application did finish launching", log).contains("Application did finish launching"));
  QElapsedTimer sinceLaunch;
  sinceLaunch.start();
  // The delegate's surplus rule (main windows opened in the launch's first two seconds are closed)
  // is the delegate's unit test: here a window is asked for only once those seconds have passed,
  // as its timing on a loaded machine is no test's business.
  ASSERT_TRUE(waitForLogLine(program, workbenchShown, log).contains(workbenchShown)) << log.toStdString();
  int mainWindows = 1;

  // Later: it stays, and a screen reader finds the ready workbench in each main window.
  ASSERT_TRUE(waitForAccessibleText("Kivo main window ready").contains("Kivo main window ready"));
  serveUntil([&] { return sinceLaunch.elapsed() > 2500; }, 5000);
  launchAgain();
  ++mainWindows;
  EXPECT_TRUE(serveUntil([&] { return int(visibleWindows("Kivo").size()) == mainWindows; }, 10000)) << visibleWindows("Kivo").size();
  const std::vector<bool> allReady(std::size_t(mainWindows), true);
  QString tree;
  QElapsedTimer reading;
  reading.start();
  while (readyMainWindows(tree) != allReady && reading.elapsed() < 30000) tree = readAccessibilityTree("Kivo");
  EXPECT_EQ(readyMainWindows(tree), allReady) << tree.toStdString();
  serveUntil([] { return false; }, 500);
  EXPECT_EQ(int(visibleWindows("Kivo").size()), mainWindows) << "a main window was closed after the launch's two seconds";

  // Closing the newest (the latest X window) destroys it; the application runs on with the others.
  QStringList windows = visibleWindows("Kivo");
  ASSERT_EQ(int(windows.size()), mainWindows);
  std::sort(windows.begin(), windows.end(), [](const QString& a, const QString& b) { return a.toULongLong() < b.toULongLong(); });
  closeLikeTheWindowManager(windows.back());
  EXPECT_TRUE(waitForLogLine(program, "Released the main window kivo.main-2", log, 10000).contains("Released the main window kivo.main-2"))
      << log.toStdString();
  EXPECT_TRUE(serveUntil([&] { return int(visibleWindows("Kivo").size()) == mainWindows - 1; }, 10000));
  EXPECT_EQ(program.state(), QProcess::Running);
  endWithSigterm(program);
}

// Closing the settings window destroys it with everything its pages made, not only takes it off
// the screen: its X window is gone and a screen reader finds no more of it. It opens again afresh.
TEST(DesktopProgram, ClosingTheSettingsWindowAfterEveryPageWasShownReleasesTheWindowAndItsPages) {
  const fs::path root = freshDataRoot();
  QProcess program;
  program.setProcessEnvironment(programEnvironment(privateRuntimeFolder(root)));
  program.start(QStringLiteral(KIVO_DESKTOP), {});
  ASSERT_TRUE(program.waitForStarted());
  const QString tree = waitForAccessibleText("Kivo main window ready");
  ASSERT_TRUE(tree.contains("Kivo main window ready")) << tree.toStdString();
  const QStringList windowsBefore = accessibleWindows(tree);
  ASSERT_TRUE(pressTheSettingsButton(tree));
  QString shown;
  const QStringList pages = showEverySettingsPage(shown);
  ASSERT_GE(pages.size(), 5) << shown.toStdString();
  const QStringList settingsWindows = visibleWindows("Settings");
  ASSERT_EQ(settingsWindows.size(), 1);
  closeLikeTheWindowManager(settingsWindows.front());
  EXPECT_TRUE(serveUntil([] { return xWindows("Settings").isEmpty(); }, 10000)) << "the settings window was only hidden";
  QString after;
  EXPECT_TRUE(serveUntil([&] { return accessibleWindows(after = readAccessibilityTree("Kivo")) == windowsBefore; }, 20000))
      << after.toStdString();
  EXPECT_FALSE(after.contains("Kivo settings window ready")) << after.toStdString();
  EXPECT_EQ(program.state(), QProcess::Running);
  // Asked for again, a new settings window opens with every page.
  ASSERT_TRUE(pressTheSettingsButton(tree));
  EXPECT_EQ(settingsPages(waitForAccessibleText("Kivo settings window ready")), pages);
  EXPECT_EQ(xWindows("Settings").size(), 1);
  endWithSigterm(program);
}

}  // namespace
}  // namespace kivo::kivo_desktop
