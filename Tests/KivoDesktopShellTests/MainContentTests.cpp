// What the main window and the settings window show once the kernel is ready, as node trees: the
// main content's three sources in their order, and the settings content's identifier by the
// manifest's flag.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "../KivoUICoreTests/NodeTree.hpp"
#include "KernelCore/KernelCoreContainer.hpp"
#include "KivoDesktopShell/HostRootWindowView.hpp"
#include "KivoFactory/HostManifest.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "ProviderRootView/DefaultRootViewProviding.hpp"

namespace kivo::kivo_desktop {
namespace {

using ui_core::AccessibilityElement;
using ui_core::testing::showsText;

const AccessibilityElement* findIdentifier(const AccessibilityElement& element, const std::string& id) {
  if (element.identifier == id) return &element;
  for (const auto& child : element.children)
    if (const auto* found = findIdentifier(child, id)) return found;
  return nullptr;
}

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
    if (c.isEmptyState) EXPECT_EQ(ui_core::testing::countSymbolsNamed(graph.root(), "square.dashed"), 1);
  }
}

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
    EXPECT_EQ(findIdentifier(graph.accessibilityTree(), "kivo.settings.window") != nullptr, flag);
  }
}

}  // namespace
}  // namespace kivo::kivo_desktop
