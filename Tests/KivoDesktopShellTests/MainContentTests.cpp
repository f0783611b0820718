// What the main window and the settings window show, as node trees: the main content's three
// sources in their order, the settings content's identifier by the manifest's flag, the brand
// overlay of the main window's loading screen alone, and how a ready window is marked by the
// manifest's ready-marker flag.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "../KivoUICoreTests/NodeTree.hpp"
#include "KernelCore/KernelCoreContainer.hpp"
#include "KivoDesktopShell/HostRootWindowView.hpp"
#include "KivoDesktopShell/HostWindowBridges.hpp"
#include "KivoUI/Foundation/ThemeWindowAppearanceHooks.hpp"
#include "KivoFactory/HostManifest.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "KivoFactory/KernelBootstrapper.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "ProviderRootView/DefaultRootViewProviding.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::kivo_desktop {
namespace {

using ui_core::AccessibilityElement;
using ui_core::testing::showsText;

// Searches depth first, an element before its children, so the first match in tree order wins. The
// result points into the tree it was given: keep that tree in a variable if the element is to be
// read, not just compared with null.
const AccessibilityElement* findIdentifier(const AccessibilityElement& element, const std::string& id) {
  if (element.identifier == id) return &element;
  for (const auto& child : element.children)
    if (const auto* found = findIdentifier(child, id)) return found;
  return nullptr;
}

// The four rows are every combination of the two sources. The first fixes the precedence: with a
// maker and a service both there, the manifest's text must show.
TEST(MainContent, IsTheManifestsViewElseTheRootViewServicesElseTheNoContentState) {
  struct Case {
    const char* name;
    bool hasMaker;
    bool hasRootView;
    const char* shows;
    bool isEmptyState;
  };
  for (const Case& c : {Case{"maker and service", true, true, "From the manifest", false},
                        Case{"maker only", true, false, "From the manifest", false},
                        Case{"service only", false, true, "From the root view", false},
                        Case{"neither", false, false, "No content", true}}) {
    SCOPED_TRACE(c.name);
    const auto kernel = std::make_shared<kernel_core::KernelCoreContainer>();
    // The service is registered before the content is made, so the test says nothing about one
    // that arrives later. Rows without it leave the fresh kernel with no root view provider.
    if (c.hasRootView) {
      const auto root = std::make_shared<provider_root_view::DefaultRootViewProviding>();
      root->setContentView(ui_core::Text("From the root view"));
      kernel->registerHostProvider<provider_root_view::RootViewProviding>(root);
    }
    kivo_factory::HostManifest manifest;
    manifest.identity.accessibilityPrefix = "kivo";
    if (c.hasMaker) manifest.makeMainView = [](kernel_core::KernelCoreContainer&) { return ui_core::Text("From the manifest"); };
    ui_core::ViewGraph graph(makeHostMainContent(*kernel, manifest));
    graph.layout({800, 600});
    EXPECT_TRUE(showsText(graph.root(), c.shows));
    const auto tree = graph.accessibilityTree();
    // Only the empty state is given the window's identifier.
    EXPECT_EQ(findIdentifier(tree, "kivo.main.window") != nullptr, c.isEmptyState) << tree.dump();
    // The symbol is counted as well as the text, so an empty state that lost its icon or drew it
    // twice would fail. The other rows make no claim about the symbol.
    if (c.isEmptyState) {
      EXPECT_EQ(ui_core::testing::countSymbolsNamed(graph.root(), "square.dashed"), 1);
    }
  }
}

// The manifest brings no settings view, so both runs show the same "No settings" text and differ
// in the identifier alone. The text check keeps the run without the flag from passing just because
// nothing was drawn.
TEST(SettingsContent, CarriesTheSettingsWindowsIdentifierOnlyWithTheContentIdentifiersFlag) {
  for (const bool flag : {false, true}) {
    SCOPED_TRACE(flag);
    const auto kernel = std::make_shared<kernel_core::KernelCoreContainer>();
    kivo_factory::HostManifest manifest;
    manifest.identity.accessibilityPrefix = "kivo";
    manifest.features.appliesWindowContentIdentifiers = flag;
    ui_core::ViewGraph graph(makeHostSettingsContent(*kernel, manifest));
    graph.layout({800, 600});
    EXPECT_TRUE(showsText(graph.root(), "No settings"));
    // The tree is a temporary here. That is enough because the pointer found in it is compared
    // with null inside the same expression and never followed.
    EXPECT_EQ(findIdentifier(graph.accessibilityTree(), "kivo.settings.window") != nullptr, flag);
  }
}

// A manifest of no plugins whose data lives in a fresh folder.
kivo_factory::HostManifest bareManifest() {
  kivo_factory::HostManifest manifest;
  manifest.identity.appName = "Kivo";
  manifest.identity.accessibilityPrefix = "kivo";
  manifest.storage.stateStorePluginID = "com.vorlane.kivo.plugin.plugin-manager";
  // The folder is made once, when the lambda is created, and not on each call: whoever asks the
  // override gets the same path, also through a copy of the manifest.
  manifest.storage.dataRootDirectoryOverride = [root = test::makeTempDirectory("main-content")] { return std::optional(root); };
  manifest.makePlugins = [] { return kivo_factory::HostManifest::PluginList{}; };
  return manifest;
}

// Runs the same window in both roles and counts how often the overlay's maker is called, rather
// than looking for its text.
TEST(RootWindow, TheBrandOverlayIsMadeForTheMainWindowsLoadingScreenOnly) {
  for (const bool settings : {false, true}) {
    SCOPED_TRACE(settings ? "settings" : "main");
    // Declared before the state and the graph, so it is destroyed after them, and fresh for each
    // role so that no queued work passes from one run to the next.
    platform::async::ScopedMainActor main;
    auto manifest = bareManifest();
    int made = 0;
    // Counts through a reference, so a call made through a copy of the manifest is counted too. It
    // has to be set before the bootstrapper is given the manifest.
    manifest.makeLoadingBrandOverlay = [&made] {
      ++made;
      return ui_core::Text("Brand");
    };
    const auto state = HostKernelState::follow(std::make_shared<kivo_factory::KernelBootstrapper>(manifest));
    ui_core::ViewGraph graph(ui_core::AnyView(HostRootWindowView(
        state, [](kernel_core::KernelCoreContainer&) { return ui_core::Text("Ready"); }, "/nonexistent", {},
        settings ? HostWindowRole::settings() : HostWindowRole::main())));
    // The loading screen, before the boot it starts has run.
    graph.layout({800, 600});
    // Both roles must really be on the loading screen. Without this check a settings window that
    // showed nothing at all would also have made no overlay and would pass.
    EXPECT_NE(findIdentifier(graph.accessibilityTree(), "kivo.kernel.loading"), nullptr);
    // Asks whether the maker was called, not how often, so building the loading screen more than
    // once is allowed.
    EXPECT_EQ(made > 0, !settings);
  }
}

// For the main window the flag swaps the two identifiers: "kivo.main.ready" with markers,
// "kivo.kernel.ready" without, and never both. The settings window has "kivo.settings.ready"
// either way, so for it the flag adds just the label check.
TEST(RootWindow, AReadyWindowIsMarkedByTheOverlayOrByItsContentAsTheManifestSays) {
  struct Case {
    bool settings;
    bool markers;
    const char* identifier;
    const char* absent;
  };
  for (const Case& c : {Case{false, true, "kivo.main.ready", "kivo.kernel.ready"}, Case{false, false, "kivo.kernel.ready", "kivo.main.ready"},
                        Case{true, true, "kivo.settings.ready", "kivo.kernel.ready"},
                        Case{true, false, "kivo.settings.ready", "kivo.kernel.ready"}}) {
    // The identifier alone would not tell the two settings rows apart, so the flag is named as
    // well.
    SCOPED_TRACE(std::string(c.identifier) + (c.markers ? " with markers" : " without"));
    platform::async::ScopedMainActor main;
    auto manifest = bareManifest();
    manifest.features.usesReadyMarkerOverlays = c.markers;
    const auto bootstrapper = std::make_shared<kivo_factory::KernelBootstrapper>(manifest);
    const auto state = HostKernelState::follow(bootstrapper);
    ui_core::ViewGraph graph(ui_core::AnyView(HostRootWindowView(
        state, [](kernel_core::KernelCoreContainer&) { return ui_core::Text("Ready"); }, "/nonexistent", {},
        c.settings ? HostWindowRole::settings() : HostWindowRole::main())));
    // The order matters: this layout shows the window and so starts the boot, running the main
    // actor finishes it, and the second layout builds the ready content. Reading the tree after
    // the first layout would find the loading screen.
    graph.layout({800, 600});
    main.runUntilIdle();
    ASSERT_TRUE(std::holds_alternative<kivo_factory::KernelBootstrapper::Ready>(bootstrapper->state()));
    graph.layout({800, 600});
    // Kept in a variable because `marked` points into it and its label is read further down.
    const auto tree = graph.accessibilityTree();
    const auto* marked = findIdentifier(tree, c.identifier);
    ASSERT_NE(marked, nullptr) << tree.dump();
    EXPECT_EQ(findIdentifier(tree, c.absent), nullptr);
    // The marker is an element of its own with the window's label; without markers the content is.
    if (c.markers) {
      // With the name "Kivo" this gives "Kivo main window ready" and "Kivo settings window ready",
      // the texts the DesktopWorkflow tests wait for in the running program. Changing the wording
      // breaks those waits too.
      EXPECT_EQ(marked->label, std::string("Kivo") + (c.settings ? " settings window ready" : " main window ready"));
    }
    // The ready main window's bridges, the theme's window look first.
    std::vector<std::string> bridges;
    // A std::function because the lambda calls itself. It notes a node's bridge before those of
    // its children, so the list runs from the outside in and its first entry is the outermost one.
    std::function<void(const ui_core::Node&)> hosted = [&](const ui_core::Node& node) {
      if (const auto* spec = node.payloadAs<ui_core::HostedSpec>()) bridges.push_back(spec->description->kind());
      for (const auto& child : node.children) hosted(*child);
    };
    hosted(graph.root());
    // The size is asserted before the list is indexed. Further bridges after the first two are
    // allowed, and those of the settings window are not looked at.
    if (!c.settings) {
      ASSERT_GE(bridges.size(), 2u);
      EXPECT_EQ(bridges.front(), kivo_ui::ThemeWindowAppearanceBridgeDescription::kindName);
      EXPECT_EQ(bridges[1], HostToolbarPlacementBridge::kindName);
    }
    bool done = false;
    // The bootstrapper and the flag are parameters, not captures: parameters live in the
    // coroutine's frame, while captures would live in the lambda, a temporary that is gone after
    // this statement. `done` is held by reference, so the main actor has to run before the loop
    // body ends.
    platform::async::spawn([](std::shared_ptr<kivo_factory::KernelBootstrapper> b, bool& out) -> platform::async::Task<void> {
      co_await b->shutdown();
      out = true;
    }(bootstrapper, done));
    main.runUntilIdle();
    // Still false would mean that the shutdown was left waiting for something that running the
    // main actor cannot deliver.
    EXPECT_TRUE(done);
  }
}

}  // namespace
}  // namespace kivo::kivo_desktop
