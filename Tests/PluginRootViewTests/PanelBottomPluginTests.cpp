// The bottom panel plugin: the service it registers or reuses, the footer view shown with the first
// tab and removed with the last, the remembered tab's file, and tab contents built on first use and
// kept while hidden.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Paths/BackgroundWrites.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "PluginRootView/PanelBottomPlugin.hpp"
#include "ProviderStorage/DefaultStorageProvider.hpp"
#include "Support/AwaitTask.hpp"
#include "Support/HeldDisk.hpp"
#include "Support/TestEnvironment.hpp"

using namespace kivo::plugin_root_view;
using kivo::provider_panel_bottom::PanelBottomItem;
using kivo::provider_panel_bottom::PanelBottomProvider;
using kivo::provider_panel_bottom::PanelBottomProviding;
namespace ui = kivo::ui_core;
namespace fs = std::filesystem;

namespace {

// Records what the plugin puts into the content footer.
struct FooterRecorder final : kivo::provider_root_view::RootViewProviding {
  std::vector<bool> footerCalls;  // true: a view, false: cleared
  ui::AnyView footer;
  void setContentFooterView(ui::AnyView view) override {
    // The flag has to be recorded before the next line moves the view away.
    footerCalls.push_back(static_cast<bool>(view));
    footer = std::move(view);
  }
};

// A do-nothing implementation of the service that does not derive from PanelBottomProvider, so the
// plugin can tell it from its own registry.
struct OtherPanel final : PanelBottomProviding {
  // items() and activeItemID() return references, so the empty values need members that live as
  // long as the object.
  std::vector<PanelBottomItem> none;
  std::optional<std::string> noID;
  const std::vector<PanelBottomItem>& items() const override { return none; }
  const std::optional<std::string>& activeItemID() const override { return noID; }
  std::shared_ptr<kivo::provider_panel_bottom::PanelBottomObserverHandle> observe(
      std::function<void(const kivo::provider_panel_bottom::PanelBottomEvent&)>) override {
    return std::make_shared<kivo::provider_panel_bottom::NoopPanelBottomObserverHandle>();
  }
  void registerItems(std::vector<PanelBottomItem>) override {}
  void unregisterItems(const std::string&) override {}
  void setActiveItemID(const std::optional<std::string>&) override {}
};

// Without a view the item carries an empty function, which is enough for tests that never build
// tab contents.
PanelBottomItem tab(std::string id, int order, std::string owner, std::function<ui::AnyView()> view = {}) {
  return {std::move(id), "Tab " + id, std::nullopt, order, std::move(owner), std::move(view)};
}

// Each test gets a kernel with a recording root view and storage in a temporary directory of its
// own. The plugin is booted by hand in the tests, after SetUp has registered both providers.
struct PanelBottomPluginTest : ::testing::Test {
  kivo::platform::async::ScopedMainActor main;
  fs::path root = kivo::test::makeTempDirectory("panel");
  kivo::kernel_core::KernelCoreContainer kernel;
  std::shared_ptr<FooterRecorder> rootView = std::make_shared<FooterRecorder>();

  void SetUp() override {
    kernel.registerProvider<kivo::provider_root_view::RootViewProviding>(rootView);
    kernel.registerProvider<kivo::provider_storage::StorageProviding>(
        std::make_shared<kivo::provider_storage::DefaultStorageProvider>(root));
  }
  // Spells the expected path out instead of asking the store for it, so a changed location is
  // noticed.
  fs::path stateFile() const { return root / PanelBottomPlugin::pluginID / "active-item.json"; }
};

TEST_F(PanelBottomPluginTest, ShowsThePanelWithTheFirstTabAndRemovesItWithTheLast) {
  auto plugin = std::make_shared<PanelBottomPlugin>();
  plugin->onBoot(kernel);
  const auto provider = kernel.resolveProvider<PanelBottomProviding>();
  ASSERT_EQ(provider, plugin->provider());
  // An empty registry leaves the footer alone: booting neither installs a view nor clears one.
  EXPECT_FALSE(plugin->isContainerInstalled());
  EXPECT_TRUE(rootView->footerCalls.empty());

  provider->registerItems({tab("a", 1, "one")});
  provider->registerItems({tab("b", 2, "two")});
  provider->unregisterItems("one");
  // Three registry changes produced a single call. Neither the second tab nor the loss of the
  // first touches the footer, as at least one tab was present throughout.
  EXPECT_EQ(rootView->footerCalls, (std::vector<bool>{true}));
  EXPECT_TRUE(plugin->isContainerInstalled());
  provider->unregisterItems("two");
  EXPECT_EQ(rootView->footerCalls, (std::vector<bool>{true, false}));
  EXPECT_FALSE(plugin->isContainerInstalled());

  // After a shutdown the next boot reuses the registry with its tabs and shows it at once.
  provider->registerItems({tab("c", 3, "three")});
  // Shutdown clears the footer although tab "c" is still registered.
  plugin->onShutdown(kernel);
  // The calls in order: tab "a" shows the panel, losing "b" clears it, tab "c" shows it again, and
  // the shutdown clears it.
  EXPECT_EQ(rootView->footerCalls, (std::vector<bool>{true, false, true, false}));
  auto again = std::make_shared<PanelBottomPlugin>();
  again->onBoot(kernel);
  // The registry stayed in the kernel after the shutdown, so the second plugin picks up the same
  // object along with tab "c".
  EXPECT_EQ(again->provider(), provider);
  EXPECT_TRUE(again->isContainerInstalled());
  EXPECT_EQ(rootView->footerCalls.back(), true);
}

TEST_F(PanelBottomPluginTest, ReplacesAnotherImplementationOfTheService) {
  // Registered before the boot, so the plugin finds a service that is present but not of its own
  // type.
  kernel.registerProvider<PanelBottomProviding>(std::make_shared<OtherPanel>());
  auto plugin = std::make_shared<PanelBottomPlugin>();
  plugin->onBoot(kernel);
  // The cast succeeds only for the plugin's own kind of registry, so the resolved service can no
  // longer be OtherPanel.
  EXPECT_NE(std::dynamic_pointer_cast<PanelBottomProvider>(kernel.resolveProvider<PanelBottomProviding>()), nullptr);
}

TEST_F(PanelBottomPluginTest, RemembersTheChosenTabInItsFile) {
  auto plugin = std::make_shared<PanelBottomPlugin>();
  plugin->onBoot(kernel);
  ASSERT_TRUE(plugin->stateStore());
  EXPECT_EQ(plugin->stateStore()->fileURL(), stateFile());
  const auto provider = plugin->provider();
  provider->registerItems({tab("a", 1, "x"), tab("b/c", 2, "x")});
  EXPECT_FALSE(fs::exists(stateFile()));  // the first tab was chosen by rule, not by the user
  // This is an explicit choice, unlike the automatic one above, so it is written to the file.
  provider->setActiveItemID("b/c");
  // The file holds one JSON string with its quotes, and the slash in the id is written as \/.
  EXPECT_EQ(kivo::platform::paths::readFile(stateFile()), "\"b\\/c\"");

  // A fresh registry reads it back; corrupt contents count as nothing remembered.
  struct Case {
    const char* content;
    std::string expected;
  };
  // The first case reads back. A bare word is not JSON, an object is not a string and an empty
  // file holds no value, so those three fall to "a", the tab with the lowest order.
  for (const Case& c : {Case{"\"b\\/c\"", "b/c"}, Case{"b", "a"}, Case{"{\"id\":\"b\"}", "a"}, Case{"", "a"}}) {
    SCOPED_TRACE(c.content);
    // The temporary stream closes at the end of this statement, so the contents are in the file
    // before the store reads it.
    std::ofstream(stateFile()) << c.content;
    PanelBottomStateStore store(stateFile());
    // The callbacks use the store by reference, so it is declared before the registry and outlives
    // it.
    PanelBottomProvider fresh([&] { return store.load(); }, [&](const std::optional<std::string>& id) { store.save(id); });
    // The remembered id can take effect only now, as its tab has to be registered before it can be
    // active.
    fresh.registerItems({tab("a", 1, "x"), tab("b/c", 2, "x")});
    EXPECT_EQ(fresh.activeItemID(), c.expected);
  }
  // Saving no id deletes the file rather than writing an empty value.
  PanelBottomStateStore(stateFile()).save(std::nullopt);
  EXPECT_FALSE(fs::exists(stateFile()));
  PanelBottomStateStore(stateFile()).save(std::nullopt);  // already gone: harmless
}

TEST_F(PanelBottomPluginTest, AChosenTabDoesNotWaitForTheDiskAndADeletionComesAfterItsWrite) {
  using namespace std::chrono_literals;
  namespace paths = kivo::platform::paths;
  auto plugin = std::make_shared<PanelBottomPlugin>();
  plugin->onBoot(kernel);
  const auto provider = plugin->provider();
  provider->registerItems({tab("a", 1, "x"), tab("b", 2, "x"), tab("c", 3, "x")});
  {
    // Holds background writes back while it is in force, which makes the time between a choice and
    // its write observable.
    kivo::test::HeldDisk disk;
    provider->setActiveItemID("b");  // returns while the disk holds its write
    // Stops the test unless the first write is really being held; the checks that follow would
    // otherwise prove nothing.
    ASSERT_TRUE(disk.holdsAWrite());
    provider->setActiveItemID("c");
    EXPECT_FALSE(fs::exists(stateFile()));
    // Two choices are pending and the file does not exist. The store must answer from the latest
    // pending write, so "c" and not "b".
    EXPECT_EQ(PanelBottomStateStore(stateFile()).load(), "c") << "a store made meanwhile sees the write on its way";
    disk.letThrough();
    ASSERT_TRUE(paths::finishBackgroundWrites(10s));
    // Once the disk is let through, the last choice is what remains.
    EXPECT_EQ(paths::readFile(stateFile()), "\"c\"");
  }
  kivo::test::HeldDisk disk;
  provider->setActiveItemID("a");
  ASSERT_TRUE(disk.holdsAWrite());
  // The disk is opened from a second thread because the deletion below runs on this one. Should it
  // wait for the held write, this thread could not release it. The 50 ms give the deletion time to
  // begin first.
  auto opened = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(50ms);
    disk.letThrough();
  });
  PanelBottomStateStore(stateFile()).save(std::nullopt);
  opened.get();
  // Waits for all pending writes before looking, so a late one cannot slip in after the check.
  ASSERT_TRUE(paths::finishBackgroundWrites(10s));
  EXPECT_FALSE(fs::exists(stateFile())) << "the held write came back after the deletion";
  EXPECT_EQ(PanelBottomStateStore(stateFile()).load(), std::nullopt);
}

// The bare kernel has neither provider. Without storage there is no store, so the choice of "b"
// lives in memory, and the container still counts as installed without a root view to show it.
TEST_F(PanelBottomPluginTest, WithoutStorageOrRootViewTheRegistryStillWorks) {
  kivo::kernel_core::KernelCoreContainer bare;
  auto plugin = std::make_shared<PanelBottomPlugin>();
  plugin->onBoot(bare);
  EXPECT_FALSE(plugin->stateStore());
  plugin->provider()->registerItems({tab("a", 1, "x"), tab("b", 2, "x")});
  plugin->provider()->setActiveItemID("b");
  EXPECT_TRUE(plugin->isContainerInstalled());
  EXPECT_EQ(plugin->provider()->activeItemID(), "b");
}

TEST(PanelBottomViewTest, BuildsATabOnFirstActivationAndKeepsItWhileHidden) {
  kivo::platform::async::ScopedMainActor main;
  // Null callbacks in place of load and save: this registry remembers nothing.
  auto provider = std::make_shared<PanelBottomProvider>(nullptr, nullptr);
  std::map<std::string, int> built;
  // Makes a view builder that counts its own calls. The id is copied into it, because the builder
  // runs long after this lambda has returned, while the shared counters are held by reference.
  auto content = [&built](std::string id) {
    return [&built, id] {
      ++built[id];
      return ui::Fill(ui::whiteColor).accessibilityIdentifier(id);
    };
  };
  provider->registerItems({tab("one", 1, "x", content("one")), tab("two", 2, "x", content("two")),
                           tab("three", 3, "x", content("three"))});
  ui::ViewGraph graph(ui::AnyView(PanelBottomView{provider}));
  graph.layout({600, 300});
  // Runs what the first layout queued, then updates and lays out again, so the checks see the
  // settled tree.
  main.runUntilIdle();
  graph.update();
  graph.layout({600, 300});
  EXPECT_EQ(built["one"], 1);
  // Reading a missing key from the map creates it with 0, so a builder that never ran reads as
  // zero.
  EXPECT_EQ(built["two"], 0);
  ASSERT_TRUE(graph.findByIdentifier("one"));

  provider->setActiveItemID("two");
  // Several rounds, because an update can queue further work on the actor.
  for (int round = 0; round < 3; ++round) {
    main.runUntilIdle();
    graph.update();
  }
  graph.layout({600, 300});
  ASSERT_TRUE(graph.findByIdentifier("two"));
  ASSERT_TRUE(graph.findByIdentifier("one"));  // hidden, not torn down
  // Only the active tab takes the pointer.
  std::vector<std::string> hit;
  // The point is the middle of the 600 by 300 area. The hit node may lie inside the one that
  // carries the identifier, so the walk goes up through the parents and collects each identifier
  // it meets.
  for (const ui::Node* node : graph.hitTest({300, 150}))
    for (const ui::Node* n = node; n; n = n->parent)
      if (n->accessibility.identifier) hit.push_back(*n->accessibility.identifier);
  EXPECT_NE(std::find(hit.begin(), hit.end(), "two"), hit.end());
  EXPECT_EQ(std::find(hit.begin(), hit.end(), "one"), hit.end());
  // "three" was never active, so its content was never built, even though it is registered and
  // another tab was switched to.
  EXPECT_EQ(built["three"], 0);
}

}  // namespace
